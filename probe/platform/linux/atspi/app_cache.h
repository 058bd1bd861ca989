// A snapshot of one application's accessible objects, read in one request
// from the application's own cache (org.a11y.atspi.Cache.GetItems, offered by
// GTK's bridge once an assistive technology listens for events, by Qt,
// Firefox and Chromium). Each object comes with its parent, index, child
// count, interfaces, name, role, description and states, so that these cost
// no request of their own. Main thread only.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atspi/bus_call.h"
#include "atspi/object_facts.h"
#include "atspi/state_set.h"
#include "atspi/toolkit.h"
#include "ax/element.h"

namespace ax::atspi {

// The AT-SPI interfaces the backend asks about, as bits.
enum InterfaceBit : std::uint32_t {
  kTextInterface = 1u << 0,
  kValueInterface = 1u << 1,
  kComponentInterface = 1u << 2,
  kEditableTextInterface = 1u << 3,
  kCollectionInterface = 1u << 4,
};

// The interface bit of an AT-SPI interface name ("org.a11y.atspi.Text"); 0
// for interfaces the backend does not ask about.
std::uint32_t interfaceBit(std::string_view name);

// At most this many objects of one application's cache make its snapshot;
// the rest are read by requests, as objects the cache does not hold.
inline constexpr std::size_t kMaxCachedObjects = 100000;
// At most this many children of one object are elements (its count, from
// the application, is a hint; the first ones are taken).
inline constexpr std::size_t kMaxChildren = 10000;

// One object as the application's cache describes it.
struct CachedObject {
  std::string path;
  std::string parentPath;  // empty when the object has no parent
  int indexInParent = -1;
  int childCount = 0;
  std::uint32_t interfaces = 0;  // InterfaceBit
  std::string name;
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::string description;
  std::uint64_t states = 0;  // bit n: AtspiStateType n
  // Filled in by the snapshot: the children in index order, when the cache
  // holds every one of them (else the object's children are asked for).
  std::vector<const CachedObject*> children;
  bool childrenComplete = false;

  bool has(AtspiStateType state) const { return (states >> unsigned(state)) & 1u; }
  bool offers(std::uint32_t bit) const { return (interfaces & bit) != 0; }
};

// The objects of one application at one moment. Immutable once built.
class AppSnapshot {
 public:
  // Builds the index from the cache's items (any order): the first item of
  // each path, the first kMaxCachedObjects items at most.
  AppSnapshot(std::string busName, std::vector<CachedObject> objects);
  // Its index points into its own objects.
  AppSnapshot(const AppSnapshot&) = delete;
  AppSnapshot& operator=(const AppSnapshot&) = delete;

  const std::string& busName() const { return busName_; }
  // The object at `path` of `busName`; null when the cache does not hold it.
  const CachedObject* find(std::string_view busName, std::string_view path) const;
  // The application's top-level objects (children of its root) in index
  // order; absent when the cache does not hold all of them.
  std::optional<std::vector<const CachedObject*>> topLevels(std::string_view rootPath) const;
  // The objects with the focused state below `root` (itself excluded) in
  // depth-first order, the order of a collection search, at most `limit` of
  // them; absent when the cache does not hold the subtree as far as the
  // search goes (then only a request can tell).
  std::optional<std::vector<const CachedObject*>> focusedBelow(const CachedObject& root,
                                                               std::size_t limit) const;
  // The first showing object of `role` below `root` in depth-first order;
  // null when there is none, absent when the cache does not hold the
  // subtree as far as the search goes.
  std::optional<const CachedObject*> firstShowingBelow(const CachedObject& root,
                                                       AtspiRole role) const;
  std::size_t size() const { return objects_.size(); }

 private:
  std::string busName_;
  std::vector<CachedObject> objects_;
  std::unordered_map<std::string_view, const CachedObject*> byPath_;
  std::unordered_map<std::string_view, std::vector<const CachedObject*>> childrenOf_;
};

// The cache's answer to GetItems as the snapshot of the application on
// `busName` (items of other connections are left out); null when the reply
// is of another form.
std::unique_ptr<AppSnapshot> snapshotFromItems(DBusMessage* reply, const std::string& busName);

// Whether application elements made from now on read their application's
// cache. On unless the environment variable FOCUSCOPE_ATSPI_CACHE is "off" or
// "0" (read by this backend only, to compare the two paths end to end);
// setCacheEnabled overrides it in this process (tests, benchmarks).
bool cacheEnabled();
void setCacheEnabled(bool enabled);

// An application's windows in order, as a search read them, each with its
// states where they were read.
struct ReadWindows {
  std::vector<Handle> windows;
  std::vector<std::optional<StateSet>> states;
};

// What the elements of one application share: the application object, once
// loaded the snapshot of its cache, and the store of what the capture knows
// of each object. One per application element (one per capture), so neither
// a snapshot nor a fact outlives the capture that read it.
class AppLink {
 public:
  explicit AppLink(Handle application) : application_(std::move(application)) {}

  const ObjectReference* application() const { return application_.get(); }
  // The snapshot, loading it on first use with one GetItems request bounded
  // by `timeoutMs` (the messaging timeout in force, so that a capture's
  // clipped timeout holds for it too). Null when the application offers no
  // cache (asked once) or the switch is off. -25204 when the application did
  // not answer in time and -25202 when it is gone; later calls then answer
  // null at once, without a request.
  Error load(int timeoutMs, const AppSnapshot*& out);
  // The snapshot if already loaded, without a request.
  const AppSnapshot* loaded() const { return snapshot_.get(); }
  // A handle on an object of the snapshot, made without a request: its
  // requests go to the application at the object's path.
  Handle handle(const CachedObject& object) const;
  // The quirks of the application's toolkit (toolkit.h), from its toolkit
  // name and, for a toolkit whose versions differ, its version: both asked at
  // once (on first use, unless askAhead sent them), two requests per link.
  // None when they cannot be read.
  const ToolkitQuirks& quirks();
  // Sends the requests that nearly every capture makes first of the
  // application: its windows (taken by askedWindows' reader) and its
  // toolkit's name and version (taken by quirks()).
  void askAhead();
  // The windows' request sent by askAhead, until taken.
  PendingCall& askedWindows() { return askedWindows_; }
  // The windows as the caller read them a moment ago (the search among the
  // frames on Wayland), with their states where read: askAhead then asks for
  // neither. Taken by the first read of the windows.
  void knowWindows(ReadWindows windows);
  std::optional<std::vector<Handle>> takeKnownWindows();
  // The capture's store of object facts (object_facts.h), one record per
  // object: what one search read (the focus's) serves the handles of later
  // ones (the window walk's, the focus's container) on the same object. The
  // record is bound to the object in the snapshot once one is loaded.
  ObjectFacts& facts(const ObjectReference* object);
  // Brings a record got from facts() up to date: bound to the snapshot
  // loaded since, if any, and rid of the facts of an earlier read.
  void bind(ObjectFacts& record, const ObjectReference* object) const;
  // Whether the object is one of this application's (the requests sent
  // ahead of their reads go to those only).
  bool owns(const ObjectReference* object) const;

 private:
  std::unordered_map<std::string, ObjectFacts> facts_;
  Handle application_;
  // Sends the toolkit's requests, unless sent.
  void askToolkit();

  std::optional<ToolkitQuirks> quirks_;
  PendingCall askedWindows_;
  std::optional<std::vector<Handle>> knownWindows_;
  PendingCall askedToolkit_;
  PendingCall askedVersion_;
  bool tried_ = false;
  std::unique_ptr<AppSnapshot> snapshot_;
};

}  // namespace ax::atspi
