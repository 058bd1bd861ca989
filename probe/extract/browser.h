// The page address of a browser window, from its address field.
#pragma once

#include <optional>
#include <string>

#include "ax/desktop.h"
#include "ax/element.h"

namespace focuscope {

// The normalised value of the first address field, breadth-first from
// `window` over depths 0 to `maxDepth`, whose value is not empty. An address
// field is an "AXTextField" whose subrole is "AXAddressField" or whose
// lower-cased title or description contains "address". Web areas are never
// entered, so a field of the page is never taken. Absent when none is found or
// `deadline` passed first (desktop's clock, tested before every element). Main
// thread.
std::optional<std::string> extractBrowserURL(ax::Desktop& desktop, const ax::Element& window,
                                             ax::Instant deadline, int maxDepth = 8);

}  // namespace focuscope
