#include "gnome/keyboard.h"

namespace ax::gnome {
namespace {

// The time one shortcut's calls may take in all: a session opened in a few
// milliseconds and one call per key; mutter that takes longer is not waited
// for, and the shortcut ends.
constexpr std::chrono::milliseconds kKeystrokeBound{1500};

}  // namespace

bool GnomeKeyboard::ready() { return service_.offered(); }

bool GnomeKeyboard::sendStep(const std::vector<common::KeyStroke>& presses) {
  if (!session_) {
    deadline_ = Clock::now() + kKeystrokeBound;
    session_ = std::make_unique<RemoteDesktopSession>(service_.bus());
    if (!session_->start(deadline_)) {
      session_.reset();
      return false;
    }
  }
  for (const common::KeyStroke& stroke : presses) {
    if (!session_->keysym(static_cast<std::uint32_t>(stroke.sym), stroke.down, deadline_)) {
      return false;
    }
    if (stroke.down) {
      held_.insert(stroke.sym);
    } else {
      held_.erase(stroke.sym);
    }
  }
  return true;
}

void GnomeKeyboard::endShortcut() {
  if (session_) {
    // Keys left pressed would stay pressed on the seat after the session.
    for (auto sym = held_.rbegin(); sym != held_.rend(); ++sym) {
      session_->keysym(static_cast<std::uint32_t>(*sym), false, deadline_);
    }
    session_->stop();
    session_.reset();
  }
  held_.clear();
}

}  // namespace ax::gnome
