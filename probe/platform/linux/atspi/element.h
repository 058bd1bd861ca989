// AT-SPI objects as elements of the accessibility interface: the attribute
// names of that interface answered from requests to the object. Every
// request is one or more D-Bus round trips to the element's application,
// bounded by the process-wide timeout. Main thread only.
#pragma once

#include <atspi/atspi-constants.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atspi/app_cache.h"
#include "atspi/bus_call.h"
#include "atspi/roles.h"
#include "ax/element.h"
#include "common/request_deadline.h"

namespace ax::atspi {

// The focused object an application's handle found, with the process and
// the application's cache it was found through.
struct FoundFocus {
  std::int32_t pid = 0;
  Handle object;
  std::shared_ptr<AppLink> link;
};

// The front application as the window system found it while telling the
// front process: its AT-SPI application object, or null when it is not on
// the AT-SPI desktop; and the link the capture's application handle takes
// over, with the first requests of a capture already sent on it.
struct FoundApplication {
  std::int32_t pid = 0;
  Handle app;
  std::shared_ptr<AppLink> link;
};

// What elements share: the title of the window of a process as the window
// system shows it, for a window whose accessible name is empty (X11: the
// process's active window, else its only one; unset: none); the title of the
// front window as the window system shows it, for an application that is
// not on the AT-SPI desktop (common/window_system.h; unset: none); the front
// application found with the front process, until the next application
// handle of that process takes it (application.h), so that a capture looks
// it up once; and the focus the latest search found, for as long as the
// handle that found it lives (the keyboards ask whether it is a terminal's
// without searching again).
struct Session {
  std::function<std::optional<std::string>(std::int32_t pid)> processWindowTitle;
  std::function<std::optional<std::string>(std::int32_t pid)> frontWindowTitle;
  std::optional<FoundApplication> frontApplication;
  std::weak_ptr<const FoundFocus> focus;
};

// Sets the timeout of every later request of the process (one for all
// objects). Any thread before the first request; else main thread.
Error setProcessTimeout(float seconds);
// The timeout in force, in milliseconds: the one set, or the time left
// before the request deadline where that is shorter (at least 1 ms).
int processTimeoutMs();
// The request deadline (setRequestDeadline, requestTimeLeft) is
// common/request_deadline.h's.

// A batched read answered by one copyAttribute per name, each failure as an
// unreadable value; always succeeds. For elements that hold their few
// attributes themselves (a page's address, a window without accessibility).
Error copyEachAttribute(ElementImpl& element, std::span<const std::string_view> names,
                        std::vector<Value>& values);

// The object's states: -25202 when it or its application is gone, -25204
// when the application does not answer in time. Main thread.
Error states(const ObjectReference* accessible, StateSet& out);

// An AT-SPI object as an element. With a link to its application's cache,
// the attributes the cache holds (role, name, description, children, parent,
// states, interfaces) are answered from the snapshot without a request; the
// rest (text, extents, values) is asked for as without one.
//
// An object that is not showing (a closed menu, a hidden dock, a tooltip,
// content scrolled off a page) is presented as an element with its role and
// nothing else: no title, value or frame in a batched read, and no children,
// so that neither it nor its subtree costs further requests or adds text.
// Of more than 100 children only the showing ones are elements. Both paths
// give the same elements. The first showing test of a handle holds for the
// handle's life (one capture).
class AccessibleElement final : public ElementImpl {
 public:
  AccessibleElement(Session& session, Handle accessible, std::shared_ptr<AppLink> link = nullptr)
      : session_(session), accessible_(std::move(accessible)), link_(std::move(link)) {}

  Reply copyAttribute(std::string_view name) override;
  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override;
  Reply copyParameterizedAttribute(std::string_view name, const Value& parameter) override;
  SettableReply isAttributeSettable(std::string_view name) override;
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }
  // Sends the extents and text requests of the coming batched read, for an
  // object the snapshot holds (its role and states known without a
  // request) that shows and is no secure field.
  void expectBatchedRead() override;
  // For an object outside the snapshot, sends the requests for its role,
  // states, interfaces and number of children.
  void expectRoleAndChildrenRead() override;
  // The AT-SPI object itself, for the interfaces that are not attributes
  // (editing its text).
  const ObjectReference* accessible() const { return accessible_.get(); }

 private:
  using Handles = std::vector<std::shared_ptr<AccessibleElement>>;

