#include "common/xkb.h"

#include <dlfcn.h>

namespace ax::common::xkb {
namespace {

// The library, opened once and kept open (its keymaps live as long); null
// when it cannot be opened.
void* library() {
  static void* handle = dlopen("libxkbcommon.so.0", RTLD_LAZY | RTLD_LOCAL);
  return handle;
}

// The library's function `name`, of the type of its declaration in
// xkbcommon's header; null without the library.
template <typename Function>
Function* find(const char* name) {
  void* handle = library();
  return handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

}  // namespace

xkb_context* contextNew(xkb_context_flags flags) {
  static auto* call = find<decltype(xkb_context_new)>("xkb_context_new");
  return call ? call(flags) : nullptr;
}

void contextUnref(xkb_context* context) {
  static auto* call = find<decltype(xkb_context_unref)>("xkb_context_unref");
  if (call) call(context);
}

xkb_keymap* keymapNewFromNames(xkb_context* context, const xkb_rule_names* names,
                               xkb_keymap_compile_flags flags) {
  static auto* call = find<decltype(xkb_keymap_new_from_names)>("xkb_keymap_new_from_names");
  return call ? call(context, names, flags) : nullptr;
}

xkb_keymap* keymapNewFromString(xkb_context* context, const char* text, xkb_keymap_format format,
                                xkb_keymap_compile_flags flags) {
  static auto* call = find<decltype(xkb_keymap_new_from_string)>("xkb_keymap_new_from_string");
  return call ? call(context, text, format, flags) : nullptr;
}

void keymapUnref(xkb_keymap* keymap) {
  static auto* call = find<decltype(xkb_keymap_unref)>("xkb_keymap_unref");
  if (call) call(keymap);
}

char* keymapGetAsString(xkb_keymap* keymap, xkb_keymap_format format) {
  static auto* call = find<decltype(xkb_keymap_get_as_string)>("xkb_keymap_get_as_string");
  return call ? call(keymap, format) : nullptr;
}

xkb_mod_index_t keymapModGetIndex(xkb_keymap* keymap, const char* name) {
  static auto* call = find<decltype(xkb_keymap_mod_get_index)>("xkb_keymap_mod_get_index");
  return call ? call(keymap, name) : XKB_MOD_INVALID;
}

xkb_keycode_t keymapMinKeycode(xkb_keymap* keymap) {
  static auto* call = find<decltype(xkb_keymap_min_keycode)>("xkb_keymap_min_keycode");
  return call ? call(keymap) : XKB_KEYCODE_INVALID;
}

xkb_keycode_t keymapMaxKeycode(xkb_keymap* keymap) {
  static auto* call = find<decltype(xkb_keymap_max_keycode)>("xkb_keymap_max_keycode");
  return call ? call(keymap) : 0;
}

int keymapKeyGetSymsByLevel(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                            xkb_level_index_t level, const xkb_keysym_t** syms) {
  static auto* call =
      find<decltype(xkb_keymap_key_get_syms_by_level)>("xkb_keymap_key_get_syms_by_level");
  return call ? call(keymap, key, layout, level, syms) : 0;
}

std::optional<std::uint32_t> evdevCode(xkb_keymap* keymap, xkb_keysym_t sym) {
  // xkbcommon's key codes are the kernel's evdev codes plus 8.
  constexpr xkb_keycode_t kEvdevOffset = 8;
  for (xkb_keycode_t code = keymapMinKeycode(keymap); code <= keymapMaxKeycode(keymap); ++code) {
    const xkb_keysym_t* syms = nullptr;
    int count = keymapKeyGetSymsByLevel(keymap, code, 0, 0, &syms);
    for (int i = 0; i < count; ++i) {
      if (syms[i] == sym && code >= kEvdevOffset) return code - kEvdevOffset;
    }
  }
  return std::nullopt;
}

}  // namespace ax::common::xkb
