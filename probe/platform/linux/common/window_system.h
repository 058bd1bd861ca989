// What the Linux desktop asks of the window system of the session, X11 or
// Wayland: the front application, the clipboard and keyboard events. The
// accessibility tree itself comes from AT-SPI on both. Main thread only.
#pragma once

#include <memory>
#include <cstdint>
#include <optional>
#include <string>

#include "ax/desktop.h"

namespace ax::common {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The front application now (asks afresh on every call).
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  // The title of the front window when it belongs to process `pid` (0: the
  // front application frontmostApplication reported without a process), for
  // an application that is not on the AT-SPI desktop; absent when the
  // window system shows no such window.
  virtual std::optional<std::string> frontWindowTitle(std::int32_t pid) = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual Keyboard& keyboard() = 0;
};

}  // namespace ax::common
