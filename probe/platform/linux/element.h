// AT-SPI objects as elements of the accessibility interface: the attribute
// names of that interface answered from AT-SPI's calls. Every request is one
// or more D-Bus round trips to the element's application, bounded by the
// process-wide AT-SPI timeout. Main thread only.
#pragma once

#include <X11/Xlib.h>
#include <atspi/atspi.h>

#include <memory>
#include <optional>

#include "ax/element.h"
#include "platform/linux/app_cache.h"
#include "platform/linux/gobject_ref.h"

namespace ax::atspi {

// What elements share: the X connection for window titles.
struct Session {
  Display* display = nullptr;
};

// Sets the AT-SPI timeout of every later call of the process (AT-SPI has no
// timeout per object). Any thread before the first call; else main thread.
Error setProcessTimeout(float seconds);
// The timeout in force, in milliseconds (for requests made outside AT-SPI's
// own calls).
int processTimeoutMs();

// Whether the object offers an AT-SPI interface (asked once per object: the
// interfaces are the one thing AT-SPI's client cache keeps for us).
bool offersText(AtspiAccessible* accessible);
bool offersValue(AtspiAccessible* accessible);
bool offersComponent(AtspiAccessible* accessible);
bool offersEditableText(AtspiAccessible* accessible);

// The object's states: -25202 when it or its application is gone, -25204
// when the application does not answer in time. Main thread.
Error states(AtspiAccessible* accessible, Ref<AtspiStateSet>& out);

// An object of another application. With a link to its application's
// cache, the attributes the cache holds (role, name, description, children,
// parent, states, interfaces) are answered from the snapshot without a
// request; the rest (text, extents, values) is asked for as without one.
class AccessibleElement final : public ElementImpl {
 public:
  AccessibleElement(Session& session, Ref<AtspiAccessible> accessible,
                    std::shared_ptr<AppLink> link = nullptr)
      : session_(session), accessible_(std::move(accessible)), link_(std::move(link)) {}

  Reply copyAttribute(std::string_view name) override;
  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override;
  Reply copyParameterizedAttribute(std::string_view name, const Value& parameter) override;
  SettableReply isAttributeSettable(std::string_view name) override;
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }

 private:
  // The object in the application's snapshot, when one is loaded and holds
  // it; null otherwise.
  const CachedObject* cached();
  // Whether the object offers an interface (InterfaceBit).
  bool offers(std::uint32_t bit);
  // Whether the object has a state, from the snapshot or asked afresh.
  Error hasState(AtspiStateType state, bool& out);
  // The element of another object of the same application.
  Element sibling(Ref<AtspiAccessible> object);
  Element cachedElement(const CachedObject& object);
  // The AT-SPI role, asked once per handle (an object keeps its role).
  Error role(AtspiRole& out);
  Reply axRole(bool subrole);
  Reply title();
  Reply value();
  Reply extents(bool position);
  Reply children();
  Reply parent();
  // Text attributes (element_text.cpp).
  Reply selectedText();
  Reply selectedRange();
  Reply characterCount();
  Reply visibleRange();
  Reply stringForRange(const Value& parameter);
  // The text from `start` to `end` (code points; -1 to the end), masked for
  // a secure field.
  Error text(int start, int end, std::string& out);

  Session& session_;
  Ref<AtspiAccessible> accessible_;
  std::shared_ptr<AppLink> link_;
  const CachedObject* cached_ = nullptr;
  const AppSnapshot* cachedFrom_ = nullptr;  // the snapshot cached_ was looked up in
  std::optional<AtspiRole> role_;
  // Within one batched read, position and size come from one extents call.
  bool inBatch_ = false;
  std::optional<AtspiRect> batchExtents_;
};

// The element of an object; adopts the caller's reference. `link` is its
// application's cache, when the caller has one.
Element wrap(Session& session, AtspiAccessible* adopted, std::shared_ptr<AppLink> link = nullptr);

}  // namespace ax::atspi
