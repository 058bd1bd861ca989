#include "atspi/app_cache.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "atspi/bus_call.h"
#include "atspi/children.h"
#include "atspi/element.h"
#include "atspi/errors.h"
#include "atspi/roles.h"

namespace ax::atspi {
namespace {

constexpr const char* kCachePath = "/org/a11y/atspi/cache";
// One item: reference, application, parent, index in parent, child count,
// interfaces, name, role, description, states (AT-SPI 2.46).
constexpr const char* kItemsSignature = "a((so)(so)(so)iiassusau)";

struct InterfaceName {
  std::string_view name;
  std::uint32_t bit;
};
constexpr std::array<InterfaceName, 5> kInterfaces = {{
    {iface::kText, kTextInterface},
    {iface::kValue, kValueInterface},
    {iface::kComponent, kComponentInterface},
    {iface::kEditableText, kEditableTextInterface},
    {iface::kCollection, kCollectionInterface},
}};

std::string nextString(DBusMessageIter& it) {
  const char* text = nullptr;
  dbus_message_iter_get_basic(&it, &text);
  dbus_message_iter_next(&it);
  return text ? text : "";
}

// An object reference (so): its bus name and path.
void nextReference(DBusMessageIter& it, std::string* bus, std::string* path) {
  DBusMessageIter ref;
  dbus_message_iter_recurse(&it, &ref);
  std::string name = nextString(ref);
  std::string objectPath = nextString(ref);
  if (bus) *bus = std::move(name);
  if (path) *path = std::move(objectPath);
  dbus_message_iter_next(&it);
}

std::int32_t nextInt(DBusMessageIter& it) {
  dbus_int32_t value = 0;
  dbus_message_iter_get_basic(&it, &value);
  dbus_message_iter_next(&it);
  return value;
}

CachedObject readItem(DBusMessageIter& item, std::string& bus) {
  CachedObject object;
  DBusMessageIter field;
  dbus_message_iter_recurse(&item, &field);
  nextReference(field, &bus, &object.path);
  nextReference(field, nullptr, nullptr);  // the application
  std::string parentBus;
  nextReference(field, &parentBus, &object.parentPath);
  // A parent on another connection (or none: AT-SPI's null path) is no
  // parent within this snapshot.
  if (parentBus != bus || object.parentPath == "/org/a11y/atspi/null") object.parentPath.clear();
  object.indexInParent = nextInt(field);
  object.childCount = nextInt(field);
  DBusMessageIter names;
  dbus_message_iter_recurse(&field, &names);
  while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
    object.interfaces |= interfaceBit(nextString(names));
  }
  dbus_message_iter_next(&field);
  object.name = nextString(field);
  dbus_uint32_t role = 0;
  dbus_message_iter_get_basic(&field, &role);
  dbus_message_iter_next(&field);
  object.role = roleOfNumber(role);
  object.description = nextString(field);
  DBusMessageIter words;
  dbus_message_iter_recurse(&field, &words);
  for (unsigned shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
       shift += 32) {
    dbus_uint32_t word = 0;
    dbus_message_iter_get_basic(&words, &word);
    object.states |= std::uint64_t(word) << shift;
    dbus_message_iter_next(&words);
  }
  return object;
}

}  // namespace

std::unique_ptr<AppSnapshot> snapshotFromItems(DBusMessage* reply, const std::string& busName) {
  if (std::strcmp(dbus_message_get_signature(reply), kItemsSignature) != 0) return nullptr;
  DBusMessageIter top;
  DBusMessageIter items;
  dbus_message_iter_init(reply, &top);
  dbus_message_iter_recurse(&top, &items);
  std::vector<CachedObject> objects;
  std::string bus;
  // Items past the cap are left to requests, as objects the cache does not
  // hold.
  while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT &&
         objects.size() < kMaxCachedObjects) {
    CachedObject object = readItem(items, bus);
    if (bus == busName) objects.push_back(std::move(object));
    dbus_message_iter_next(&items);
  }
  return std::make_unique<AppSnapshot>(busName, std::move(objects));
}

std::uint32_t interfaceBit(std::string_view name) {
  for (const InterfaceName& entry : kInterfaces) {
    if (entry.name == name) return entry.bit;
  }
  return 0;
}

