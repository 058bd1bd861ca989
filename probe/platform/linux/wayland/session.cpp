// The Wayland window system: one connection to the compositor shared by the
// foreign-toplevel list, the virtual keyboard and the data-control
// clipboard, each of which works only where the compositor offers its
// protocol. What the compositor offers is read once, from the globals of the
// registry's round trip at connection. Keys come from the first keyboard
// offered: the virtual keyboard, KWin's fake input, GNOME's remote desktop
// service on the session bus (gnome/providers.h), else (no keyboard at all)
// the paste through EditableText. The front window comes from
// foreign-toplevel, else from KWin's window management (on the connection
// that focuscope-kwin-connect opens, kde/kwin_connection.h), else from AT-SPI's
// active frame, named on GNOME by its process's installed desktop file. The clipboard is
// data-control's, else GNOME's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/atspi/terminal.h"
#include "platform/linux/gnome/providers.h"
#include "platform/linux/kde/fake_input_keyboard.h"
#include "platform/linux/kde/kwin_connection.h"
#include "platform/linux/kde/plasma_windows.h"
#include "platform/linux/wayland/clipboard.h"
#include "platform/linux/wayland/display.h"
#include "platform/linux/wayland/editable_text_keyboard.h"
#include "platform/linux/wayland/keyboard.h"
#include "platform/linux/wayland/toplevels.h"
#include "platform/linux/wayland/workspace.h"
#include "platform/linux/window_system.h"
#include "plasma-window-management-client.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace ax::atspi {
namespace {

// How long the KWin helper may take to hand its connection over (a few
// milliseconds as a rule).
constexpr std::chrono::milliseconds kKwinHelperBound{250};

class WaylandSystem final : public WindowSystem {
 public:
  explicit WaylandSystem(Session& session)
      : session_(session),
        connected_(display_.connect()),
        clipboard_(connected_ ? &display_ : nullptr),
        keyboard_(connected_ ? &display_ : nullptr, [this] { return focusStyle(); }),
        gnome_([this] { return focusStyle(); }) {
    if (connected_) {
      toplevels_ = std::make_unique<WaylandToplevels>(display_);
      // KWin's own protocols come through the connection its small helper
      // opens where KWin does not offer them to focuscope itself; the
      // helper starts now and is heard from when they are first needed.
      if (!toplevels_->available() && !display_.global(zwp_virtual_keyboard_manager_v1_interface) &&
          kwinWithheldProtocols(display_)) {
        kwinHelper_ = std::make_unique<KwinHelper>();
      }
    }
  }

  std::optional<RunningApp> frontmostApplication() override {
    front_.reset();
    if (!connected_) return std::nullopt;
    settle();
    std::optional<Toplevel> front;
    if (plasmaWindows_ && plasmaWindows_->available()) {
      if (std::optional<PlasmaWindow> window = plasmaWindows_->active()) {
        front = Toplevel{window->appId, window->title, true, window->pid};
      }
    } else if (toplevels_) {
      front = toplevels_->activated();
    }
    std::optional<RunningApp> app = waylandFrontmostApplication(session_, front);
    // Without a window list (GNOME), or a window that names no application,
    // the front process's installed desktop file does.
    if (app && !app->bundleId && app->pid > 0) {
      app->bundleId = gnome_.applicationId(app->pid, app->localizedName.value_or(""));
      if (!app->localizedName) app->localizedName = app->bundleId;
    }
    if (app && front) front_ = FrontTitle{app->pid, front->title};
    return app;
  }
  std::optional<std::string> frontWindowTitle(std::int32_t pid) override {
    if (!front_ || front_->pid != pid || front_->title.empty()) return std::nullopt;
    return front_->title;
  }
  Pasteboard& pasteboard() override {
    if (connected_ && !display_.global(zwlr_data_control_manager_v1_interface) &&
        gnome_.offered()) {
      return gnome_.pasteboard();
    }
    return clipboard_;
  }
  Keyboard& keyboard() override {
    settle();
    if (otherKeyboard_) return *otherKeyboard_;
    if (editableText_) {
      // GNOME's service is asked for only where no protocol offers keys.
      if (gnome_.offered()) return gnome_.keyboard();
      return *editableText_;
    }
    return keyboard_;
  }

 private:
  // Chooses the window list and the keyboard, once, when either is first
  // needed: KWin's through the helper's connection where it has them.
  void settle() {
    if (settled_ || !connected_) return;
    settled_ = true;
    if (kwinHelper_) {
      kwin_ = kwinHelper_->connection(kKwinHelperBound);
      kwinHelper_.reset();
      if (kwin_ && !offersFakeInputKeys(*kwin_) &&
          !kwin_->global(org_kde_plasma_window_management_interface)) {
        kwin_.reset();
      }
    }
    WaylandDisplay& kwin = kwin_ ? *kwin_ : display_;
    if (!toplevels_->available()) plasmaWindows_ = std::make_unique<PlasmaWindows>(kwin);
    if (display_.global(zwp_virtual_keyboard_manager_v1_interface)) return;
    if (offersFakeInputKeys(kwin)) {
      otherKeyboard_ = std::make_unique<FakeInputKeyboard>(kwin, [this] { return focusStyle(); });
    } else {
      editableText_ = std::make_unique<EditableTextKeyboard>(
          session_,
          [this] {
            std::optional<RunningApp> app = frontmostApplication();
            return app ? app->pid : 0;
          },
          clipboard_);
    }
  }

  // The style of the focus now: the front application's process and its
  // toplevel's app id.
  ShortcutStyle focusStyle() {
    FrontWindow front;
    if (std::optional<RunningApp> app = frontmostApplication()) {
      front.pid = app->pid;
      if (app->bundleId) front.names.push_back(*app->bundleId);
      // Without foreign-toplevel no window class is known (GNOME): the
      // application's accessible name, a toolkit's program name, stands in.
      if (app->localizedName && !display_.global(zwlr_foreign_toplevel_manager_v1_interface)) {
        front.names.push_back(*app->localizedName);
      }
    }
    return shortcutStyle(session_, front);
  }

  Session& session_;
  // Destroyed last, after every object made on it.
  WaylandDisplay display_;
  bool connected_;
  // The connection KWin trusts, opened by focuscope-kwin-connect; null
  // elsewhere. Declared before the objects made on it.
  std::unique_ptr<WaylandDisplay> kwin_;
  // The helper that opens it, until it has been heard from.
  std::unique_ptr<KwinHelper> kwinHelper_;
  bool settled_ = false;
  std::unique_ptr<WaylandToplevels> toplevels_;
  // KWin's window list, where foreign-toplevel is missing.
  std::unique_ptr<PlasmaWindows> plasmaWindows_;
  WaylandClipboard clipboard_;
  WaylandKeyboard keyboard_;
  GnomeProviders gnome_;
  // KWin's fake input, where the compositor offers no virtual keyboard.
  std::unique_ptr<Keyboard> otherKeyboard_;
  // The paste through EditableText, where no protocol offers keys; GNOME's
  // service comes before it when it is there.
  std::unique_ptr<Keyboard> editableText_;
  // The front window's title as the compositor told it with the front
  // application last asked for, and that application's process.
  struct FrontTitle {
    std::int32_t pid = 0;
    std::string title;
  };
  std::optional<FrontTitle> front_;
};

}  // namespace

std::unique_ptr<WindowSystem> makeWaylandSystem(Session& session) {
  return std::make_unique<WaylandSystem>(session);
}

}  // namespace ax::atspi
