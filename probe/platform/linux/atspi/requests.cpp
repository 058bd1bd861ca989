#include "atspi/requests.h"

#include <string_view>

#include "atspi/app_cache.h"
#include "atspi/element.h"
#include "atspi/roles.h"

namespace ax::atspi {
namespace {

bool signatureIs(const Message& reply, std::string_view signature) {
  const char* actual = reply ? dbus_message_get_signature(reply.get()) : nullptr;
  return actual && signature == actual;
}

// A method call to the object with the arguments that follow (libdbus's
// type and pointer pairs, ending in DBUS_TYPE_INVALID), its answer waited
// for.
template <typename... Arguments>
Error call(const ObjectReference* object, const char* interface, const char* method, Message& reply,
           Arguments... arguments) {
  Message request = objectCall(object, interface, method);
  if (!request) return kInvalidElement;
  if constexpr (sizeof...(arguments) > 0) {
    if (!dbus_message_append_args(request.get(), arguments..., DBUS_TYPE_INVALID)) {
      return kCannotComplete;
    }
  }
  if (!common::requestTimeLeft()) return kCannotComplete;
  return askNow(request, processTimeoutMs(), reply);
}

Error property(const ObjectReference* object, const char* interface, const char* name,
               Message& reply) {
  Message request = propertyCall(object, interface, name);
  if (!request) return kInvalidElement;
  if (!common::requestTimeLeft()) return kCannotComplete;
  return askNow(request, processTimeoutMs(), reply);
}

Error textProperty(const ObjectReference* object, const char* interface, const char* name,
                   std::string& out) {
  Message reply;
  if (Error code = property(object, interface, name, reply)) return code;
  std::optional<std::string> text = variantText(reply.get());
  if (!text) return kCannotComplete;
  out = std::move(*text);
  return kSuccess;
}

Error intProperty(const ObjectReference* object, const char* interface, const char* name,
                  int& out) {
  Message reply;
  if (Error code = property(object, interface, name, reply)) return code;
  std::optional<std::int32_t> number = variantInt(reply.get());
  if (!number) return kCannotComplete;
  out = *number;
  return kSuccess;
}

// An answer of one basic value of `type` (signature `signature`).
template <typename T>
Error single(const Message& reply, const char* signature, int type, T& out) {
  if (!signatureIs(reply, signature) ||
      !dbus_message_get_args(reply.get(), nullptr, type, &out, DBUS_TYPE_INVALID)) {
    return kCannotComplete;
  }
  return kSuccess;
}

// An answer of one object reference; null for AT-SPI's reference to none.
Error referenceFrom(const Message& reply, Handle& out) {
  if (!signatureIs(reply, "(so)")) return kCannotComplete;
  DBusMessageIter top;
  dbus_message_iter_init(reply.get(), &top);
  out = handleFor(referenceAt(top));
  return kSuccess;
}

Error changed(const Message& reply, bool& done) {
  dbus_bool_t answer = FALSE;
  if (Error code = single(reply, "b", DBUS_TYPE_BOOLEAN, answer)) return code;
  done = answer != FALSE;
  return kSuccess;
}

}  // namespace

Error statesFrom(const Message& reply, StateSet& out) {
  if (!signatureIs(reply, "au")) return kCannotComplete;
  DBusMessageIter top, words;
  dbus_message_iter_init(reply.get(), &top);
  dbus_message_iter_recurse(&top, &words);
  std::uint64_t bits = 0;
  for (unsigned shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
       shift += 32, dbus_message_iter_next(&words)) {
    dbus_uint32_t word = 0;
    dbus_message_iter_get_basic(&words, &word);
    bits |= std::uint64_t(word) << shift;
  }
  out = StateSet(bits);
  // An object that is going away says so.
  return out.has(ATSPI_STATE_DEFUNCT) ? kInvalidElement : kSuccess;
}

Error roleFrom(const Message& reply, AtspiRole& out) {
  dbus_uint32_t role = 0;
  if (Error code = single(reply, "u", DBUS_TYPE_UINT32, role)) return code;
  out = roleOfNumber(role);
  return kSuccess;
}

Error interfacesFrom(const Message& reply, std::uint32_t& out) {
  if (!signatureIs(reply, "as")) return kCannotComplete;
  DBusMessageIter top, names;
  dbus_message_iter_init(reply.get(), &top);
  dbus_message_iter_recurse(&top, &names);
  out = 0;
  for (; dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING;
       dbus_message_iter_next(&names)) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&names, &name);
    if (name) out |= interfaceBit(name);
  }
  return kSuccess;
}

