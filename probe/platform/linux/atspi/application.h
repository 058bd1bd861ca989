// The element of one application, found on the AT-SPI desktop by its process
// id. Besides the ordinary attributes it answers "AXWindows",
// "AXFocusedWindow" (the window with the active state) and
// "AXFocusedUIElement" (the focused descendant of that window). Main thread
// only.
#pragma once

#include <cstdint>
#include <optional>

#include "atspi/element.h"

namespace ax::atspi {

// The AT-SPI application object of `pid`, the first registered application
// of that process (registry.h: the registry and the bus daemon are asked,
// not the applications); -25204 when no application of that process is
// registered, and without a request when `pid` is 0 (a process the window
// system did not tell).
// With `ahead`, the application's link is made there too, with the first
// requests of a capture sent (AppLink::askAhead) and the application's name
// asked; where the process registered one application, they go out before
// the requests that choose among several would.
Error findApplication(std::int32_t pid, Handle& out, std::shared_ptr<AppLink>* ahead = nullptr);

// The same, found for the front application just before its element is
// made: the next ApplicationElement of `pid` on `session` takes the
// application from there (Session::frontApplication) instead of asking the
// registry and the bus daemon again. One handle takes it once; a later
// lookup replaces it. Only an answer that holds until then is handed over:
// found, or not on the desktop (a timeout is asked again).
Error findFrontApplication(Session& session, std::int32_t pid, Handle& out);

// Hands `app`, the application object of process `pid` found another way
// (on Wayland, by its active frame), to the next ApplicationElement of `pid`
// on `session`, as findFrontApplication does; null forgets any earlier one.
// `windows`, when given, are its windows as that search read them, which the
// capture then does not ask for again.
void handFrontApplication(Session& session, std::int32_t pid, Handle app,
                          std::optional<ReadWindows> windows = std::nullopt);

// The name of `app`, as asked ahead on the front application's link of
// `session` when `app` is that application; else asked now. Empty when it
// cannot be read.
std::string applicationName(Session& session, const ObjectReference* app);

// The focused element of the application of process `pid`: the focus
// `session` holds for that process (a capture under way found it, and its
// handle still lives), else one searched for now through `own`, a session
// of the caller's that outlives the element, so that the shared focus stays
// as it was; the front application handed to `session` for that process
// moves to `own`. Absent when there is no such application or focus, or it
// does not answer.
std::optional<Element> focusedElementOf(Session& session, Session& own, std::int32_t pid);

class ApplicationElement final : public ElementImpl {
 public:
  ApplicationElement(Session& session, std::int32_t pid) : session_(session), pid_(pid) {}

  Reply copyAttribute(std::string_view name) override;
  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override;
  Reply copyParameterizedAttribute(std::string_view, const Value&) override {
    return {kParameterizedAttributeUnsupported, std::nullopt};
  }
  SettableReply isAttributeSettable(std::string_view) override { return {kSuccess, false}; }
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }

 private:
  // The application object, looked up on first use.
  Error application(Handle& out);
  Reply windows();
  Reply focusedWindow();
  Reply focusedElement();
  // The front window as the window system shows it (Session), for an
  // application that is not on the AT-SPI desktop.
  std::optional<Element> plainWindow();
  Element element(Handle object);
  // The window with the active state, from the snapshot when one is loaded.
  Error activeWindow(std::optional<Handle>& out);

  Session& session_;
  std::int32_t pid_;
  Handle app_;
  // Set once the application was not found on the desktop.
  Error missing_ = kSuccess;
  // The application's cache, shared with every element handed out.
  std::shared_ptr<AppLink> link_;
  // The focused object once found: a capture asks more than once, and
  // without a collection each search walks the window. Lent to the session.
  std::shared_ptr<const FoundFocus> focused_;
  // The active window (or none) once read object by object: the front
  // window and the focus search both start from it.
  std::optional<std::optional<Handle>> active_;
};

}  // namespace ax::atspi
