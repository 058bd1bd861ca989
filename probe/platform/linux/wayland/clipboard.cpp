#include "wayland/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "clipboard_owner/flatten_items.h"
#include "clipboard_owner/launcher.h"
#include "common/mime_types.h"
#include "common/selection_targets.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace ax::wayland {
namespace {

// How long an owner may pause while sending one type.
constexpr std::chrono::milliseconds kTransferBound{300};
// The most bytes one read takes in, whatever the caller allows: as on X11.
constexpr std::size_t kTransferCap = std::size_t{64} << 20;
// The most MIME types an offer keeps; an offer of more is one whose types
// cannot be listed (a source may offer without end).
constexpr std::size_t kMaxOfferedTypes = 1024;

}  // namespace

// An offer of another client's data: its MIME types in the order offered.
struct WaylandClipboard::Offer {
  zwlr_data_control_offer_v1* proxy = nullptr;
  std::vector<std::string> mimeTypes;
  // More types were offered than are kept.
  bool overflow = false;

  static void onOffer(void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
    auto* offer = static_cast<Offer*>(data);
    if (offer->overflow) return;
    for (const std::string& known : offer->mimeTypes) {
      if (known == mimeType) return;
    }
    if (offer->mimeTypes.size() >= kMaxOfferedTypes) {
      offer->overflow = true;
      return;
    }
    offer->mimeTypes.emplace_back(mimeType);
  }
  static void destroy(zwlr_data_control_offer_v1* proxy) {
    if (!proxy) return;
    delete static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(proxy));
    zwlr_data_control_offer_v1_destroy(proxy);
  }
};

WaylandClipboard::~WaylandClipboard() {
  if (selection_) Offer::destroy(selection_->proxy);
  if (device_) zwlr_data_control_device_v1_destroy(device_);
  if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
}

void WaylandClipboard::onDataOffer(void*, zwlr_data_control_device_v1*,
                                   zwlr_data_control_offer_v1* proxy) {
  static const zwlr_data_control_offer_v1_listener events = {Offer::onOffer};
  auto* offer = new Offer{proxy, {}};
  zwlr_data_control_offer_v1_add_listener(proxy, &events, offer);
}

void WaylandClipboard::onSelection(void* data, zwlr_data_control_device_v1*,
                                   zwlr_data_control_offer_v1* proxy) {
  auto* self = static_cast<WaylandClipboard*>(data);
  if (self->selection_) Offer::destroy(self->selection_->proxy);
  self->selection_ =
      proxy ? static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(proxy)) : nullptr;
  ++self->changes_;
}

void WaylandClipboard::onFinished(void* data, zwlr_data_control_device_v1*) {
  auto* self = static_cast<WaylandClipboard*>(data);
  if (self->selection_) Offer::destroy(self->selection_->proxy);
  self->selection_ = nullptr;
  zwlr_data_control_device_v1_destroy(self->device_);
  self->device_ = nullptr;
}

void WaylandClipboard::onPrimarySelection(void*, zwlr_data_control_device_v1*,
                                          zwlr_data_control_offer_v1* proxy) {
  // Only the clipboard is the pasteboard.
  Offer::destroy(proxy);
}

bool WaylandClipboard::connect() {
  if (!tried_) {
    tried_ = true;
    if (!display_ || !display_->seat()) return false;
    manager_ = static_cast<zwlr_data_control_manager_v1*>(
        display_->bind(zwlr_data_control_manager_v1_interface, 2));
    if (!manager_) return false;
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, display_->seat());
    static const zwlr_data_control_device_v1_listener events = {onDataOffer, onSelection,
                                                                onFinished, onPrimarySelection};
    zwlr_data_control_device_v1_add_listener(device_, &events, this);
    // The compositor announces the selection there is right after the bind.
    display_->roundtrip();
  }
  return device_ != nullptr;
}

bool WaylandClipboard::update() { return connect() && display_->roundtrip() && device_; }

std::int64_t WaylandClipboard::changeCount() {
  update();
  return changes_;
}

std::size_t WaylandClipboard::itemCount() {
  if (!update()) return 0;
  return selection_ ? 1 : 0;
}

std::optional<std::vector<std::string>> WaylandClipboard::itemTypes(
    std::size_t item, const PasteboardReadBound& bound) {
  std::vector<std::string> types;
  if (item != 0 || !update() || !selection_) return types;
  if (selection_->overflow) return std::nullopt;
  for (const std::string& mimeType : selection_->mimeTypes) {
    // An X owner's meta targets, passed on by Xwayland, are no content.
    if (common::isSelectionMetaTarget(mimeType)) continue;
    std::string type = common::typeForMimeType(mimeType);
    bool seen = false;
    for (const std::string& known : types) seen = seen || known == type;
    if (!seen) types.push_back(std::move(type));
    if (types.size() > bound.maxTypes) return std::nullopt;
  }
  return types;
}

std::optional<std::string> WaylandClipboard::receive(const std::string& mimeType,
                                                     const PasteboardReadBound& bound) {
  if (!selection_) return std::nullopt;
  bool offered = false;
  for (const std::string& known : selection_->mimeTypes) offered = offered || known == mimeType;
  if (!offered) return std::nullopt;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  zwlr_data_control_offer_v1_receive(selection_->proxy, mimeType.c_str(), ends[1]);
  wl_display_flush(display_->display());
  close(ends[1]);
  const std::size_t cap = std::min(kTransferCap, bound.maxBytes);
  std::string data;
  char chunk[65536];
  for (;;) {
    // A pause of the owner and the whole read are both bounded: a source
    // that never ends its data costs at most the time and bytes allowed.
    auto now = std::chrono::steady_clock::now();
    if (now >= bound.deadline) break;
    auto wait = std::min<std::chrono::steady_clock::duration>(kTransferBound, bound.deadline - now);
    auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    pollfd fd{ends[0], POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(waitMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) break;
    ssize_t n = read(ends[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      close(ends[0]);
      return data;
    }
    if (n < 0 || static_cast<std::size_t>(n) > cap - data.size()) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  return std::nullopt;
}

std::optional<std::string> WaylandClipboard::dataForType(std::size_t item, const std::string& type,
                                                         const PasteboardReadBound& bound) {
  if (item != 0 || !update()) return std::nullopt;
  return receive(common::mimeTypeForType(type), bound);
}

std::optional<std::string> WaylandClipboard::stringForType(const std::string& type,
                                                           const PasteboardReadBound& bound) {
  return dataForType(0, type, bound);
}

bool WaylandClipboard::canRestore() {
  return connect() && clipboard_owner::clipboardOwnerAvailable();
}

void WaylandClipboard::clearContents() {
  if (!connect()) return;
  zwlr_data_control_device_v1_set_selection(device_, nullptr);
  display_->roundtrip();
}

bool WaylandClipboard::writeItems(const std::vector<PasteboardItem>& items) {
  if (!connect()) return false;
  clipboard_owner::OwnerItems types = clipboard_owner::flattenItems(items, common::mimeTypeForType);
  if (types.empty()) return false;
  clipboard_owner::OwnerTarget target;
  target.transport = clipboard_owner::OwnerTransport::wayland;
  return clipboard_owner::startClipboardOwner(target, types);
}

}  // namespace ax::wayland
