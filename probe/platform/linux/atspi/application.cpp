#include "atspi/application.h"

#include <algorithm>

#include "atspi/children.h"
#include "atspi/collection.h"
#include "atspi/errors.h"
#include "atspi/registration.h"
#include "atspi/registry.h"
#include "atspi/requests.h"
#include "atspi/roles.h"
#include "ax/attributes.h"
#include "ax/roles.h"

namespace ax::atspi {
namespace {

Reply failed(Error error) { return {error, std::nullopt}; }

// The front window of an application that offers no accessibility (Chromium
// started without it, xterm), as the window system shows it: a window with
// its title and nothing inside.
class PlainWindow final : public ElementImpl {
 public:
  explicit PlainWindow(std::string title) : title_(std::move(title)) {}

  Reply copyAttribute(std::string_view name) override {
    if (name == attr::kRole) return valueReply(Value(std::string(role::kWindow)));
    if (name == attr::kTitle) return valueReply(Value(title_));
    if (name == attr::kChildren) return valueReply(Value(List{}));
    return failed(kAttributeUnsupported);
  }
  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override {
    return copyEachAttribute(*this, names, values);
  }
  Reply copyParameterizedAttribute(std::string_view, const Value&) override {
    return failed(kParameterizedAttributeUnsupported);
  }
  SettableReply isAttributeSettable(std::string_view) override { return {kSuccess, false}; }
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }

 private:
  std::string title_;
};

// The application's top-level objects in order: in one request where the
// application offers it (sent ahead on `link`, or now), else child by child.
Error topLevels(const ObjectReference* app, AppLink& link, std::vector<Handle>& out) {
  if (std::optional<std::vector<Handle>> known = link.takeKnownWindows()) {
    out = std::move(*known);
    return kSuccess;
  }
  Error listed = link.askedWindows() ? takeChildren(app, link.askedWindows(), out)
                                     : childrenInOneRequest(app, processTimeoutMs(), out);
  if (listed != kNoValue) return listed;
  out.clear();
  int count = 0;
  if (Error code = childCount(app, count)) return code;
  // An application's root answers -1 when the application did not answer
  // in time itself (LibreOffice while it builds its cache for another
  // request): no windows would send the caller on to ask again, each time
  // for as long.
  if (count < 0) return kCannotComplete;
  count = std::min(count, static_cast<int>(kMaxChildren));
  for (int i = 0; i < count; ++i) {
    if (!common::requestTimeLeft()) return kCannotComplete;
    Handle child;
    if (Error code = childAt(app, i, child)) return code;
    if (child) out.push_back(std::move(child));
  }
  return kSuccess;
}

// How well a focused object stands for the keyboard focus: toolkits mark
// more than one object focused (Qt: a filler and the tab besides the
// editor). A showing object that takes text wins over a showing one, which
// wins over the rest. The same rule for the snapshot and for requests.
int focusRank(bool showing, bool takesText) { return showing ? (takesText ? 2 : 1) : 0; }

// Whether an object is on screen: showing, or visible where the toolkit sets
// showing on its windows only (toolkit.h; asked only then).
bool onScreen(const StateSet& set, AppLink& link) {
  if (set.has(ATSPI_STATE_SHOWING)) return true;
  return set.has(ATSPI_STATE_VISIBLE) && link.quirks().showingOnlyOnWindows;
}
bool onScreen(const CachedObject& object, AppLink& link) {
  if (object.has(ATSPI_STATE_SHOWING)) return true;
  return object.has(ATSPI_STATE_VISIBLE) && link.quirks().showingOnlyOnWindows;
}

// The windows whose role and interfaces are asked along with their states:
// the capture reads them of the active one, nearly always among the first.
constexpr std::size_t kWindowsAskedWhole = 4;

// The window with the active state, absent when none is active. The
// windows' states are kept for the capture's later reads of them.
Error liveActiveWindow(const ObjectReference* app, AppLink& link, std::optional<Handle>& out) {
  std::vector<Handle> windows;
  if (Error code = topLevels(app, link, windows)) return code;
  // Every window's states at once, one wait; the role and interfaces with
  // them for the first few, which the capture reads of the active one.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    askStructureAhead(windows[i].get(), link, i < kWindowsAskedWhole);
  }
  for (Handle& window : windows) {
    if (!common::requestTimeLeft()) return kCannotComplete;
    StateSet set;
    if (Error code = capturedStates(window.get(), &link, set)) return code;
    if (set.has(ATSPI_STATE_ACTIVE)) {
      out = std::move(window);
      return kSuccess;
    }
  }
  return kSuccess;
}

