#include "platform/linux/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/linux/clipboard_owner.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace ax::atspi {
namespace {

constexpr const char* kPlainTextMime = "text/plain;charset=utf-8";
// How long an owner may pause while sending one type.
constexpr std::chrono::milliseconds kTransferBound{300};

}  // namespace

std::string typeForMimeType(const std::string& mimeType) {
  return mimeType == kPlainTextMime ? kPlainTextType : mimeType;
}

std::string mimeTypeForType(const std::string& type) {
  return type == kPlainTextType ? kPlainTextMime : type;
}

// An offer of another client's data: its MIME types in the order offered.
struct WaylandClipboard::Offer {
  zwlr_data_control_offer_v1* proxy = nullptr;
  std::vector<std::string> mimeTypes;

  static void onOffer(void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
    auto* offer = static_cast<Offer*>(data);
    for (const std::string& known : offer->mimeTypes) {
      if (known == mimeType) return;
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

std::vector<std::string> WaylandClipboard::itemTypes(std::size_t item) {
  std::vector<std::string> types;
  if (item != 0 || !update() || !selection_) return types;
  for (const std::string& mimeType : selection_->mimeTypes) {
    std::string type = typeForMimeType(mimeType);
    bool seen = false;
    for (const std::string& known : types) seen = seen || known == type;
    if (!seen) types.push_back(std::move(type));
  }
  return types;
}

std::optional<std::string> WaylandClipboard::receive(const std::string& mimeType) {
  if (!selection_) return std::nullopt;
  bool offered = false;
  for (const std::string& known : selection_->mimeTypes) offered = offered || known == mimeType;
  if (!offered) return std::nullopt;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  zwlr_data_control_offer_v1_receive(selection_->proxy, mimeType.c_str(), ends[1]);
  wl_display_flush(display_->display());
  close(ends[1]);
  std::string data;
  char chunk[65536];
  for (;;) {
    pollfd fd{ends[0], POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(kTransferBound.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) break;
    ssize_t n = read(ends[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      close(ends[0]);
      return data;
    }
    if (n < 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  return std::nullopt;
}

std::optional<std::string> WaylandClipboard::dataForType(std::size_t item,
                                                         const std::string& type) {
  if (item != 0 || !update()) return std::nullopt;
  return receive(mimeTypeForType(type));
}

std::optional<std::string> WaylandClipboard::stringForType(const std::string& type) {
  return dataForType(0, type);
}

void WaylandClipboard::clearContents() {
  if (!connect()) return;
  zwlr_data_control_device_v1_set_selection(device_, nullptr);
  display_->roundtrip();
}

bool WaylandClipboard::writeItems(const std::vector<PasteboardItem>& items) {
  if (!connect()) return false;
  // The selection holds one item: the first item's types win over later ones.
  OwnerItems types;
  for (const PasteboardItem& item : items) {
    for (const auto& [type, data] : item.types) {
      std::string mimeType = mimeTypeForType(type);
      bool seen = false;
      for (const auto& known : types) seen = seen || known.first == mimeType;
      if (!seen) types.emplace_back(std::move(mimeType), data);
    }
  }
  if (types.empty()) return false;
  OwnerTarget target;
  target.transport = OwnerTransport::wayland;
  return startClipboardOwner(target, types);
}

}  // namespace ax::atspi
