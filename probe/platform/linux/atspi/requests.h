// Reads and edits of one object that wait for their answer: one request
// each, bounded by the process's timeout (element.h). Each fails with the
// request's error (errors.h): -25202 when the object or its application is
// gone, -25204 when it does not answer in time or answers in another shape,
// -25205 (no value) when the object offers no such method. Main thread.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <map>
#include <string>

#include "atspi/bus_call.h"
#include "atspi/state_set.h"
#include "ax/element.h"

namespace ax::atspi {

// Its number of children (AT-SPI answers -1 for an application that did not
// answer in time itself).
Error childCount(const ObjectReference* object, int& out);
// Its child at `index`; null when the application names no object there.
Error childAt(const ObjectReference* object, int index, Handle& out);
// Its parent; null when it has none.
Error parentOf(const ObjectReference* object, Handle& out);
Error roleOf(const ObjectReference* object, AtspiRole& out);
Error nameOf(const ObjectReference* object, std::string& out);
Error descriptionOf(const ObjectReference* object, std::string& out);
// The interfaces it offers (InterfaceBit, app_cache.h).
Error interfacesOf(const ObjectReference* object, std::uint32_t& out);
// The process of its application, as the bus daemon tells it.
Error processOf(const ObjectReference* object, std::uint32_t& out);
// Its box on screen.
Error extentsOf(const ObjectReference* object, Box& out);
// The Value interface's current value.
Error currentValue(const ObjectReference* object, double& out);
// The Document interface's attributes.
Error documentAttributes(const ObjectReference* object, std::map<std::string, std::string>& out);

// The Text interface: the text from `start` to `end` (code points; -1 to the
// end), the number of characters, the caret, the selections.
Error textOf(const ObjectReference* object, int start, int end, std::string& out);
Error characterCount(const ObjectReference* object, int& out);
Error caretOffset(const ObjectReference* object, int& out);
Error setCaretOffset(const ObjectReference* object, int offset);
Error selectionCount(const ObjectReference* object, int& out);
Error selection(const ObjectReference* object, int index, int& start, int& end);
// The EditableText interface; `done` tells whether the application says it
// made the change.
Error insertText(const ObjectReference* object, int position, const std::string& text, int length,
                 bool& done);
Error deleteText(const ObjectReference* object, int start, int end, bool& done);

// The shapes of the answers that are also asked ahead: -25204 for an answer
// of another shape.
Error statesFrom(const Message& reply, StateSet& out);
Error roleFrom(const Message& reply, AtspiRole& out);
Error interfacesFrom(const Message& reply, std::uint32_t& out);
Error countFrom(const Message& reply, int& out);
Error extentsFrom(const Message& reply, Box& out);
Error textFrom(const Message& reply, std::string& out);
// The request for the box, sent now; empty when it cannot be made.
PendingCall askExtents(const ObjectReference* object);

}  // namespace ax::atspi
