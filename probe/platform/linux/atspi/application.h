// The element of one application, found on the AT-SPI desktop by its process
// id. Besides the ordinary attributes it answers "AXWindows",
// "AXFocusedWindow" (the window with the active state) and
// "AXFocusedUIElement" (the focused descendant of that window). Main thread
// only.
#pragma once

#include <cstdint>

#include "platform/linux/atspi/element.h"

namespace ax::atspi {

// The AT-SPI application object of `pid`, the first registered application
// of that process (registry.h: the registry and the bus daemon are asked,
// not the applications); -25204 when no application of that process is
// registered, and without a request when `pid` is 0 (a process the window
// system did not tell).
Error findApplication(std::int32_t pid, Ref<AtspiAccessible>& out);

// The same, found for the front application just before its element is
// made: the next ApplicationElement of `pid` takes the application from
// here instead of asking the registry and the bus daemon again. One handle
// takes it once; a later lookup of another process replaces it.
Error findFrontApplication(std::int32_t pid, Ref<AtspiAccessible>& out);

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
  Error application(Ref<AtspiAccessible>& out);
  Reply windows();
  Reply focusedWindow();
  Reply focusedElement();
  // The front window as the window system shows it (Session), for an
  // application that is not on the AT-SPI desktop.
  std::optional<Element> plainWindow();
  Element element(Ref<AtspiAccessible> object);
  // The window with the active state, from the snapshot when one is loaded.
  Error activeWindow(std::optional<Ref<AtspiAccessible>>& out);

  Session& session_;
  std::int32_t pid_;
  Ref<AtspiAccessible> app_;
  // Set once the application was not found on the desktop.
  Error missing_ = kSuccess;
  // The application's cache, shared with every element handed out.
  std::shared_ptr<AppLink> link_;
  // The focused object once found: a capture asks more than once, and
  // without a collection each search walks the window. Lent to the session.
  std::shared_ptr<const FoundFocus> focused_;
};

}  // namespace ax::atspi
