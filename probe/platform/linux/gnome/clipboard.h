// The general pasteboard on GNOME, through the clipboard of a remote desktop
// session (remote_desktop.h), for sessions whose compositor offers no
// data-control protocol: one item whose types are the selection's MIME types
// (as in wayland/clipboard.h), a change count that grows with every owner
// change mutter announces, reads through the descriptor SelectionRead hands
// out, and a restore handed to mutter, which keeps plain text after the
// session ends (restorable.h). The session opens at the first use and stops
// once the restore is handed over, or when this object goes; GNOME Shell
// shows its screen-sharing indicator meanwhile. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "gnome/remote_desktop.h"

namespace ax::gnome {

class GnomeClipboard final : public Pasteboard {
 public:
  // `service` outlives this. Without mutter's service the pasteboard is
  // empty, never changes and refuses writes.
  explicit GnomeClipboard(RemoteDesktopService& service) : service_(service) {}

  std::int64_t changeCount() override;
  std::size_t itemCount() override;
  std::optional<std::vector<std::string>> itemTypes(std::size_t item,
                                                    const PasteboardReadBound& bound) override;
  // Absent for a type the selection does not offer, when the owner refuses,
  // pauses longer than a transfer may, has not finished by the deadline or
  // sends more than the bound's bytes.
  std::optional<std::string> dataForType(std::size_t item, const std::string& type,
                                         const PasteboardReadBound& bound) override;
  std::optional<std::string> stringForType(const std::string& type,
                                           const PasteboardReadBound& bound) override;
  // Makes the session the owner of a selection without text; once the
  // session stops the clipboard is empty.
  void clearContents() override;
  // Hands the text of `items` to mutter and stops the session; false (and
  // nothing written) when the items are not plain text mutter keeps whole,
  // or mutter did not take the text in time.
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  // True only when the selection read last (its types as listed by
  // itemTypes, each type's data as read by dataForType) is plain text that
  // mutter keeps whole: anything else would be lost once focuscope ends.
  bool canRestore() override;

 private:
  // Opens the session and turns on its clipboard, once.
  bool connect();
  // Handles what mutter announced up to now.
  bool update();
  void onOwnerChanged(std::vector<std::string> mimeTypes, bool sessionIsOwner);
  void onTransfer(const std::string& mimeType, std::uint32_t serial);

  RemoteDesktopService& service_;
  bool tried_ = false;
  std::unique_ptr<RemoteDesktopSession> session_;
  // The selection's MIME types now; empty without a selection.
  std::vector<std::string> mimeTypes_;
  std::int64_t changes_ = 0;
  // Since the last change: the interface types itemTypes listed, and the
  // data read of each.
  std::optional<std::vector<std::string>> listed_;
  std::map<std::string, std::string> read_;
  // The text this session serves while it owns the selection, and whether
  // mutter has taken it.
  std::optional<std::string> serving_;
  bool served_ = false;
};

}  // namespace ax::gnome
