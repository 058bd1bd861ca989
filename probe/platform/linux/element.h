// AT-SPI objects as elements of the accessibility interface: the attribute
// names of that interface answered from AT-SPI's calls. Every request is one
// or more D-Bus round trips to the element's application, bounded by the
// process-wide AT-SPI timeout. Main thread only.
#pragma once

#include <X11/Xlib.h>
#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <vector>

#include "ax/element.h"
#include "platform/linux/gobject_ref.h"
#include "platform/linux/roles.h"

namespace ax::atspi {

// What elements share: the X connection for window titles.
struct Session {
  Display* display = nullptr;
};

// Sets the AT-SPI timeout of every later call of the process (AT-SPI has no
// timeout per object). Any thread before the first call; else main thread.
Error setProcessTimeout(float seconds);

// Whether the object offers an AT-SPI interface (asked once per object: the
// interfaces are the one thing AT-SPI's client cache keeps for us).
bool offersText(AtspiAccessible* accessible);
bool offersValue(AtspiAccessible* accessible);
bool offersComponent(AtspiAccessible* accessible);
bool offersEditableText(AtspiAccessible* accessible);

// The object's states: -25202 when it or its application is gone, -25204
// when the application does not answer in time. Main thread.
Error states(AtspiAccessible* accessible, Ref<AtspiStateSet>& out);

// An AT-SPI object as an element. An object that is not showing (a closed
// menu, a hidden dock, a tooltip, content scrolled off a page) is presented
// as an element with its role and nothing else: no title, value or frame in a
// batched read, and no children, so that neither it nor its subtree costs
// further requests or adds text. The first showing test of a handle holds for
// the handle's life (one capture).
class AccessibleElement final : public ElementImpl {
 public:
  AccessibleElement(Session& session, Ref<AtspiAccessible> accessible)
      : session_(session), accessible_(std::move(accessible)) {}

  Reply copyAttribute(std::string_view name) override;
  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override;
  Reply copyParameterizedAttribute(std::string_view name, const Value& parameter) override;
  SettableReply isAttributeSettable(std::string_view name) override;
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }

 private:
  // The AT-SPI role, asked once per handle (an object keeps its role).
  Error role(AtspiRole& out);
  // How the object is presented (roles.h), worked out once per handle.
  Error presentation(const AXPresentation*& out);
  // The object's states, asked once per handle.
  Error stateSet(AtspiStateSet*& out);
  // Whether the object is not showing.
  Error hidden(bool& out);
  // The children as handles, asked once per handle.
  Error childHandles(const std::vector<std::shared_ptr<AccessibleElement>>*& out);
  // The object's text with the text of its inline children (links and the
  // like, roles.h) in place of their embedded-object characters; `inlined`
  // is set for the children whose text was taken in. `depth` bounds nested
  // inline children.
  Error inlineText(std::string& out, int depth);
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
  // The text from `start` to `end` (code points; -1 to the end); empty for
  // a secure field, so that nothing tells even its length.
  Error text(int start, int end, std::string& out);

  Session& session_;
  Ref<AtspiAccessible> accessible_;
  std::optional<AtspiRole> role_;
  std::optional<AXPresentation> presentation_;
  Ref<AtspiStateSet> states_;
  std::optional<std::vector<std::shared_ptr<AccessibleElement>>> children_;
  // Children whose text runs inline in this object's value.
  std::vector<AtspiAccessible*> inlined_;
  bool inlineKnown_ = false;
  // Within one batched read, position and size come from one extents call.
  bool inBatch_ = false;
  std::optional<AtspiRect> batchExtents_;
};

// The element of an object; adopts the caller's reference.
Element wrap(Session& session, AtspiAccessible* adopted);

}  // namespace ax::atspi