Error countFrom(const Message& reply, int& out) {
  std::optional<std::int32_t> count = variantInt(reply.get());
  if (!count) return kCannotComplete;
  out = *count;
  return kSuccess;
}

Error extentsFrom(const Message& reply, Box& out) {
  if (!signatureIs(reply, "(iiii)")) return kCannotComplete;
  DBusMessageIter top, box;
  dbus_message_iter_init(reply.get(), &top);
  dbus_message_iter_recurse(&top, &box);
  dbus_int32_t values[4] = {};
  for (dbus_int32_t& value : values) {
    dbus_message_iter_get_basic(&box, &value);
    dbus_message_iter_next(&box);
  }
  out = Box{values[0], values[1], values[2], values[3]};
  return kSuccess;
}

Error textFrom(const Message& reply, std::string& out) {
  const char* content = nullptr;
  if (Error code = single(reply, "s", DBUS_TYPE_STRING, content)) return code;
  out = content ? content : "";
  return kSuccess;
}

PendingCall askExtents(const ObjectReference* object) {
  Message request = objectCall(object, iface::kComponent, "GetExtents");
  dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
  if (!request ||
      !dbus_message_append_args(request.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID)) {
    return {};
  }
  return PendingCall::send(busOf(object), request, processTimeoutMs());
}

Error childCount(const ObjectReference* object, int& out) {
  return intProperty(object, iface::kAccessible, "ChildCount", out);
}

Error childAt(const ObjectReference* object, int index, Handle& out) {
  Message reply;
  dbus_int32_t at = index;
  if (Error code =
          call(object, iface::kAccessible, "GetChildAtIndex", reply, DBUS_TYPE_INT32, &at)) {
    return code;
  }
  return referenceFrom(reply, out);
}

Error parentOf(const ObjectReference* object, Handle& out) {
  Message reply;
  if (Error code = property(object, iface::kAccessible, "Parent", reply)) return code;
  std::optional<ObjectReference> up = variantReference(reply.get());
  if (!up) return kCannotComplete;
  out = handleFor(std::move(*up));
  return kSuccess;
}

Error roleOf(const ObjectReference* object, AtspiRole& out) {
  Message reply;
  if (Error code = call(object, iface::kAccessible, "GetRole", reply)) return code;
  return roleFrom(reply, out);
}

Error nameOf(const ObjectReference* object, std::string& out) {
  return textProperty(object, iface::kAccessible, "Name", out);
}

Error descriptionOf(const ObjectReference* object, std::string& out) {
  return textProperty(object, iface::kAccessible, "Description", out);
}

Error interfacesOf(const ObjectReference* object, std::uint32_t& out) {
  Message reply;
  if (Error code = call(object, iface::kAccessible, "GetInterfaces", reply)) return code;
  return interfacesFrom(reply, out);
}

Error processOf(const ObjectReference* object, std::uint32_t& out) {
  if (!object) return kInvalidElement;
  Message request = common::dbus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                             "GetConnectionUnixProcessID", {object->busName});
  if (!request) return kCannotComplete;
  Message reply;
  if (Error code = askNow(request, processTimeoutMs(), reply)) return code;
  dbus_uint32_t pid = 0;
  if (Error code = single(reply, "u", DBUS_TYPE_UINT32, pid)) return code;
  out = pid;
  return kSuccess;
}

