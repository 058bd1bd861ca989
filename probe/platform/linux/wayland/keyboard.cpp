#include "wayland/keyboard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/shortcut_keys.h"
#include "common/xkb.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "write_all.h"

namespace ax::wayland {
namespace {

// wl_keyboard's keymap format and key states.
constexpr std::uint32_t kKeymapXkbV1 = 1;
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;

// A memory file holding `text` and its terminating zero, as the compositor
// maps it; -1 on failure.
int keymapFile(const char* text, std::size_t size) {
  int fd = memfd_create("focuscope-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!focuscope::writeAll(fd, {text, size})) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint32_t milliseconds() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

WaylandKeyboard::~WaylandKeyboard() {
  if (keyboard_) {
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (display_) wl_display_flush(display_->display());
  }
  if (keymap_) common::xkb::keymapUnref(keymap_);
  if (context_) common::xkb::contextUnref(context_);
}

bool WaylandKeyboard::ready() {
  if (tried_) return keyboard_ != nullptr;
  tried_ = true;
  if (!display_ || !display_->seat()) return false;
  context_ = common::xkb::contextNew(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context_) return false;
  const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
  keymap_ = common::xkb::keymapNewFromNames(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap_) return false;
  xkb_mod_index_t control = common::xkb::keymapModGetIndex(keymap_, XKB_MOD_NAME_CTRL);
  if (control == XKB_MOD_INVALID) return false;
  xkb_mod_index_t shift = common::xkb::keymapModGetIndex(keymap_, XKB_MOD_NAME_SHIFT);
  if (shift == XKB_MOD_INVALID) return false;
  controlMask_ = 1u << control;
  shiftMask_ = 1u << shift;
  for (unsigned long sym : common::shortcutKeySyms()) {
    if (!evdevCodeOfSym(sym)) return false;
  }
  auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
      display_->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
  if (!manager) return false;
  char* text = common::xkb::keymapGetAsString(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  int fd = text ? keymapFile(text, std::strlen(text) + 1) : -1;
  std::uint32_t size = text ? static_cast<std::uint32_t>(std::strlen(text) + 1) : 0;
  std::free(text);
  if (fd < 0) {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    return false;
  }
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, display_->seat());
  zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapXkbV1, fd, size);
  close(fd);
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
  // A compositor that refuses the keyboard ends the connection: no event can
  // then be made.
  if (!display_->roundtrip()) {
    keyboard_ = nullptr;
    return false;
  }
  return true;
}

std::optional<std::uint32_t> WaylandKeyboard::evdevCodeOfSym(unsigned long sym) const {
  return keymap_ ? common::xkb::evdevCode(keymap_, static_cast<xkb_keysym_t>(sym)) : std::nullopt;
}

void WaylandKeyboard::sendKey(std::uint32_t code, bool down) {
  zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), code, down ? kPressed : kReleased);
}

void WaylandKeyboard::sendModifiers() {
  // The compositor takes the modifier state from the client, not from the
  // keys it sends.
  zwp_virtual_keyboard_v1_modifiers(
      keyboard_, (controlHeld_ ? controlMask_ : 0) | (shiftHeld_ ? shiftMask_ : 0), 0, 0, 0);
}

bool WaylandKeyboard::sendStep(const std::vector<common::KeyStroke>& presses) {
  for (const common::KeyStroke& stroke : presses) {
    std::optional<std::uint32_t> code = evdevCodeOfSym(stroke.sym);
    if (!code) continue;
    sendKey(*code, stroke.down);
    if (stroke.sym == XKB_KEY_Control_L || stroke.sym == XKB_KEY_Shift_L) {
      (stroke.sym == XKB_KEY_Control_L ? controlHeld_ : shiftHeld_) = stroke.down;
      sendModifiers();
    }
  }
  // The round trip makes sure the compositor has the keys before the caller
  // goes on (the process may end right after the last one).
  display_->roundtrip();
  return true;
}

}  // namespace ax::wayland
