// The address of the web page a window shows, as the accessibility interface
// presents it: a text field with the address-field subrole whose value is the
// address. AT-SPI keeps a page's address in its document's attributes
// ("DocURL"), not in a field of the browser, so the window's children end
// with such an element. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "atspi/element.h"

namespace ax::atspi {

// The address of the showing web document below `window` (one request to
// find it, one for its states, one for its attributes); absent when there is
// none, it has no address or it is editable (a mail body, a page in design
// mode: a text area of the window, not a page it shows). -25202/-25204 when the application is gone
// or does not answer. Whether the window offers the search is taken from
// what the capture read of it on `link`, when given.
Error pageAddress(const ObjectReference* window, AppLink* link, std::optional<std::string>& out);

// The address of a web document (one request for its attributes); absent
// when it has none.
Error documentAddress(const ObjectReference* document, std::optional<std::string>& out);

// The element that stands for the address: role "AXTextField", subrole
// "AXAddressField", the address as "AXValue", no title, description, frame
// or children. It answers from memory.
Element addressElement(std::string address);

}  // namespace ax::atspi
