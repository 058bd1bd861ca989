#include "platform/linux/atspi/app_cache.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/linux/atspi/bus_call.h"
#include "platform/linux/atspi/children.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/errors.h"

namespace ax::atspi {
namespace {

constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kCacheInterface = "org.a11y.atspi.Cache";
constexpr const char* kApplicationInterface = "org.a11y.atspi.Application";
// One item: reference, application, parent, index in parent, child count,
// interfaces, name, role, description, states (AT-SPI 2.46).
constexpr const char* kItemsSignature = "a((so)(so)(so)iiassusau)";

struct InterfaceName {
  std::string_view name;
  std::uint32_t bit;
};
constexpr std::array<InterfaceName, 5> kInterfaces = {{
    {"org.a11y.atspi.Text", kTextInterface},
    {"org.a11y.atspi.Value", kValueInterface},
    {"org.a11y.atspi.Component", kComponentInterface},
    {"org.a11y.atspi.EditableText", kEditableTextInterface},
    {"org.a11y.atspi.Collection", kCollectionInterface},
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
  object.role = static_cast<AtspiRole>(role);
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

// The cache's answer as a snapshot; null when the reply is of another form.
std::unique_ptr<AppSnapshot> parse(DBusMessage* reply, const std::string& busName) {
  if (std::strcmp(dbus_message_get_signature(reply), kItemsSignature) != 0) return nullptr;
  DBusMessageIter top;
  DBusMessageIter items;
  dbus_message_iter_init(reply, &top);
  dbus_message_iter_recurse(&top, &items);
  std::vector<CachedObject> objects;
  std::string bus;
  while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
    CachedObject object = readItem(items, bus);
    if (bus == busName) objects.push_back(std::move(object));
    dbus_message_iter_next(&items);
  }
  return std::make_unique<AppSnapshot>(busName, std::move(objects));
}

}  // namespace

std::uint32_t interfaceBit(std::string_view name) {
  for (const InterfaceName& entry : kInterfaces) {
    if (entry.name == name) return entry.bit;
  }
  return 0;
}

AppSnapshot::AppSnapshot(std::string busName, std::vector<CachedObject> objects)
    : busName_(std::move(busName)), objects_(std::move(objects)) {
  byPath_.reserve(objects_.size());
  for (const CachedObject& object : objects_) byPath_.emplace(object.path, &object);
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
    bool complete = static_cast<int>(children.size()) == object.childCount;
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
template <typename Visit>
bool depthFirst(const CachedObject& root, Visit visit) {
  std::vector<const CachedObject*> stack;
  auto pushChildren = [&](const CachedObject& object) {
    for (auto it = object.children.rbegin(); it != object.children.rend(); ++it)
      stack.push_back(*it);
  };
  if (!root.childrenComplete) return false;
  pushChildren(root);
  while (!stack.empty()) {
    const CachedObject* object = stack.back();
    stack.pop_back();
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

Ref<AtspiAccessible> AppLink::handle(const CachedObject& object) const {
  return Ref<AtspiAccessible>(
      _atspi_accessible_new(ATSPI_OBJECT(application_.get())->app, object.path.c_str()));
}

namespace {

// The path of an object of the link's application; null for another's.
const char* pathIn(AtspiAccessible* application, AtspiAccessible* object) {
  const AtspiObject* mine = ATSPI_OBJECT(application);
  const AtspiObject* theirs = ATSPI_OBJECT(object);
  return mine && theirs && mine->app == theirs->app ? theirs->path : nullptr;
}

}  // namespace

AppLink::Kept* AppLink::kept(AtspiAccessible* object) {
  const char* path = pathIn(application_.get(), object);
  return path ? &kept_[path] : nullptr;
}

namespace {

// A text property of the application object, its request already sent.
std::string takeText(PendingCall& pending) {
  Message reply;
  if (pending.take(reply) != kSuccess) return {};
  return variantText(reply.get()).value_or("");
}

}  // namespace

void AppLink::askAhead() {
  if (!askedWindows_) askedWindows_ = askChildren(application_.get(), processTimeoutMs());
  if (!quirks_) askToolkit();
}

void AppLink::askToolkit() {
  const AtspiObject* app = application_ ? ATSPI_OBJECT(application_.get()) : nullptr;
  if (!app || !app->app || askedToolkit_) return;
  // Both at once, one round trip; the version is read only for a toolkit
  // whose versions differ (dropped unread, it is cancelled).
  DBusConnection* bus = busOf(application_.get());
  const char* busName = app->app->bus_name;
  askedToolkit_ =
      PendingCall::send(bus, propertyCall(busName, app->path, kApplicationInterface, "ToolkitName"),
                        processTimeoutMs());
  askedVersion_ = PendingCall::send(
      bus, propertyCall(busName, app->path, kApplicationInterface, "Version"), processTimeoutMs());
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

namespace {

// From this many objects on, an application's cache is large: building it
// again for a second request takes a slow application (LibreOffice: about
// 2,000 objects) longer than the walk it would save.
constexpr guint kLargeCache = 1000;

// Whether libatspi already holds a large copy of the application's cache.
// At its first contact with an application that offers a connection of its
// own (GTK 3's bridge), libatspi opens that connection and asks there for
// the whole cache. The application answers a connection's requests in
// order, so a ping behind that request returns once the answer is in; the
// wait is one the next request would make anyway. The answer is then handed
// to libatspi, and libatspi's object table tells its size.
Error holdsLargeCopy(AtspiApplication* app, DBusConnection* shared, int timeoutMs, bool& out) {
  out = false;
  DBusConnection* peer = app->bus;
  if (!peer || peer == shared || !app->hash) return kSuccess;
  DBusMessage* ping = dbus_message_new_method_call(app->bus_name, "/", DBUS_INTERFACE_PEER, "Ping");
  if (!ping) return kSuccess;
  DBusError failure;
  dbus_error_init(&failure);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(peer, ping, timeoutMs, &failure);
  dbus_message_unref(ping);
  if (reply) dbus_message_unref(reply);
  if (Error code = finishBusRequest(failure)) return code;
  while (dbus_connection_dispatch(peer) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  out = g_hash_table_size(app->hash) >= kLargeCache;
  return kSuccess;
}

}  // namespace

Error AppLink::load(int timeoutMs, const AppSnapshot*& out) {
  out = snapshot_.get();
  if (tried_ || !cacheEnabled() || !application_) return kSuccess;
  tried_ = true;
  AtspiApplication* app = ATSPI_OBJECT(application_.get())->app;
  if (!app || !app->bus_name) return kSuccess;
  DBusConnection* shared = atspi_get_a11y_bus();
  DBusConnection* bus = app->bus ? app->bus : shared;
  if (!bus) return kSuccess;
  // No second copy of a large cache: the objects are then asked for one by
  // one, as for an application without a cache.
  bool large = false;
  if (Error code = holdsLargeCopy(app, shared, timeoutMs, large)) return code;
  if (large) return kSuccess;
  DBusMessage* call =
      dbus_message_new_method_call(app->bus_name, kCachePath, kCacheInterface, "GetItems");
  if (!call) return kSuccess;
  DBusError failure;
  dbus_error_init(&failure);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, timeoutMs, &failure);
  dbus_message_unref(call);
  // An application without the cache answers that the method or object is
  // unknown: it is then read object by object.
  if (isUnknownMethod(failure) || dbus_error_has_name(&failure, DBUS_ERROR_UNKNOWN_OBJECT)) {
    dbus_error_free(&failure);
  }
  Error code = finishBusRequest(failure);
  if (reply) {
    snapshot_ = parse(reply, app->bus_name);
    dbus_message_unref(reply);
  }
  out = snapshot_.get();
  return code;
}

}  // namespace ax::atspi
