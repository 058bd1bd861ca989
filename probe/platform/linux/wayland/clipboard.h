// The general pasteboard as the seat's selection on Wayland, through the
// wlroots data-control protocol: one item whose types are the selection's
// MIME types ("text/plain;charset=utf-8" is the plain-text type), a change
// count that grows with every selection the compositor announces, reads
// through a pipe per type, and writes served by the clipboard owner
// (clipboard_owner/launcher.h, focuscope-clipboard-owner --wayland). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "common/wayland_display.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace ax::wayland {

class WaylandClipboard final : public Pasteboard {
 public:
  // `display` may be null (no compositor); without it, or without the
  // protocol, the pasteboard is empty, never changes and refuses writes.
  explicit WaylandClipboard(common::WaylandDisplay* display) : display_(display) {}
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;
  ~WaylandClipboard() override;

  std::int64_t changeCount() override;
  std::size_t itemCount() override;
  std::optional<std::vector<std::string>> itemTypes(std::size_t item,
                                                    const PasteboardReadBound& bound) override;
  std::optional<std::string> dataForType(std::size_t item, const std::string& type,
                                         const PasteboardReadBound& bound) override;
  std::optional<std::string> stringForType(const std::string& type,
                                           const PasteboardReadBound& bound) override;
  void clearContents() override;
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  bool canRestore() override;

 private:
  struct Offer;
  bool connect();
  // Handles what the compositor has sent up to now.
  bool update();
  // The selection's data of a MIME type; absent when the owner refuses,
  // stops sending for longer than the transfer bound, has not finished by the
  // bound's deadline, or sends more than its bytes.
  std::optional<std::string> receive(const std::string& mimeType, const PasteboardReadBound& bound);

  static void onDataOffer(void* data, zwlr_data_control_device_v1* device,
                          zwlr_data_control_offer_v1* offer);
  static void onSelection(void* data, zwlr_data_control_device_v1* device,
                          zwlr_data_control_offer_v1* offer);
  static void onFinished(void* data, zwlr_data_control_device_v1* device);
  static void onPrimarySelection(void* data, zwlr_data_control_device_v1* device,
                                 zwlr_data_control_offer_v1* offer);

  common::WaylandDisplay* display_;
  bool tried_ = false;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  // The selection now, null when it is empty.
  Offer* selection_ = nullptr;
  std::int64_t changes_ = 0;
};

}  // namespace ax::wayland
