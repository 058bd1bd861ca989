#include "x11/windows.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "text/unicode.h"

namespace ax::x11 {
namespace {

// XCB_ATOM_STRING and the other predefined atoms are xcb's own constants.
constexpr const char* kAtomNames[XServer::kAtomCount] = {
    "AT_SPI_BUS",   "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST",   "_NET_WM_PID",
    "_NET_WM_NAME", "UTF8_STRING",        "_GTK_APPLICATION_ID"};

// Up to 256 KiB of a property, as the lookups have always read.
constexpr std::uint32_t kPropertyWords = 1u << 16;

xcb_get_property_cookie_t askProperty(XServer* server, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) {
  return xcb_get_property(server->connection(), 0, window, property, type, 0, kPropertyWords);
}

// A property's raw items and their format; absent when the window or the
// property is missing. Of another type than asked for, it has no items.
struct Property {
  std::vector<unsigned char> bytes;
  std::uint8_t format = 0;
  xcb_atom_t type = XCB_NONE;
  std::uint32_t items = 0;
};

std::optional<Property> takeProperty(XServer* server, xcb_get_property_cookie_t cookie) {
  // A window that vanished answers with an error, taken here (it would wait
  // among the events, which nothing reads).
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(server->connection(), cookie, &error);
  std::free(error);
  if (!reply) return std::nullopt;
  std::optional<Property> out;
  if (reply->type != XCB_NONE) {
    out.emplace();
    out->format = reply->format;
    out->type = reply->type;
    out->items = reply->value_len;
    const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply));
    int length = xcb_get_property_value_length(reply);
    if (data && length > 0) out->bytes.assign(data, data + length);
  }
  std::free(reply);
  return out;
}

std::optional<std::uint32_t> cardinalOf(const std::optional<Property>& property) {
  if (!property || property->format != 32 || property->bytes.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, property->bytes.data(), sizeof value);
  return value;
}

// A text property as UTF-8. The X server keeps whatever bytes a client set
// (a Latin-1 WM_NAME, a broken _NET_WM_NAME), so each ill-formed sequence
// becomes U+FFFD here, where the text enters the program.
std::optional<std::string> textOf(const std::optional<Property>& property) {
  if (!property || property->format != 8) return std::nullopt;
  return focuscope::text::validUtf8(std::string_view(
      reinterpret_cast<const char*>(property->bytes.data()), property->bytes.size()));
}

}  // namespace

std::unique_ptr<XServer> XServer::connect(const std::string& displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  std::unique_ptr<XServer> server(new XServer());
  server->connection_ = connection;
  const char* given = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
  server->displayName_ = given ? given : "";
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem > 0) server->root_ = screens.data->root;
  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i) {
    cookies[i] = xcb_intern_atom(
        connection, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
  }
  for (int i = 0; i < kAtomCount; ++i) {
    xcb_generic_error_t* error = nullptr;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], &error);
    server->atoms_[i] = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    std::free(error);
  }
  // Both are read next to always, the address at once and the active window
  // by the first lookup of the front application: one round trip for both.
  server->askedBus_ =
      askProperty(server.get(), server->root_, server->atom(kAtSpiBus), XCB_GET_PROPERTY_TYPE_ANY);
  server->askedActive_ =
      askProperty(server.get(), server->root_, server->atom(kNetActiveWindow), XCB_ATOM_WINDOW);
  xcb_flush(connection);
  return server;
}

XServer::~XServer() {
  // Answers never taken are read and dropped by the disconnection.
  if (connection_) xcb_disconnect(connection_);
}

std::optional<xcb_get_property_cookie_t> XServer::takeAskedActiveWindow() {
  return std::exchange(askedActive_, std::nullopt);
}

std::optional<xcb_get_property_cookie_t> XServer::takeAskedBusAddress() {
  return std::exchange(askedBus_, std::nullopt);
}

std::optional<xcb_window_t> activeWindow(XServer* server) {
  if (!server) return std::nullopt;
  std::optional<xcb_get_property_cookie_t> cookie = server->takeAskedActiveWindow();
  if (!cookie) {
    cookie = askProperty(server, server->root(), server->atom(XServer::kNetActiveWindow),
                         XCB_ATOM_WINDOW);
  }
  std::optional<std::uint32_t> window = cardinalOf(takeProperty(server, *cookie));
  if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
  return *window;
}