int focusScore(const ObjectReference* object, AppLink& link) {
  StateSet set;
  if (capturedStates(object, &link, set) != kSuccess) return -1;
  if (!set.has(ATSPI_STATE_FOCUSED)) return -1;
  return focusRank(onScreen(set, link),
                   set.has(ATSPI_STATE_EDITABLE) || offersInterface(object, &link, kTextInterface));
}

// The best of the focused objects of a snapshot, by the rule above; null
// when there is none.
const CachedObject* bestCachedFocused(const std::vector<const CachedObject*>& candidates,
                                      AppLink& link) {
  int best = -1;
  const CachedObject* out = nullptr;
  for (const CachedObject* candidate : candidates) {
    int score = focusRank(onScreen(*candidate, link), candidate->has(ATSPI_STATE_EDITABLE) ||
                                                          candidate->offers(kTextInterface));
    if (score >= best) {
      best = score;
      out = candidate;
    }
  }
  return out;
}

// The best of `candidates` (in document order: of equal scores the later,
// deeper one wins), absent when none is focused.
std::optional<Handle> bestFocused(std::vector<Handle>& candidates, AppLink& link) {
  int best = -1;
  std::optional<Handle> out;
  // The states of all at once, with the role and interfaces that the
  // capture reads next of the one chosen.
  for (Handle& candidate : candidates) {
    askStructureAhead(candidate.get(), link, true);
  }
  for (Handle& candidate : candidates) {
    if (!common::requestTimeLeft()) break;
    int score = focusScore(candidate.get(), link);
    if (score >= 0 && score >= best) {
      best = score;
      out = candidate;
    }
  }
  return out;
}

// The descendants of `root` with the focused state, in one request; -25205
// (no value) when the application offers no collection.
constexpr int kFocusMatches = 16;
Error focusedByCollection(const ObjectReference* root, AppLink& link, std::vector<Handle>& out) {
  return collectionMatches(root, ATSPI_STATE_FOCUSED, std::nullopt, kFocusMatches, true, out,
                           &link);
}

// The focused descendants of `root` found by walking the part of its tree on
// screen breadth first, for applications without a collection (Qt); bounded
// in the objects it visits and in those it queues (a node asked for its
// children only while the queue has room), and by the request deadline:
// a walk cut by it tells nothing (-25204).
constexpr std::size_t kFocusWalkNodes = 800;
Error focusedByWalk(const ObjectReference* root, AppLink& link, std::vector<Handle>& out) {
  std::vector<Handle> queue;
  queue.push_back(handleOn(root->busName, root->path));
  auto room = [&queue] { return queue.size() < kFocusWalkNodes; };
  for (std::size_t next = 0; next < queue.size(); ++next) {
    if (!common::requestTimeLeft()) return kCannotComplete;
    const ObjectReference* object = queue[next].get();
    StateSet set;
    Error code = capturedStates(object, &link, set);
    if (code == kCannotComplete) return code;
    if (code != kSuccess || !onScreen(set, link)) continue;
    if (set.has(ATSPI_STATE_FOCUSED)) out.push_back(queue[next]);
    if (!room()) continue;
    int count = 0;
    if (childCount(object, count) != kSuccess) continue;
    std::vector<Handle> children;
    if (count > 0 && childrenInOneRequest(object, processTimeoutMs(), children) == kSuccess) {
      for (Handle& child : children) {
        if (!room()) break;
        queue.push_back(std::move(child));
      }
      continue;
    }
    for (int i = 0; i < count && room(); ++i) {
      if (!common::requestTimeLeft()) return kCannotComplete;
      Handle child;
      if (childAt(object, i, child) != kSuccess) break;
      if (child) queue.push_back(std::move(child));
    }
  }
  return kSuccess;
}

