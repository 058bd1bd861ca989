#include "platform/linux/gnome/keyboard.h"

namespace ax::atspi {
namespace {

// The time one keystroke's calls may take in all: a session opened in a few
// milliseconds and one call per key; mutter that takes longer is not waited
// for, and the keystroke ends.
constexpr std::chrono::milliseconds kKeystrokeBound{1500};

}  // namespace

std::optional<KeyEvent> GnomeKeyboard::createKeyEvent(int, std::uint16_t keyCode, bool down) {
  if (!service_.offered() || !keySymFor(keyCode)) return std::nullopt;
  return KeyEvent{keyCode, down, 0};
}

void GnomeKeyboard::post(const KeyEvent& event, int) {
  if (!service_.offered()) return;
  const Instant deadline = Clock::now() + kKeystrokeBound;
  std::vector<KeyStroke> strokes = keys_.translate(event);
  if (strokes.empty()) return;
  if (!session_) {
    session_ = std::make_unique<RemoteDesktopSession>(service_.bus());
    if (!session_->start(deadline)) {
      session_.reset();
      held_.clear();
      return;
    }
  }
  for (const KeyStroke& stroke : strokes) {
    // A release of a key this session never pressed would reach the focus
    // as a stray event: it is left out.
    if (!stroke.down && held_.count(stroke.sym) == 0) continue;
    if (!session_->keysym(static_cast<std::uint32_t>(stroke.sym), stroke.down, deadline)) {
      endKeystroke(deadline);
      return;
    }
    if (stroke.down) {
      held_.insert(stroke.sym);
    } else {
      held_.erase(stroke.sym);
    }
  }
  if (held_.empty()) endKeystroke(deadline);
}

void GnomeKeyboard::endKeystroke(Instant deadline) {
  if (session_) {
    // Keys left pressed would stay pressed on the seat after the session.
    for (auto sym = held_.rbegin(); sym != held_.rend(); ++sym) {
      session_->keysym(static_cast<std::uint32_t>(*sym), false, deadline);
    }
    session_->stop();
    session_.reset();
  }
  held_.clear();
}

}  // namespace ax::atspi
