#include "kde/seat_keymap.h"

#include <sys/mman.h>
#include <unistd.h>

#include "common/xkb.h"

namespace ax::kde {
namespace {

// wl_keyboard's keymap format of xkbcommon's text form.
constexpr std::uint32_t kKeymapXkbV1 = 1;

void ignoreEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void ignoreLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void ignoreKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void ignoreModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t) {}
void ignoreRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

}  // namespace

SeatKeymap::~SeatKeymap() {
  if (keymap_) common::xkb::keymapUnref(keymap_);
  if (context_) common::xkb::contextUnref(context_);
}

void SeatKeymap::onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                          std::uint32_t size) {
  auto* self = static_cast<SeatKeymap*>(data);
  if (format == kKeymapXkbV1 && size > 0 && !self->keymap_) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      // The text ends with a zero byte; a map without one is refused.
      const char* chars = static_cast<const char*>(text);
      if (chars[size - 1] == '\0') {
        self->keymap_ = common::xkb::keymapNewFromString(
            self->context_, chars, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      }
      munmap(text, size);
    }
  }
  close(fd);
}

bool SeatKeymap::load(common::WaylandDisplay& display) {
  if (keymap_) return true;
  if (!display.seat()) return false;
  if (!context_) context_ = common::xkb::contextNew(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context_) return false;
  // The seat announces its capabilities after the bind, in the registry's
  // round trip: a seat without a keyboard sends no keymap, and the round
  // trip below ends with none.
  wl_keyboard* keyboard = wl_seat_get_keyboard(display.seat());
  static const wl_keyboard_listener listener = {onKeymap,  ignoreEnter,     ignoreLeave,
                                                ignoreKey, ignoreModifiers, ignoreRepeat};
  wl_keyboard_add_listener(keyboard, &listener, this);
  display.roundtrip();
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(keyboard);
  } else {
    wl_keyboard_destroy(keyboard);
  }
  return keymap_ != nullptr;
}

std::optional<std::uint32_t> SeatKeymap::evdevCode(xkb_keysym_t sym) const {
  return keymap_ ? common::xkb::evdevCode(keymap_, sym) : std::nullopt;
}

}  // namespace ax::kde