AppSnapshot::AppSnapshot(std::string busName, std::vector<CachedObject> objects)
    : busName_(std::move(busName)) {
  // One object per path, the first the cache lists: a second item at a path
  // would make the path's children the children of both, a cycle where the
  // second is among them.
  if (objects.size() > kMaxCachedObjects) objects.resize(kMaxCachedObjects);
  std::unordered_set<std::string_view> seen;
  seen.reserve(objects.size());
  std::vector<bool> first(objects.size(), false);
  for (std::size_t i = 0; i < objects.size(); ++i) first[i] = seen.insert(objects[i].path).second;
  objects_.reserve(seen.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (first[i]) objects_.push_back(std::move(objects[i]));
  }
  byPath_.reserve(objects_.size());
  for (CachedObject& object : objects_) {
    // An object is not its own parent.
    if (object.parentPath == object.path) object.parentPath.clear();
    byPath_.emplace(object.path, &object);
  }
  for (const CachedObject& object : objects_) {
    if (!object.parentPath.empty()) childrenOf_[object.parentPath].push_back(&object);
  }
  for (auto& [parent, children] : childrenOf_) {
    std::sort(children.begin(), children.end(), [](const CachedObject* a, const CachedObject* b) {
      return a->indexInParent < b->indexInParent;
    });
  }
  for (CachedObject& object : objects_) {
    auto found = childrenOf_.find(object.path);
    std::vector<const CachedObject*> children;
    if (found != childrenOf_.end()) children = found->second;
    // Complete when the cache holds exactly the children 0..n-1 the object
    // counts (a toolkit leaves out children it makes on demand).
    // Of more than the cap, the children are asked for (and capped there).
    bool complete =
        static_cast<int>(children.size()) == object.childCount && children.size() <= kMaxChildren;
    for (std::size_t i = 0; complete && i < children.size(); ++i) {
      complete = children[i]->indexInParent == static_cast<int>(i);
    }
    object.childrenComplete = complete;
    if (complete) object.children = std::move(children);
  }
}

const CachedObject* AppSnapshot::find(std::string_view busName, std::string_view path) const {
  if (busName != busName_) return nullptr;
  auto found = byPath_.find(path);
  return found == byPath_.end() ? nullptr : found->second;
}

std::optional<std::vector<const CachedObject*>> AppSnapshot::topLevels(
    std::string_view rootPath) const {
  const CachedObject* root = find(busName_, rootPath);
  if (!root || !root->childrenComplete) return std::nullopt;
  return root->children;
}

namespace {

// Visits the objects below `root` in depth-first order until `visit` answers
// false; false when an object on the way does not hold all its children.
// Each object is visited once: parents that loop (an object below itself)
// end there.
template <typename Visit>
bool depthFirst(const CachedObject& root, Visit visit) {
  std::vector<const CachedObject*> stack;
  std::unordered_set<const CachedObject*> visited{&root};
  auto pushChildren = [&](const CachedObject& object) {
    for (auto it = object.children.rbegin(); it != object.children.rend(); ++it)
      stack.push_back(*it);
  };
  if (!root.childrenComplete) return false;
  pushChildren(root);
  while (!stack.empty()) {
    const CachedObject* object = stack.back();
    stack.pop_back();
    if (!visited.insert(object).second) continue;
    if (!visit(*object)) return true;
    if (!object->childrenComplete) return false;
    pushChildren(*object);
  }
  return true;
}

}  // namespace

std::optional<std::vector<const CachedObject*>> AppSnapshot::focusedBelow(const CachedObject& root,
                                                                          std::size_t limit) const {
  std::vector<const CachedObject*> found;
  bool known = depthFirst(root, [&](const CachedObject& object) {
    if (object.has(ATSPI_STATE_FOCUSED)) found.push_back(&object);
    return found.size() < limit;
  });
  if (!known) return std::nullopt;
  return found;
}

std::optional<const CachedObject*> AppSnapshot::firstShowingBelow(const CachedObject& root,
                                                                  AtspiRole role) const {
  const CachedObject* found = nullptr;
  bool known = depthFirst(root, [&](const CachedObject& object) {
    if (object.role == role && object.has(ATSPI_STATE_SHOWING)) found = &object;
    return found == nullptr;
  });
  if (!known) return std::nullopt;
  return found;
}

namespace {

std::optional<bool> cacheSwitch;

}  // namespace

bool cacheEnabled() {
  if (!cacheSwitch) {
    const char* value = std::getenv("FOCUSCOPE_ATSPI_CACHE");
    cacheSwitch = !value || (std::strcmp(value, "off") != 0 && std::strcmp(value, "0") != 0);
  }
  return *cacheSwitch;
}

