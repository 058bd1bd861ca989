#include "atspi/terminal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "atspi/application.h"
#include "atspi/roles.h"
#include "ax/attributes.h"

namespace ax::atspi {
namespace {

// Common terminal emulators by their application ids and window classes,
// in lower case.
constexpr std::array<std::string_view, 48> kTerminals = {
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.terminal",
    "kgx",
    "org.gnome.console",
    "ptyxis",
    "org.gnome.ptyxis",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "org.kde.yakuake",
    "xfce4-terminal",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "guake",
    "tilda",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "terminology",
    "sakura",
    "kitty",
    "alacritty",
    "org.alacritty.alacritty",
    "foot",
    "footclient",
    "wezterm",
    "wezterm-gui",
    "org.wezfurlong.wezterm",
    "st",
    "st-256color",
    "cool-retro-term",
    "deepin-terminal",
    "io.elementary.terminal",
    "com.raggesilver.blackbox",
    "contour",
    "org.contourterminal.contour",
    "rio",
    "ghostty",
    "com.mitchellh.ghostty",
    "xterm",
    "uxterm",
    "urxvt",
    "rxvt",
    "urxvt-unicode",
    "rxvt-unicode",
    "aterm",
};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool namesTerminal(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string lower = lowerAscii(name);
    for (std::string_view terminal : kTerminals) {
      if (terminal == lower) return true;
    }
  }
  return false;
}

bool focusedElementIsTerminal(Session& session, std::int32_t pid) {
  Session own;
  std::optional<Element> focused = focusedElementOf(session, own, pid);
  if (!focused) return false;
  Reply role = focused->copy(attr::kRole);
  static const std::string terminalRole = present(ATSPI_ROLE_TERMINAL, ObjectTraits{}).role;
  return role.error == kSuccess && role.value && role.value->text() &&
         *role.value->text() == terminalRole;
}

common::ShortcutStyle shortcutStyle(Session& session, const FrontWindow& front) {
  if (namesTerminal(front.names) || focusedElementIsTerminal(session, front.pid)) {
    return common::ShortcutStyle::kTerminal;
  }
  return common::ShortcutStyle::kOrdinary;
}

}  // namespace ax::atspi
