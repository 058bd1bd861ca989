// The keymap the compositor applies to the seat's keyboard, as a client
// receives it with its wl_keyboard. Keys that a compositor interprets
// through the user's own layout (KWin's fake input) must be chosen from this
// keymap: on a Dvorak or AZERTY layout the key that types "v" is not the
// US one. Main thread only.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>

#include "common/wayland_display.h"

namespace ax::kde {

class SeatKeymap {
 public:
  SeatKeymap() = default;
  SeatKeymap(const SeatKeymap&) = delete;
  SeatKeymap& operator=(const SeatKeymap&) = delete;
  ~SeatKeymap();

  // Asks the seat of `display` for its keyboard and keymap (one round trip).
  // False when the seat has no keyboard or its keymap cannot be compiled.
  bool load(common::WaylandDisplay& display);
  // The evdev code of the key that gives `sym` without modifiers in the first
  // layout; absent when no key does.
  std::optional<std::uint32_t> evdevCode(xkb_keysym_t sym) const;

 private:
  static void onKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd,
                       std::uint32_t size);

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
};

}  // namespace ax::kde