// The focused descendant of `root` that stands for the keyboard focus.
Error focusedDescendant(const ObjectReference* root, AppLink& link, std::optional<Handle>& out) {
  std::vector<Handle> candidates;
  Error code = focusedByCollection(root, link, candidates);
  if (code == kInvalidElement || code == kCannotComplete) return code;
  // Only where the collection is missing: an empty answer means no focus.
  if (code == kNoValue) {
    if (Error walked = focusedByWalk(root, link, candidates)) return walked;
  }
  out = bestFocused(candidates, link);
  return kSuccess;
}

// The link of a front application just found, with the capture's first
// requests and the application's name asked: they travel while the caller
// waits for anything else.
std::shared_ptr<AppLink> linkAhead(const Handle& app) {
  auto link = std::make_shared<AppLink>(app);
  link->askAhead();
  askNameAhead(app.get(), *link);
  return link;
}

}  // namespace

Error findApplication(std::int32_t pid, Handle& out, std::shared_ptr<AppLink>* ahead) {
  // 0 is a process the window system could not tell.
  if (pid <= 0) return kCannotComplete;
  Registry registry;
  if (Error code = registeredApplications(processTimeoutMs(), registry)) return code;
  // Every application of the process: the registry's order of several
  // changes from run to run (registration.h).
  std::vector<Handle> mine;
  std::vector<std::string> busNames;
  for (const RegisteredApp& registered : registry.apps) {
    // 0 is a process the bus daemon could not tell.
    if (pid <= 0 || registered.pid != static_cast<std::uint32_t>(pid)) continue;
    mine.push_back(applicationRoot(registered.busName));
    busNames.push_back(registered.busName);
  }
  if (mine.empty()) return kCannotComplete;
  if (ahead && mine.size() == 1) *ahead = linkAhead(mine.front());
  std::size_t chosen = 0;
  if (mine.size() > 1) {
    std::vector<Registration> registrations;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (!common::requestTimeLeft()) return kCannotComplete;
      int windows = 0;
      if (childCount(mine[i].get(), windows) != kSuccess) windows = 0;
      registrations.push_back({busNames[i], windows});
    }
    chosen = chooseRegistration(registrations);
  }
  out = std::move(mine[chosen]);
  if (ahead && !*ahead) *ahead = linkAhead(out);
  return kSuccess;
}

Error findFrontApplication(Session& session, std::int32_t pid, Handle& out) {
  session.frontApplication.reset();
  std::shared_ptr<AppLink> link;
  Error code = findApplication(pid, out, &link);
  if (code == kSuccess) session.frontApplication = FoundApplication{pid, out, std::move(link)};
  if (code == kCannotComplete) session.frontApplication = FoundApplication{pid, {}, nullptr};
  return code;
}

void handFrontApplication(Session& session, std::int32_t pid, Handle app,
                          std::optional<ReadWindows> windows) {
  session.frontApplication.reset();
  if (pid <= 0 || !app) return;
  std::shared_ptr<AppLink> link = std::make_shared<AppLink>(app);
  if (windows) link->knowWindows(std::move(*windows));
  link->askAhead();
  askNameAhead(app.get(), *link);
  session.frontApplication = FoundApplication{pid, std::move(app), std::move(link)};
}