  // The object in the application's snapshot, when one is loaded and holds
  // it; null otherwise.
  const CachedObject* cached();
  // The requests of expectRoleAndChildrenRead, for an object outside the
  // snapshot: none tells anything of its content.
  void sendStructureAhead();
  // What a read to come asks of an object besides its structure.
  struct Content {
    bool box = false;
    bool text = false;
    bool name = false;
    bool description = false;
  };
  // Sends the requests for them, those the object offers and the capture has
  // not read or asked; nothing for a secure field (its role and states are
  // read first where not known).
  void sendContentAhead(const Content& wanted);
  // What the capture already read of the object, on the application's
  // link; null without one.
  AppLink::Kept* kept();
  // Where the structure reads asked ahead wait: on the record, else on the
  // handle.
  AskedAhead& asked();
  // Whether the object offers an interface (InterfaceBit).
  bool offers(std::uint32_t bit);
  // Whether the object has a state: from the snapshot, else from the
  // handle's state set (asked once per handle), or asked afresh when
  // `fresh` (states that change while a handle is held: checked, editable).
  Error hasState(AtspiStateType state, bool& out, bool fresh = false);
  // The element of another object of the same application.
  std::shared_ptr<AccessibleElement> sibling(Handle object);
  // The element of this object's parent, with the parent's own parent and
  // its box asked ahead.
  std::shared_ptr<AccessibleElement> upward(Handle parent);
  std::shared_ptr<AccessibleElement> cachedElement(const CachedObject& object);
  // The AT-SPI role, asked once per handle (an object keeps its role).
  Error role(AtspiRole& out);
  // How the object is presented (roles.h), worked out once per handle.
  Error presentation(const AXPresentation*& out);
  // The object's states, asked once per handle (requests only).
  Error stateSet(const StateSet*& out);
  // Whether the object is not showing (toolkit.h: for some toolkits, not
  // visible or without room), tested once per handle.
  Error hidden(bool& out);
  // The object's extents in one request.
  Error readExtents(Box& out);
  // The children as handles, worked out once per handle: from the snapshot
  // when it holds them all, else asked for (above 100 children only the
  // showing ones, in one request where the application offers it).
  Error childHandles(const Handles*& out);
  // The address of the web page below a window (address.h): from the
  // snapshot where it holds the window's subtree.
  Error pageAddress(std::optional<std::string>& out);
  // The object's text with the text of its inline children (links and the
  // like, roles.h) in place of their embedded-object characters; `inlined`
  // is set for the children whose text was taken in. `depth` bounds nested
  // inline children.
  Error inlineText(std::string& out, int depth);
  Reply axRole(bool subrole);
  Reply title();
  Reply description();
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
  Handle accessible_;
  std::shared_ptr<AppLink> link_;
  const CachedObject* cached_ = nullptr;
  const AppSnapshot* cachedFrom_ = nullptr;  // the snapshot cached_ was looked up in
  std::optional<AtspiRole> role_;
  std::optional<AXPresentation> presentation_;
  std::optional<StateSet> states_;
  std::optional<Handles> children_;
  // Children whose text runs inline in this object's value.
  std::vector<const ObjectReference*> inlined_;
  bool inlineKnown_ = false;
  // The value's text when children() had to read it; taken by the next
  // value read.
  std::optional<std::string> inlineValue_;
  std::optional<bool> hidden_;
  // Extents read by the showing test; taken by the next frame read.
  std::optional<Box> testedExtents_;
  // Within one batched read, position and size come from one extents call.
  bool inBatch_ = false;
  std::optional<Box> batchExtents_;
  // Requests sent ahead of a batched read (expectBatchedRead), taken by the
  // next read of the whole text; its box's request waits with the
  // structure's (asked()).
  PendingCall pendingText_;
  // The description asked with them (sendContentAhead), taken by its read.
  PendingCall pendingDescription_;
  // For a parent just reached: its own parent and its box, asked as it was
  // reached (the search of the focus's container goes up step by step).
  PendingCall pendingParent_;
  // For an object without a link: its role, states, interfaces and box
  // asked ahead (with a link they are asked on its record); and its number
  // of children. Taken by their first reads.
  AskedAhead ownAsked_;
  PendingCall pendingCount_;
  // The interfaces the object offers (InterfaceBit), once asked.
  std::optional<std::uint32_t> interfaces_;
};

// The object's states as read earlier in the capture (kept on `link`, or
// asked ahead there), else read now and kept for the later reads.
Error capturedStates(const ObjectReference* object, AppLink* link, StateSet& out);
// Whether the object offers an interface (InterfaceBit): as the capture read
// or asked ahead on `link`, else asked now.
bool offersInterface(const ObjectReference* object, AppLink* link, std::uint32_t bit);

// Sends the requests for the object's states and, with `all`, its role and
// interfaces, those the capture has neither read nor asked yet; their answers
// wait on `link` for the first read of each. None tells anything of the
// object's content, so the secure test still comes before any such read.
void askStructureAhead(const ObjectReference* object, AppLink& link, bool all);
// Sends the request for an object's name, taken by its first title read;
// for windows and other objects no secure field can be.
void askNameAhead(const ObjectReference* object, AppLink& link);

}  // namespace ax::atspi
