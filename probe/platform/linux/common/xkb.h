// The few calls of xkbcommon the Wayland keyboards make, with its library
// opened on the first of them: keymaps are needed only where keystrokes go
// to a Wayland compositor, and linked, the loader would map and relocate the
// library at every start of every session. Each call does what xkbcommon's
// call of the same name does; without the library no context is made, so
// that no keyboard is ready. Main thread only.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <optional>

namespace ax::common::xkb {

xkb_context* contextNew(xkb_context_flags flags);
void contextUnref(xkb_context* context);
xkb_keymap* keymapNewFromNames(xkb_context* context, const xkb_rule_names* names,
                               xkb_keymap_compile_flags flags);
xkb_keymap* keymapNewFromString(xkb_context* context, const char* text, xkb_keymap_format format,
                                xkb_keymap_compile_flags flags);
void keymapUnref(xkb_keymap* keymap);
char* keymapGetAsString(xkb_keymap* keymap, xkb_keymap_format format);
xkb_mod_index_t keymapModGetIndex(xkb_keymap* keymap, const char* name);
xkb_keycode_t keymapMinKeycode(xkb_keymap* keymap);
xkb_keycode_t keymapMaxKeycode(xkb_keymap* keymap);
int keymapKeyGetSymsByLevel(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                            xkb_level_index_t level, const xkb_keysym_t** syms);

// The evdev code of the key of `keymap` that gives `sym` without modifiers
// in the first layout; absent when no key does.
std::optional<std::uint32_t> evdevCode(xkb_keymap* keymap, xkb_keysym_t sym);

}  // namespace ax::common::xkb
