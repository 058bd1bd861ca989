// The Wayland window system: one connection to the compositor shared by the
// foreign-toplevel list, the virtual keyboard and the data-control
// clipboard, each of which works only where the compositor offers its
// protocol. What the compositor offers is read once, from the globals of the
// registry's round trip at connection. Keys come from the first keyboard
// offered: the virtual keyboard, else the first provider's
// (common/wayland_provider.h: KWin's fake input, GNOME's remote desktop
// service), else (no keyboard at all) the paste through EditableText. The
// front window comes from foreign-toplevel, else from the first provider
// with a window list (KWin's), else from AT-SPI's active frame. A window
// that names no application is named by its process's installed desktop
// file, a provider's names for it weighed first (GNOME's bus names). The
// clipboard is data-control's, else the first provider's (GNOME's).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <span>
#include <vector>

#include "atspi/terminal.h"
#include "common/app_id.h"
#include "common/wayland_display.h"
#include "common/wayland_provider.h"
#include "common/window_system.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wayland/clipboard.h"
#include "wayland/editable_text_keyboard.h"
#include "wayland/keyboard.h"
#include "wayland/system.h"
#include "wayland/toplevels.h"
#include "wayland/workspace.h"
#include "wlr-data-control-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace ax::wayland {
namespace {

class WaylandSystem final : public common::WindowSystem {
 public:
  WaylandSystem(atspi::Session& session, std::span<const common::ProviderMaker> providers)
      : session_(session),
        connected_(display_.connect()),
        clipboard_(connected_ ? &display_ : nullptr),
        keyboard_(connected_ ? &display_ : nullptr, [this] { return focusStyle(); }) {
    if (!connected_) return;
    toplevels_ = std::make_unique<WaylandToplevels>(display_);
    const common::ProviderContext context{
        display_, toplevels_->available(),
        display_.global(zwp_virtual_keyboard_manager_v1_interface).has_value(),
        [this] { return focusStyle(); }};
    for (common::ProviderMaker make : providers) providers_.push_back(make(context));
  }

  std::optional<RunningApp> frontmostApplication() override {
    front_.reset();
    if (!connected_) return std::nullopt;
    settle();
    std::optional<Toplevel> front;
    common::WaylandProvider* lister = nullptr;
    for (const std::unique_ptr<common::WaylandProvider>& provider : providers_) {
      if (provider->listsWindows()) {
        lister = provider.get();
        break;
      }
    }
    if (lister) {
      if (std::optional<common::ProviderWindow> window = lister->activeWindow()) {
        front = Toplevel{window->appId, window->title, true, window->pid};
      }
    } else if (toplevels_) {
      front = toplevels_->activated();
    }
    std::optional<RunningApp> app = waylandFrontmostApplication(session_, front);
    // A window that names no application (no window list, as on GNOME, or a
    // window without an app id): the front process's installed desktop file
    // does, weighing first the names a provider knows it by (GNOME's bus).
    if (app && !app->bundleId && app->pid > 0) {
      std::vector<std::string> names;
      for (const std::unique_ptr<common::WaylandProvider>& provider : providers_) {
        names = provider->applicationNames(app->pid);
        if (!names.empty()) break;
      }
      app->bundleId = common::desktopIdOfProcess(app->pid, names, app->localizedName.value_or(""));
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
    if (connected_ && !display_.global(zwlr_data_control_manager_v1_interface)) {
      for (const std::unique_ptr<common::WaylandProvider>& provider : providers_) {
        if (Pasteboard* pasteboard = provider->pasteboard()) return *pasteboard;
      }
    }
    return clipboard_;
  }
  Keyboard& keyboard() override {
    settle();
    if (!connected_ || display_.global(zwp_virtual_keyboard_manager_v1_interface)) return keyboard_;
    for (const std::unique_ptr<common::WaylandProvider>& provider : providers_) {
      if (Keyboard* keyboard = provider->keyboard()) return *keyboard;
    }
    if (!editableText_) {
      editableText_ = std::make_unique<EditableTextKeyboard>(
          session_,
          [this] {
            std::optional<RunningApp> app = frontmostApplication();
            return app ? app->pid : 0;
          },
          clipboard_);
    }
    return *editableText_;
  }

 private:
  // Lets the providers choose their window list and keyboard, once, when
  // either is first needed.
  void settle() {
    if (settled_ || !connected_) return;
    settled_ = true;
    for (const std::unique_ptr<common::WaylandProvider>& provider : providers_) provider->settle();
  }

  // The style of the focus now: the front application's process and its
  // toplevel's app id.
  common::ShortcutStyle focusStyle() {
    atspi::FrontWindow front;
    if (std::optional<RunningApp> app = frontmostApplication()) {
      front.pid = app->pid;
      if (app->bundleId) front.names.push_back(*app->bundleId);
      // Without foreign-toplevel no window class is known (GNOME): the
      // application's accessible name, a toolkit's program name, stands in.
      if (app->localizedName && !display_.global(zwlr_foreign_toplevel_manager_v1_interface)) {
        front.names.push_back(*app->localizedName);
      }
    }
    return atspi::shortcutStyle(session_, front);
  }

  atspi::Session& session_;
  // Destroyed last, after every object made on it.
  common::WaylandDisplay display_;
  bool connected_;
  bool settled_ = false;
  std::unique_ptr<WaylandToplevels> toplevels_;
  WaylandClipboard clipboard_;
  WaylandKeyboard keyboard_;
  // Made after the connection, destroyed before it.
  std::vector<std::unique_ptr<common::WaylandProvider>> providers_;
  // The paste through EditableText, where neither the compositor nor a
  // provider offers keys; made when first needed.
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

std::unique_ptr<common::WindowSystem> makeWaylandSystem(
    atspi::Session& session, std::span<const common::ProviderMaker> providers) {
  return std::make_unique<WaylandSystem>(session, providers);
}

}  // namespace ax::wayland
