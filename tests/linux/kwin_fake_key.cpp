// Presses and releases the left Shift key once through KWin's fake input, so
// that the focused window gets a fresh input event (a toolkit takes the
// clipboard only with a recent one), as wtype does on sway. KWin offers the
// protocol to this program through the test prefix's .desktop file.
// Exit status 1 when the protocol is not offered.
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

#include "fake-input-client.h"

namespace {

constexpr std::uint32_t kLeftShift = 42;  // evdev KEY_LEFTSHIFT

org_kde_kwin_fake_input* input = nullptr;

void onGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return 1;
  static const wl_registry_listener listener = {onGlobal, onGlobalRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, nullptr);
  wl_display_roundtrip(display);
  if (!input) return 1;
  org_kde_kwin_fake_input_authenticate(input, "kwin-fake-key", "a key press for a test");
  org_kde_kwin_fake_input_keyboard_key(input, kLeftShift, 1);
  org_kde_kwin_fake_input_keyboard_key(input, kLeftShift, 0);
  wl_display_roundtrip(display);
  org_kde_kwin_fake_input_destroy(input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
