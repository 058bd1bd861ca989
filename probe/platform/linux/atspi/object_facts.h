// What one capture knows of one AT-SPI object. Each fact is known, asked (its
// request sent, the answer not read yet) or not asked yet; a read takes the
// answer of an asked fact, else asks now, and keeps what it read, so that
// every later read, through any handle on the object, answers the same
// without a request. A failed answer leaves the fact not asked.
//
// What the user changes while an element is held (its text, name,
// description and parent: the focus watcher holds one across its reads) is
// known for one read of the desktop only: the span of one request deadline
// (setRequestDeadline, which begins the next read). The rest holds for the
// capture. Main thread only.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "atspi/bus_call.h"
#include "atspi/roles.h"
#include "atspi/state_set.h"

namespace ax::atspi {

struct CachedObject;
class AppSnapshot;

// The number of the read of the desktop under way: each change of the
// request deadline begins the next one.
std::uint64_t readNumber();

template <class T>
class Fact {
 public:
  bool known() const { return value_.has_value(); }
  bool asked() const { return bool(asked_); }
  // Neither known nor asked.
  bool open() const { return !value_ && !asked_; }
  const T& value() const { return *value_; }

  void know(T value) {
    value_ = std::move(value);
    asked_ = PendingCall();
  }
  // Keeps the request sent for the fact, unless it is known or asked
  // already (then `call` is dropped, and cancelled).
  void ask(PendingCall call) {
    if (open()) asked_ = std::move(call);
  }

  // The fact: known, else the asked answer as `parse(reply, T&)` reads it,
  // else what `read(T&)` asks now.
  template <class Parse, class Read>
  Error settle(Parse&& parse, Read&& read) {
    if (value_) return kSuccess;
    T value{};
    if (asked_) {
      Message reply;
      if (Error code = asked_.take(reply)) return code;
      if (Error code = parse(reply, value)) return code;
    } else if (Error code = read(value)) {
      return code;
    }
    value_ = std::move(value);
    return kSuccess;
  }

  // The asked answer alone, for a reader that treats it apart from a
  // request of its own; leaves the fact not asked.
  PendingCall takeAsked() { return std::exchange(asked_, PendingCall()); }

 private:
  std::optional<T> value_;
  PendingCall asked_;
};

// The facts of one object. Those the application's snapshot holds (role,
// states, interfaces, name, description, parent; the children where it holds
// them all) are filled from it once it is loaded (`cached`, AppLink::bind)
// and win over what was asked before; the others are asked for.
struct ObjectFacts {
  // The object in the snapshot, where one is loaded and holds it.
  const CachedObject* cached = nullptr;
  const AppSnapshot* cachedFrom = nullptr;  // the snapshot `cached` was looked up in

  Fact<AtspiRole> role;
  Fact<StateSet> states;           // the states alone, read once
  Fact<std::uint32_t> interfaces;  // InterfaceBit; none where they cannot be read
  Fact<Box> box;
  Fact<int> childCount;
  Fact<std::string> name;
  Fact<std::string> description;
  Fact<std::string> text;  // the whole text as the object holds it
  Fact<Handle> parent;     // null: none
  // Derived: the children as handles (of more than 100 the showing ones),
  // whether the object is hidden, and how it is presented (element.h).
  std::optional<std::vector<Handle>> children;
  std::optional<bool> hidden;
  std::optional<AXPresentation> presentation;

  // Forgets the facts of a read before `read` (text, name, description,
  // parent); whether it did.
  bool enterRead(std::uint64_t read) {
    if (read == read_) return false;
    read_ = read;
    text = {};
    name = {};
    description = {};
    parent = {};
    return true;
  }

 private:
  std::uint64_t read_ = 0;
};

}  // namespace ax::atspi
