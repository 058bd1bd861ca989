// A restore of the clipboard that outlives the probe. Neither X11 nor Wayland
// keeps clipboard content of its own: whoever owns the selection serves it.
// The owner is a small program of its own, focuscope-clipboard-owner, found
// beside the running executable and started by exec (posix_spawn), so that it
// holds none of focuscope's memory, threads or descriptors. It reads the items
// from a memfd, takes the selection, reports that on a pipe, and serves every
// item until another client takes the selection or the display goes away
// (clipboard_owner/main.cpp).
#pragma once

#include <chrono>
#include <string>

#include "clipboard_owner/items.h"

namespace ax::clipboard_owner {

// The display server whose selection the owner takes; each has its server in
// the owner binary (clipboard_owner/servers.h).
enum class OwnerTransport { x11, wayland };

// The owner's file name, next to focuscope's executable.
inline constexpr const char* kClipboardOwnerName = "focuscope-clipboard-owner";

// How long focuscope waits for the owner to report that it owns the selection.
inline constexpr std::chrono::milliseconds kOwnerReadyBound{500};

// Which selection the owner takes.
struct OwnerTarget {
  OwnerTransport transport = OwnerTransport::x11;
  // An X display name or a Wayland socket name; empty: the owner's
  // environment decides.
  std::string display;
  // A server timestamp (X11) after which no other client may have changed the
  // selection for the owner to take it; 0: the owner takes it whenever it is
  // ready.
  unsigned long since = 0;
};

// Whether the owner binary is beside the running executable as a regular
// file this process may execute: without it no restore can outlive focuscope.
bool clipboardOwnerAvailable();

// Starts an owner of `target` serving `items`, and waits until it reports
// that it owns the selection, at most `readyBound`. True when it does; false
// when the owner binary is missing, cannot start, cannot take the selection,
// or has not reported in time (it then goes on and may take the selection
// later, unless another client changed it after `target.since`). Never blocks
// much beyond the bound; the caller's own connections, descriptors and signal
// handling are untouched. Any thread.
bool startClipboardOwner(const OwnerTarget& target, const OwnerItems& items,
                         std::chrono::milliseconds readyBound = kOwnerReadyBound);

}  // namespace ax::clipboard_owner