std::string applicationName(Session& session, const ObjectReference* app) {
  const std::optional<FoundApplication>& found = session.frontApplication;
  ObjectFacts* record = found && found->link && sameObject(found->app.get(), app)
                            ? &found->link->facts(app)
                            : nullptr;
  if (record && record->name.known()) return record->name.value();
  if (PendingCall asked = record ? record->name.takeAsked() : PendingCall()) {
    Message reply;
    if (asked.take(reply) != kSuccess) return {};
    record->name.know(variantText(reply.get()).value_or(""));
    return record->name.value();
  }
  std::string name;
  return nameOf(app, name) == kSuccess ? name : std::string();
}

std::optional<Element> focusedElementOf(Session& session, Session& own, std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  if (std::shared_ptr<const FoundFocus> found = session.focus.lock(); found && found->pid == pid) {
    return Element(std::make_shared<AccessibleElement>(session, found->object, found->link));
  }
  if (session.frontApplication && session.frontApplication->pid == pid) {
    own.frontApplication = std::move(session.frontApplication);
    session.frontApplication.reset();
  }
  ApplicationElement application(own, pid);
  Reply reply = application.copyAttribute(attr::kFocusedUIElement);
  if (reply.error != kSuccess || !reply.value || !reply.value->element()) return std::nullopt;
  return *reply.value->element();
}

Error ApplicationElement::application(Handle& out) {
  // An application not on the desktop is looked for once per handle.
  if (missing_) return missing_;
  if (!app_ && session_.frontApplication && session_.frontApplication->pid == pid_) {
    Handle app = std::move(session_.frontApplication->app);
    std::shared_ptr<AppLink> link = std::move(session_.frontApplication->link);
    session_.frontApplication.reset();
    if (!app) return missing_ = kCannotComplete;
    app_ = std::move(app);
    link_ = link ? std::move(link) : std::make_shared<AppLink>(app_);
  }
  if (!app_) {
    if (Error code = findApplication(pid_, app_)) {
      if (code == kCannotComplete) missing_ = code;
      return code;
    }
    link_ = std::make_shared<AppLink>(app_);
  }
  out = app_;
  return kSuccess;
}

Element ApplicationElement::element(Handle object) {
  return Element(std::make_shared<AccessibleElement>(session_, std::move(object), link_));
}

// The application's top-level objects from its snapshot, when one is loaded
// and holds them all.
static std::optional<std::vector<const CachedObject*>> cachedTopLevels(const AppLink& link) {
  const AppSnapshot* snapshot = link.loaded();
  if (!snapshot) return std::nullopt;
  return snapshot->topLevels(link.application()->path);
}

Error ApplicationElement::activeWindow(std::optional<Handle>& out) {
  if (active_) {
    out = *active_;
    return kSuccess;
  }
  Handle app;
  if (Error code = application(app)) return code;
  if (std::optional<std::vector<const CachedObject*>> tops = cachedTopLevels(*link_)) {
    for (const CachedObject* top : *tops) {
      if (top->has(ATSPI_STATE_ACTIVE)) {
        out = link_->handle(*top);
        return kSuccess;
      }
    }
    return kSuccess;
  }
  if (Error code = liveActiveWindow(app.get(), *link_, out)) return code;
  // Its title is read next to always; a window's name tells nothing secret.
  if (out) askNameAhead(out->get(), *link_);
  active_.emplace(out);
  return kSuccess;
}

std::optional<Element> ApplicationElement::plainWindow() {
  if (!session_.frontWindowTitle) return std::nullopt;
  std::optional<std::string> title = session_.frontWindowTitle(pid_);
  if (!title) return std::nullopt;
  return Element(std::make_shared<PlainWindow>(std::move(*title)));
}

