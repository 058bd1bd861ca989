#include "atspi/collection.h"

#include <array>

#include "atspi/connection.h"
#include "atspi/element.h"

namespace ax::atspi {
namespace {

// How a match rule's part is matched (the Collection interface's own
// numbers).
constexpr dbus_int32_t kMatchAll = 1;
constexpr dbus_int32_t kMatchAny = 2;
constexpr dbus_int32_t kMatchNone = 3;
constexpr dbus_uint32_t kCanonicalOrder = 1;

// A set of numbers as the rule carries them: bit n of word n / 32.
template <std::size_t Words>
bool appendBits(DBusMessageIter& into, std::optional<unsigned> bit) {
  std::array<dbus_int32_t, Words> words{};
  if (bit && *bit < Words * 32) {
    words[*bit / 32] = static_cast<dbus_int32_t>(1u << (*bit % 32));
  }
  DBusMessageIter array;
  if (!dbus_message_iter_open_container(&into, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING,
                                        &array)) {
    return false;
  }
  for (dbus_int32_t word : words) {
    if (!dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word)) return false;
  }
  return dbus_message_iter_close_container(&into, &array);
}

bool appendInt(DBusMessageIter& into, dbus_int32_t value) {
  return dbus_message_iter_append_basic(&into, DBUS_TYPE_INT32, &value);
}

bool appendEmpty(DBusMessageIter& into, const char* elementSignature) {
  DBusMessageIter array;
  return dbus_message_iter_open_container(&into, DBUS_TYPE_ARRAY, elementSignature, &array) &&
         dbus_message_iter_close_container(&into, &array);
}

// The rule (aiia{ss}iaiiasib): all of `state`, any of `role` when given; no
// attributes, no interfaces, not inverted.
bool appendRule(DBusMessageIter& into, AtspiStateType state, std::optional<AtspiRole> role) {
  DBusMessageIter rule;
  if (!dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &rule)) return false;
  std::optional<unsigned> roleBit;
  if (role) roleBit = static_cast<unsigned>(*role);
  dbus_bool_t invert = FALSE;
  return appendBits<2>(rule, static_cast<unsigned>(state)) && appendInt(rule, kMatchAll) &&
         appendEmpty(rule, "{ss}") && appendInt(rule, kMatchNone) && appendBits<4>(rule, roleBit) &&
         appendInt(rule, role ? kMatchAny : kMatchNone) && appendEmpty(rule, "s") &&
         appendInt(rule, kMatchNone) &&
         dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert) &&
         dbus_message_iter_close_container(&into, &rule);
}

}  // namespace

Error collectionMatches(const ObjectReference* root, AtspiStateType state,
                        std::optional<AtspiRole> role, int limit, bool traverse,
                        std::vector<Handle>& out, AppLink* link) {
  if (!offersInterface(root, link, kCollectionInterface)) return kNoValue;
  Message call = objectCall(root, iface::kCollection, "GetMatches");
  if (!call) return kInvalidElement;
  DBusMessageIter arguments;
  dbus_message_iter_init_append(call.get(), &arguments);
  dbus_uint32_t order = kCanonicalOrder;
  dbus_int32_t count = limit;
  dbus_bool_t deep = traverse ? TRUE : FALSE;
  if (!appendRule(arguments, state, role) ||
      !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &order) ||
      !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &count) ||
      !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_BOOLEAN, &deep)) {
    return kCannotComplete;
  }
  Message reply;
  if (Error code = askNow(call, processTimeoutMs(), reply)) return code;
  std::vector<ObjectReference> matches;
  if (!referencesOf(reply.get(), matches)) return kCannotComplete;
  // Of an answer longer than asked for (or than the children cap, when not
  // limited), the first matches.
  std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : kMaxChildren;
  if (matches.size() > most) matches.resize(most);
  for (ObjectReference& match : matches) {
    if (Handle handle = handleFor(std::move(match))) out.push_back(std::move(handle));
  }
  return kSuccess;
}

}  // namespace ax::atspi