void setCacheEnabled(bool enabled) { cacheSwitch = enabled; }

Handle AppLink::handle(const CachedObject& object) const {
  return handleOn(application_->busName, object.path);
}

bool AppLink::owns(const ObjectReference* object) const {
  return object && application_ && object->busName == application_->busName;
}

ObjectFacts& AppLink::facts(const ObjectReference* object) {
  static const ObjectReference kNone{};
  if (!object) object = &kNone;
  std::string key = object->busName;
  key += '\n';
  key += object->path;
  ObjectFacts& record = facts_[std::move(key)];
  bind(record, object);
  return record;
}

void AppLink::bind(ObjectFacts& record, const ObjectReference* object) const {
  bool newRead = record.enterRead(readNumber());
  const AppSnapshot* snapshot = snapshot_.get();
  bool newSnapshot = record.cachedFrom != snapshot;
  if (newSnapshot) {
    record.cachedFrom = snapshot;
    record.cached = snapshot && object ? snapshot->find(object->busName, object->path) : nullptr;
  }
  const CachedObject* cached = record.cached;
  if (!cached || (!newSnapshot && !newRead)) return;
  if (newSnapshot) {
    if (cached->role != ATSPI_ROLE_INVALID) record.role.know(cached->role);
    record.states.know(StateSet(cached->states));
    record.interfaces.know(cached->interfaces);
  }
  record.name.know(cached->name);
  record.description.know(cached->description);
  if (cached->parentPath.empty()) {
    record.parent.know(nullptr);
  } else if (const CachedObject* up = snapshot->find(snapshot->busName(), cached->parentPath)) {
    record.parent.know(handle(*up));
  }
}

namespace {

// A text property of the application object, its request already sent.
std::string takeText(PendingCall& pending) {
  Message reply;
  if (pending.take(reply) != kSuccess) return {};
  return variantText(reply.get()).value_or("");
}

}  // namespace

void AppLink::knowWindows(ReadWindows read) {
  for (std::size_t i = 0; i < read.windows.size() && i < read.states.size(); ++i) {
    if (read.states[i] && owns(read.windows[i].get())) {
      facts(read.windows[i].get()).states.know(*read.states[i]);
    }
  }
  knownWindows_ = std::move(read.windows);
}

std::optional<std::vector<Handle>> AppLink::takeKnownWindows() {
  return std::exchange(knownWindows_, std::nullopt);
}

void AppLink::askAhead() {
  if (!askedWindows_ && !knownWindows_) {
    askedWindows_ = askChildren(application_.get(), processTimeoutMs());
  }
  if (!quirks_) askToolkit();
}

void AppLink::askToolkit() {
  if (!application_ || askedToolkit_) return;
  // Both at once, one round trip; the version is read only for a toolkit
  // whose versions differ (dropped unread, it is cancelled).
  const ObjectReference* app = application_.get();
  DBusConnection* bus = busOf(app);
  askedToolkit_ = PendingCall::send(bus, propertyCall(app, iface::kApplication, "ToolkitName"),
                                    processTimeoutMs());
  askedVersion_ =
      PendingCall::send(bus, propertyCall(app, iface::kApplication, "Version"), processTimeoutMs());
}

const ToolkitQuirks& AppLink::quirks() {
  if (!quirks_) {
    askToolkit();
    std::string name = takeText(askedToolkit_);
    std::string version;
    if (versionMatters(name)) version = takeText(askedVersion_);
    askedVersion_ = PendingCall();
    quirks_ = quirksOf(name, version);
  }
  return *quirks_;
}

Error AppLink::load(int timeoutMs, const AppSnapshot*& out) {
  out = snapshot_.get();
  if (tried_ || !cacheEnabled() || !application_) return kSuccess;
  tried_ = true;
  const ObjectReference cache{application_->busName, kCachePath};
  Message call = objectCall(&cache, iface::kCache, "GetItems");
  if (!call) return kSuccess;
  Message reply;
  // An application without the cache answers that the method or object is
  // unknown: it is then read object by object.
  Error code = askNow(call, timeoutMs, reply, true);
  if (code == kNoValue) code = kSuccess;
  if (reply) snapshot_ = snapshotFromItems(reply.get(), application_->busName);
  out = snapshot_.get();
  return code;
}

}  // namespace ax::atspi
