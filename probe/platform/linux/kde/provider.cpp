#include "kde/provider.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "kde/fake_input_keyboard.h"
#include "kde/kwin_connection.h"
#include "kde/plasma_windows.h"
#include "plasma-window-management-client.h"

namespace ax::kde {
namespace {

// How long the KWin helper may take to hand its connection over (a few
// milliseconds as a rule).
constexpr std::chrono::milliseconds kKwinHelperBound{250};

class KdeProvider final : public common::WaylandProvider {
 public:
  explicit KdeProvider(const common::ProviderContext& context)
      : display_(context.display),
        toplevels_(context.toplevels),
        virtualKeyboard_(context.virtualKeyboard),
        focusStyle_(context.focusStyle) {
    if (!toplevels_ && !virtualKeyboard_ && kwinWithheldProtocols(display_)) {
      helper_ = std::make_unique<KwinHelper>();
    }
  }

  // Takes the helper's connection where it is one KWin trusts with either
  // protocol, and the window list and keyboard on it.
  void settle() override {
    if (helper_) {
      kwin_ = helper_->connection(kKwinHelperBound);
      helper_.reset();
      if (kwin_ && !offersFakeInputKeys(*kwin_) &&
          !kwin_->global(org_kde_plasma_window_management_interface)) {
        kwin_.reset();
      }
    }
    common::WaylandDisplay& kwin = kwin_ ? *kwin_ : display_;
    if (!toplevels_) windows_ = std::make_unique<PlasmaWindows>(kwin);
    if (virtualKeyboard_) return;
    if (offersFakeInputKeys(kwin))
      keyboard_ = std::make_unique<FakeInputKeyboard>(kwin, focusStyle_);
  }
  bool listsWindows() override { return windows_ && windows_->available(); }
  std::optional<common::ProviderWindow> activeWindow() override {
    std::optional<PlasmaWindow> window = windows_ ? windows_->active() : std::nullopt;
    if (!window) return std::nullopt;
    return common::ProviderWindow{window->appId, window->title, window->pid};
  }
  Keyboard* keyboard() override { return keyboard_.get(); }

 private:
  common::WaylandDisplay& display_;
  bool toplevels_;
  bool virtualKeyboard_;
  std::function<common::ShortcutStyle()> focusStyle_;
  // The connection KWin trusts, opened by focuscope-kwin-connect; null
  // elsewhere. Declared before the objects made on it.
  std::unique_ptr<common::WaylandDisplay> kwin_;
  // The helper that opens it, until it has been heard from.
  std::unique_ptr<KwinHelper> helper_;
  std::unique_ptr<PlasmaWindows> windows_;
  std::unique_ptr<Keyboard> keyboard_;
};

}  // namespace

std::unique_ptr<common::WaylandProvider> makeKdeProvider(const common::ProviderContext& context) {
  return std::make_unique<KdeProvider>(context);
}

}  // namespace ax::kde