Reply ApplicationElement::windows() {
  Handle app;
  if (Error code = application(app)) {
    if (std::optional<Element> plain = plainWindow()) return valueReply(Value(List{*plain}));
    return failed(code);
  }
  std::vector<Handle> tops;
  if (std::optional<std::vector<const CachedObject*>> cachedTops = cachedTopLevels(*link_)) {
    for (const CachedObject* top : *cachedTops) tops.push_back(link_->handle(*top));
  } else if (Error code = topLevels(app.get(), *link_, tops)) {
    return failed(code);
  }
  List list;
  for (Handle& top : tops) list.emplace_back(element(std::move(top)));
  return valueReply(Value(std::move(list)));
}

Reply ApplicationElement::focusedWindow() {
  Handle app;
  if (Error code = application(app)) {
    if (std::optional<Element> plain = plainWindow()) return valueReply(Value(*plain));
    return failed(code);
  }
  std::optional<Handle> window;
  if (Error code = activeWindow(window)) return failed(code);
  if (!window) return failed(kNoValue);
  return valueReply(element(std::move(*window)));
}

Reply ApplicationElement::focusedElement() {
  if (focused_) return valueReply(element(focused_->object));
  Handle app;
  if (Error code = application(app)) return failed(code);
  std::optional<Handle> window;
  if (Error code = activeWindow(window)) return failed(code);
  std::vector<Handle> candidates;
  if (window) {
    candidates.push_back(std::move(*window));
  } else if (std::optional<std::vector<const CachedObject*>> tops = cachedTopLevels(*link_)) {
    for (const CachedObject* top : *tops) candidates.push_back(link_->handle(*top));
  } else if (Error code = topLevels(app.get(), *link_, candidates)) {
    // Without a window manager no window is active: any window may hold it.
    return failed(code);
  }
  const AppSnapshot* snapshot = link_->loaded();
  for (Handle& candidate : candidates) {
    if (!common::requestTimeLeft()) return failed(kCannotComplete);
    std::optional<Handle> focused;
    // The snapshot answers when it holds the candidate's whole subtree.
    const CachedObject* cachedCandidate =
        snapshot ? snapshot->find(candidate->busName, candidate->path) : nullptr;
    std::optional<std::vector<const CachedObject*>> cachedFocus;
    if (cachedCandidate)
      cachedFocus = snapshot->focusedBelow(*cachedCandidate, std::size_t{kFocusMatches});
    if (cachedFocus) {
      if (const CachedObject* best = bestCachedFocused(*cachedFocus, *link_)) {
        focused = link_->handle(*best);
      }
    } else {
      Error code = focusedDescendant(candidate.get(), *link_, focused);
      if (code == kInvalidElement || code == kCannotComplete) return failed(code);
    }
    if (focused) {
      focused_ = std::make_shared<const FoundFocus>(FoundFocus{pid_, *focused, link_});
      session_.focus = focused_;
      return valueReply(element(std::move(*focused)));
    }
  }
  return failed(kNoValue);
}

Reply ApplicationElement::copyAttribute(std::string_view name) {
  if (name == attr::kRole) return valueReply(Value(std::string(role::kApplication)));
  if (name == attr::kWindows || name == attr::kChildren) return windows();
  if (name == attr::kFocusedWindow) return focusedWindow();
  if (name == attr::kFocusedUIElement) return focusedElement();
  if (name == attr::kTitle) {
    Handle app;
    if (Error code = application(app)) return failed(code);
    std::string title;
    if (Error code = nameOf(app.get(), title)) return failed(code);
    return valueReply(Value(std::move(title)));
  }
  return failed(kAttributeUnsupported);
}

Error ApplicationElement::copyMultipleAttributes(std::span<const std::string_view> names,
                                                 std::vector<Value>& values) {
  values.clear();
  for (std::string_view name : names) {
    Reply reply = copyAttribute(name);
    if (reply.error == kInvalidElement || reply.error == kCannotComplete) {
      values.clear();
      return reply.error;
    }
    values.push_back(reply.value ? std::move(*reply.value)
                                 : Value(Unreadable{reply.error ? reply.error : kNoValue}));
  }
  return kSuccess;
}

}  // namespace ax::atspi
