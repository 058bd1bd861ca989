#include "kde/fake_input_keyboard.h"

#include "fake-input-client.h"

namespace ax::kde {
namespace {

// The first version with keyboard_key.
constexpr std::uint32_t kKeysVersion = 4;
// wl_keyboard's key states, which keyboard_key takes as well.
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;

}  // namespace

bool offersFakeInputKeys(const common::WaylandDisplay& display) {
  std::optional<common::WaylandDisplay::Global> global =
      display.global(org_kde_kwin_fake_input_interface);
  return global && global->version >= kKeysVersion;
}

FakeInputKeyboard::~FakeInputKeyboard() {
  if (input_) {
    org_kde_kwin_fake_input_destroy(input_);
    wl_display_flush(display_.display());
  }
}

bool FakeInputKeyboard::ready() {
  if (tried_) return input_ != nullptr;
  tried_ = true;
  if (!offersFakeInputKeys(display_) || !keymap_.load(display_)) return false;
  for (unsigned long sym : common::shortcutKeySyms()) {
    if (!keymap_.evdevCode(static_cast<xkb_keysym_t>(sym))) return false;
  }
  input_ = static_cast<org_kde_kwin_fake_input*>(
      display_.bind(org_kde_kwin_fake_input_interface, kKeysVersion));
  if (!input_) return false;
  // KWin grants the device once it is introduced; the reason is what a
  // compositor that asks the user would show.
  org_kde_kwin_fake_input_authenticate(input_, "focuscope", "paste and copy text for dictation");
  if (!display_.roundtrip()) {
    input_ = nullptr;
    return false;
  }
  return true;
}

bool FakeInputKeyboard::sendStep(const std::vector<common::KeyStroke>& presses) {
  for (const common::KeyStroke& stroke : presses) {
    std::optional<std::uint32_t> code = keymap_.evdevCode(static_cast<xkb_keysym_t>(stroke.sym));
    if (!code) continue;
    org_kde_kwin_fake_input_keyboard_key(input_, *code, stroke.down ? kPressed : kReleased);
  }
  display_.roundtrip();
  return true;
}

}  // namespace ax::kde