Error extentsOf(const ObjectReference* object, Box& out) {
  PendingCall asked = askExtents(object);
  if (!asked) return kInvalidElement;
  Message reply;
  if (Error code = asked.take(reply)) return code;
  return extentsFrom(reply, out);
}

Error currentValue(const ObjectReference* object, double& out) {
  Message reply;
  if (Error code = property(object, iface::kValue, "CurrentValue", reply)) return code;
  std::optional<double> value = variantDouble(reply.get());
  if (!value) return kCannotComplete;
  out = *value;
  return kSuccess;
}

Error documentAttributes(const ObjectReference* object, std::map<std::string, std::string>& out) {
  out.clear();
  Message reply;
  if (Error code = call(object, iface::kDocument, "GetAttributes", reply)) return code;
  if (!signatureIs(reply, "a{ss}")) return kCannotComplete;
  DBusMessageIter top, entries;
  dbus_message_iter_init(reply.get(), &top);
  dbus_message_iter_recurse(&top, &entries);
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    const char* key = nullptr;
    const char* value = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_get_basic(&entry, &value);
    out[key ? key : ""] = value ? value : "";
  }
  return kSuccess;
}

Error textOf(const ObjectReference* object, int start, int end, std::string& out) {
  Message reply;
  dbus_int32_t from = start;
  dbus_int32_t to = end;
  if (Error code = call(object, iface::kText, "GetText", reply, DBUS_TYPE_INT32, &from,
                        DBUS_TYPE_INT32, &to)) {
    return code;
  }
  return textFrom(reply, out);
}

Error characterCount(const ObjectReference* object, int& out) {
  return intProperty(object, iface::kText, "CharacterCount", out);
}

Error caretOffset(const ObjectReference* object, int& out) {
  return intProperty(object, iface::kText, "CaretOffset", out);
}

Error setCaretOffset(const ObjectReference* object, int offset) {
  Message reply;
  dbus_int32_t at = offset;
  return call(object, iface::kText, "SetCaretOffset", reply, DBUS_TYPE_INT32, &at);
}

Error selectionCount(const ObjectReference* object, int& out) {
  Message reply;
  if (Error code = call(object, iface::kText, "GetNSelections", reply)) return code;
  dbus_int32_t count = 0;
  if (Error code = single(reply, "i", DBUS_TYPE_INT32, count)) return code;
  out = count;
  return kSuccess;
}

Error selection(const ObjectReference* object, int index, int& start, int& end) {
  Message reply;
  dbus_int32_t at = index;
  if (Error code = call(object, iface::kText, "GetSelection", reply, DBUS_TYPE_INT32, &at)) {
    return code;
  }
  dbus_int32_t from = 0;
  dbus_int32_t to = 0;
  if (!signatureIs(reply, "ii") ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to,
                             DBUS_TYPE_INVALID)) {
    return kCannotComplete;
  }
  start = from;
  end = to;
  return kSuccess;
}

Error insertText(const ObjectReference* object, int position, const std::string& text, int length,
                 bool& done) {
  Message reply;
  dbus_int32_t at = position;
  dbus_int32_t count = length;
  const char* content = text.c_str();
  if (Error code = call(object, iface::kEditableText, "InsertText", reply, DBUS_TYPE_INT32, &at,
                        DBUS_TYPE_STRING, &content, DBUS_TYPE_INT32, &count)) {
    return code;
  }
  return changed(reply, done);
}

Error deleteText(const ObjectReference* object, int start, int end, bool& done) {
  Message reply;
  dbus_int32_t from = start;
  dbus_int32_t to = end;
  if (Error code = call(object, iface::kEditableText, "DeleteText", reply, DBUS_TYPE_INT32, &from,
                        DBUS_TYPE_INT32, &to)) {
    return code;
  }
  return changed(reply, done);
}

}  // namespace ax::atspi
