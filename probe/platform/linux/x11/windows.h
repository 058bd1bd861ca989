// What the X server and the window manager say about top-level windows: the
// active one, and each one's process, title and application id. Spoken over
// xcb, so that the requests of one lookup go out together: a lookup waits for
// one round trip to the X server, however many properties it reads. A window
// that vanished gives absent. Main thread only.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ax::x11 {

// A connection to an X server for the lookups below, with the atoms they
// name.
class XServer {
 public:
  // Connects to the X server `displayName` names (DISPLAY when empty) and
  // asks for every atom the lookups name, all at once; then asks for the
  // accessibility bus's address and the active window together, the latter
  // kept for the first activeWindow(). Null without an X server.
  static std::unique_ptr<XServer> connect(const std::string& displayName = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  enum AtomName {
    kAtSpiBus,
    kNetActiveWindow,
    kNetClientList,
    kNetWmPid,
    kNetWmName,
    kUtf8String,
    kGtkApplicationId,
    kAtomCount
  };
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(AtomName name) const { return atoms_[name]; }
  // The name of the display connected to, for the clients that open their
  // own connection (the clipboard, the keyboard).
  const std::string& displayName() const { return displayName_; }

  // The answer to the request for the active window sent at connect, once.
  std::optional<xcb_get_property_cookie_t> takeAskedActiveWindow();
  // The answer to the request for the accessibility bus's address sent at
  // connect, once.
  std::optional<xcb_get_property_cookie_t> takeAskedBusAddress();

 private:
  XServer() = default;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t atoms_[kAtomCount] = {};
  std::string displayName_;
  std::optional<xcb_get_property_cookie_t> askedActive_;
  std::optional<xcb_get_property_cookie_t> askedBus_;
};

// _NET_ACTIVE_WINDOW of the root window; absent without a window manager or
// with no active window.
std::optional<xcb_window_t> activeWindow(XServer* server);
// _NET_CLIENT_LIST: the managed top-level windows.
std::vector<xcb_window_t> clientWindows(XServer* server);
// _NET_WM_PID.
std::optional<std::int32_t> windowPid(XServer* server, xcb_window_t window);
// _NET_WM_NAME, else WM_NAME.
std::optional<std::string> windowTitle(XServer* server, xcb_window_t window);

// What a window tells of its application, read in one round trip: its
// process (_NET_WM_PID), GTK's application id (_GTK_APPLICATION_ID) and the
// instance and class of WM_CLASS (empty where it has none).
struct WindowApplication {
  std::optional<std::int32_t> pid;
  std::string gtkId;
  std::string instance;
  std::string cls;
  // GTK's application id, else the class of WM_CLASS.
  std::optional<std::string> applicationId() const;
  // Every name the window goes by: GTK's application id, the instance and
  // the class of WM_CLASS (those it has, non-empty, in that order).
  std::vector<std::string> names() const;
};
WindowApplication windowApplication(XServer* server, xcb_window_t window);

// The accessibility bus's address as the session publishes it on the root
// window (AT_SPI_BUS); absent when it does not.
std::optional<std::string> accessibilityBusAddress(XServer* server);

}  // namespace ax::x11
