// What a node of the simulated world derives from its text value: read by the
// element handles (derived attributes) and by the keyboard (the copy
// reaction).
#pragma once

#include <optional>
#include <string>

#include "platform/sim/world.h"

namespace focuscope::sim {

// The node's "AXValue" when it is text, else null.
const std::string* textValue(const Node& node);

// The part of the text value inside the node's selected range, the range
// clamped to the value (in UTF-16 code units); absent without a text value or
// a selected range.
std::optional<std::string> selectedPart(const Node& node);

// Puts `text` into the node's text value in place of its selected range (the
// range clamped as above; without one, at the value's end), and the caret
// after it, as a paste or an edit through accessibility would. A node without
// a text value gets one.
void replaceSelection(Node& node, const std::string& text);

}  // namespace focuscope::sim
