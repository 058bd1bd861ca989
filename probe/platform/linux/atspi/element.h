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
#include "atspi/object_facts.h"
#include "atspi/roles.h"
#include "atspi/text_composition.h"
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

// An AT-SPI object as an element: a view of the object's facts in the
// capture's store (object_facts.h, kept on the link to its application).
// Where the application's snapshot holds the object, the facts it holds
// (role, name, description, children, parent, states, interfaces) are
// answered from it without a request; the rest (text, extents, values) is
// asked for as without one. Every handle on one object answers the same,
// whatever the order of the reads.
//
// An object that is not showing (a closed menu, a hidden dock, a tooltip,
// content scrolled off a page) is presented as an element with its role and
// nothing else: no title, value or frame in a batched read, and no children,
// so that neither it nor its subtree costs further requests or adds text.
// Of more than 100 children only the showing ones are elements. Both paths
// give the same elements. The first showing test of an object holds for the
// capture.
class AccessibleElement final : public ElementImpl {
 public:
  AccessibleElement(Session& session, Handle accessible, std::shared_ptr<AppLink> link = nullptr);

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
  // The object's record in the store, bound to the snapshot if loaded.
  ObjectFacts& facts();
  // The object in the application's snapshot, when one is loaded and holds
  // it; null otherwise.
  const CachedObject* cached() { return facts().cached; }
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
  // Sends the requests for those of them the object offers and the store
  // neither knows nor asked; nothing for a secure field (its role and
  // states are read first where not known).
  void sendContentAhead(const Content& wanted);
  // Whether the object offers an interface (InterfaceBit).
  bool offers(std::uint32_t bit);
  // Whether the object has a state: from its state set in the store (the
  // snapshot's where it holds the object), or asked afresh when `fresh`
  // (states that change while a capture runs: checked, editable) and the
  // snapshot does not hold it.
  Error hasState(AtspiStateType state, bool& out, bool fresh = false);
  // The view of another object of the same application.
  std::shared_ptr<AccessibleElement> sibling(Handle object);
  // The view of this object's parent, with the parent's own parent and its
  // box asked ahead.
  std::shared_ptr<AccessibleElement> upward(Handle parent);
  Error role(AtspiRole& out);
  // How the object is presented (roles.h).
  Error presentation(const AXPresentation*& out);
  // Whether the object is not showing (toolkit.h: for some toolkits, not
  // visible or without room).
  Error hidden(bool& out);
  Error readExtents(Box& out);
  // The children as handles: from the snapshot when it holds them all,
  // else asked for (above 100 children only the showing ones, in one
  // request where the application offers it).
  Error childHandles(const std::vector<Handle>*& out);
  // The address of the web page below a window (address.h): from the
  // snapshot where it holds the window's subtree.
  Error pageAddress(std::optional<std::string>& out);
  // The object's text composed with its inline children's
  // (text_composition.h), reading what the composition needs of the
  // children; with `forChildren` also which children are pieces of its own
  // text. `depth` bounds nested inline children.
  Error composedText(ComposedText& out, bool forChildren, int depth);
  // Of a text of blocks (text_composition.h), its blocks joined; none for
  // any other object.
  // `probeFirst`: the caller needs no more of the text, so a first character
  // that is no embedded object ends the test.
  Error joinedBlocks(std::optional<JoinedBlocks>& out, bool probeFirst = false);
  // The children of a text of blocks, asked for once in each read.
  Error blockHandles(const std::vector<Handle>*& out);
  // Sends the requests for each child's role, states and interfaces, then
  // reads the roles; `roles` unset where one cannot be read.
  void readChildRoles(const std::vector<Handle>& handles,
                      std::vector<std::optional<AtspiRole>>& roles);
  // Sends the requests for the text, caret and selection of this object as a
  // block, those the store neither knows nor asked.
  void askBlockAhead();
  // This object as blocks: itself, or where its own text is embedded
  // characters alone (a list, a quote) its children's blocks in their
  // place, `nesting` levels at most.
  Error readBlocks(std::vector<Block>& out, int nesting);
  Reply axRole(bool subrole);
  Reply title();
  Reply description();
  Reply value();
  Reply extents(bool position);
  Reply children();
  Reply parent();
  // Whether the object is busy (AXElementBusy), read afresh; its box,
  // states and children are asked again after it.
  Reply busy();
  // Text attributes (element_text.cpp).
  Reply selectedText();
  Reply selectedRange();
  Reply characterCount();
  Reply visibleRange();
  Reply stringForRange(const Value& parameter);
  // The text from `start` to `end` (code points; -1 to the end: the whole
  // text, a fact of the store); empty for a secure field, so that nothing
  // tells even its length.
  Error text(int start, int end, std::string& out);

  Session& session_;
  Handle accessible_;
  std::shared_ptr<AppLink> link_;
  ObjectFacts* facts_ = nullptr;  // the record, once looked up
};

// The object's states as the store on `link` knows them or asked ahead,
// else read now and kept for the later reads.
Error capturedStates(const ObjectReference* object, AppLink* link, StateSet& out);
// Whether the object offers an interface (InterfaceBit): as the store on
// `link` knows or asked ahead, else asked now.
bool offersInterface(const ObjectReference* object, AppLink* link, std::uint32_t bit);

// Sends the requests for the object's states and, with `all`, its role and
// interfaces, those the store on `link` neither knows nor asked yet, for an
// object of the link's application; their answers wait there for the first
// read of each. None tells anything of the
// object's content, so the secure test still comes before any such read.
void askStructureAhead(const ObjectReference* object, AppLink& link, bool all);
// Sends the request for an object's name, unless known or asked; for
// windows and other objects no secure field can be.
void askNameAhead(const ObjectReference* object, AppLink& link);

}  // namespace ax::atspi