std::vector<xcb_window_t> clientWindows(XServer* server) {
  std::vector<xcb_window_t> windows;
  if (!server) return windows;
  std::optional<Property> list = takeProperty(
      server,
      askProperty(server, server->root(), server->atom(XServer::kNetClientList), XCB_ATOM_WINDOW));
  if (!list || list->format != 32) return windows;
  windows.resize(list->bytes.size() / sizeof(xcb_window_t));
  if (!windows.empty()) {
    std::memcpy(windows.data(), list->bytes.data(), windows.size() * sizeof(xcb_window_t));
  }
  return windows;
}

std::optional<std::int32_t> windowPid(XServer* server, xcb_window_t window) {
  if (!server) return std::nullopt;
  std::optional<std::uint32_t> pid = cardinalOf(takeProperty(
      server, askProperty(server, window, server->atom(XServer::kNetWmPid), XCB_ATOM_CARDINAL)));
  if (!pid || *pid == 0) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

std::optional<std::string> windowTitle(XServer* server, xcb_window_t window) {
  if (!server) return std::nullopt;
  // Both asked at once; the second is read only without the first.
  xcb_get_property_cookie_t wide = askProperty(server, window, server->atom(XServer::kNetWmName),
                                               server->atom(XServer::kUtf8String));
  xcb_get_property_cookie_t plain =
      askProperty(server, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
  if (std::optional<std::string> title = textOf(takeProperty(server, wide))) {
    xcb_discard_reply(server->connection(), plain.sequence);
    return title;
  }
  return textOf(takeProperty(server, plain));
}

std::optional<std::string> WindowApplication::applicationId() const {
  if (!gtkId.empty()) return gtkId;
  if (!cls.empty()) return cls;
  return std::nullopt;
}

std::vector<std::string> WindowApplication::names() const {
  std::vector<std::string> out;
  for (const std::string* name : {&gtkId, &instance, &cls}) {
    if (!name->empty()) out.push_back(*name);
  }
  return out;
}

WindowApplication windowApplication(XServer* server, xcb_window_t window) {
  WindowApplication out;
  if (!server) return out;
  xcb_get_property_cookie_t pid =
      askProperty(server, window, server->atom(XServer::kNetWmPid), XCB_ATOM_CARDINAL);
  xcb_get_property_cookie_t gtk = askProperty(
      server, window, server->atom(XServer::kGtkApplicationId), server->atom(XServer::kUtf8String));
  xcb_get_property_cookie_t wmClass =
      askProperty(server, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (std::optional<std::uint32_t> number = cardinalOf(takeProperty(server, pid));
      number && *number != 0) {
    out.pid = static_cast<std::int32_t>(*number);
  }
  out.gtkId = textOf(takeProperty(server, gtk)).value_or("");
  // WM_CLASS: the instance, a zero byte, the class (each made valid UTF-8 as
  // the texts are).
  std::optional<Property> hint = takeProperty(server, wmClass);
  if (hint && hint->type == XCB_ATOM_STRING && hint->format == 8) {
    std::string_view bytes(reinterpret_cast<const char*>(hint->bytes.data()), hint->bytes.size());
    std::size_t end = bytes.find('\0');
    std::string_view instance = bytes.substr(0, end);
    std::string_view cls;
    if (end != std::string_view::npos) {
      cls = bytes.substr(end + 1);
      cls = cls.substr(0, cls.find('\0'));
    }
    out.instance = focuscope::text::validUtf8(instance);
    out.cls = focuscope::text::validUtf8(cls);
  }
  return out;
}

std::optional<std::string> accessibilityBusAddress(XServer* server) {
  if (!server) return std::nullopt;
  std::optional<xcb_get_property_cookie_t> cookie = server->takeAskedBusAddress();
  if (!cookie) {
    cookie = askProperty(server, server->root(), server->atom(XServer::kAtSpiBus),
                         XCB_GET_PROPERTY_TYPE_ANY);
  }
  std::optional<std::string> address = textOf(takeProperty(server, *cookie));
  if (!address || address->empty()) return std::nullopt;
  return address;
}

}  // namespace ax::x11
