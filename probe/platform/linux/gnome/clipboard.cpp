#include "gnome/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/mime_types.h"
#include "common/selection_targets.h"
#include "gnome/restorable.h"

namespace ax::gnome {
namespace {

// A type no reader asks for: owning a selection of it alone is how the
// session empties the clipboard (mutter keeps nothing of it after the
// session).
constexpr const char* kClearedMime = "application/x-focuscope-cleared";
// How long an owner may pause while sending one type, and mutter while
// taking the restored text.
constexpr std::chrono::milliseconds kTransferBound{300};
// The most bytes one read takes in, whatever the caller allows: as on the
// other pasteboards.
constexpr std::size_t kTransferCap = std::size_t{64} << 20;
// The bound of the calls that come without a caller's deadline.
constexpr std::chrono::milliseconds kCallBound{1000};
// The time the restored text may take to reach mutter.
constexpr std::chrono::milliseconds kHandOverBound{1500};

// Reads `fd` to its end; absent when the writer pauses longer than the
// transfer bound, the deadline passes or more than `cap` bytes come.
std::optional<std::string> readAll(int fd, Instant deadline, std::size_t cap) {
  std::string data;
  char chunk[65536];
  for (;;) {
    const Instant now = Clock::now();
    if (now >= deadline) return std::nullopt;
    auto wait = std::min<Clock::duration>(kTransferBound, deadline - now);
    pollfd watched{fd, POLLIN, 0};
    int ready = poll(&watched, 1,
                     static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return std::nullopt;
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return data;
    if (n < 0 || static_cast<std::size_t>(n) > cap - data.size()) return std::nullopt;
    data.append(chunk, static_cast<std::size_t>(n));
  }
}

// Writes all of `data` to `fd`; false when the reader stops taking it for
// longer than the transfer bound or the deadline passes.
bool writeAll(int fd, const std::string& data, Instant deadline) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t written = 0;
  while (written < data.size()) {
    const Instant now = Clock::now();
    if (now >= deadline) return false;
    auto wait = std::min<Clock::duration>(kTransferBound, deadline - now);
    pollfd watched{fd, POLLOUT, 0};
    int ready = poll(&watched, 1,
                     static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1) return false;
    ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool GnomeClipboard::connect() {
  if (!tried_) {
    tried_ = true;
    if (!service_.offered()) return false;
    const Instant deadline = Clock::now() + kCallBound;
    session_ = std::make_unique<RemoteDesktopSession>(service_.bus());
    // mutter announces the selection there is right after EnableClipboard.
    if (!session_->start(deadline) ||
        !session_->enableClipboard(
            deadline,
            [this](std::vector<std::string> types, bool own) {
              onOwnerChanged(std::move(types), own);
            },
            [this](const std::string& type, std::uint32_t serial) { onTransfer(type, serial); }) ||
        !session_->sync(deadline)) {
      session_.reset();
    }
  }
  return session_ && session_->open();
}

bool GnomeClipboard::update() { return connect() && session_->sync(Clock::now() + kCallBound); }

void GnomeClipboard::onOwnerChanged(std::vector<std::string> mimeTypes, bool) {
  mimeTypes_ = std::move(mimeTypes);
  ++changes_;
  listed_.reset();
  read_.clear();
}

void GnomeClipboard::onTransfer(const std::string& mimeType, std::uint32_t serial) {
  const Instant deadline = Clock::now() + kHandOverBound;
  if (!serving_ || mimeType != common::kPlainTextMime) {
    session_->selectionWriteDone(serial, false, deadline);
    return;
  }
  std::optional<int> fd = session_->selectionWrite(serial, deadline);
  bool written = fd && writeAll(*fd, *serving_, deadline);
  if (fd) close(*fd);
  session_->selectionWriteDone(serial, written, deadline);
  served_ = served_ || written;
}

std::int64_t GnomeClipboard::changeCount() {
  update();
  return changes_;
}

std::size_t GnomeClipboard::itemCount() {
  if (!update()) return 0;
  return mimeTypes_.empty() ? 0 : 1;
}

std::optional<std::vector<std::string>> GnomeClipboard::itemTypes(
    std::size_t item, const PasteboardReadBound& bound) {
  std::vector<std::string> types;
  if (item != 0 || !update()) return types;
  for (const std::string& mimeType : mimeTypes_) {
    // mutter lists an Xwayland owner's TARGETS among its MIME types: the
    // list of its targets, no content.
    if (common::isSelectionMetaTarget(mimeType)) continue;
    std::string type = common::typeForMimeType(mimeType);
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    if (types.size() > bound.maxTypes) return std::nullopt;
  }
  listed_ = types;
  return types;
}

std::optional<std::string> GnomeClipboard::dataForType(std::size_t item, const std::string& type,
                                                       const PasteboardReadBound& bound) {
  if (item != 0 || !update()) return std::nullopt;
  const std::string mimeType = common::mimeTypeForType(type);
  // mutter hands out an empty descriptor for a type that is not offered.
  if (std::find(mimeTypes_.begin(), mimeTypes_.end(), mimeType) == mimeTypes_.end()) {
    return std::nullopt;
  }
  std::optional<int> fd = session_->selectionRead(mimeType, bound.deadline);
  if (!fd) return std::nullopt;
  std::optional<std::string> data =
      readAll(*fd, bound.deadline, std::min(kTransferCap, bound.maxBytes));
  close(*fd);
  if (data) read_[type] = *data;
  return data;
}

std::optional<std::string> GnomeClipboard::stringForType(const std::string& type,
                                                         const PasteboardReadBound& bound) {
  return dataForType(0, type, bound);
}

bool GnomeClipboard::canRestore() {
  if (!connect() || !listed_) return false;
  PasteboardItem item;
  for (const std::string& type : *listed_) {
    auto data = read_.find(type);
    if (data == read_.end()) return false;
    item.types.emplace_back(type, data->second);
  }
  return restorableText({item}).has_value();
}

void GnomeClipboard::clearContents() {
  if (!connect()) return;
  serving_.reset();
  session_->setSelection({kClearedMime}, Clock::now() + kCallBound);
  session_->sync(Clock::now() + kCallBound);
}

bool GnomeClipboard::writeItems(const std::vector<PasteboardItem>& items) {
  std::optional<std::string> text = restorableText(items);
  if (!text || !connect()) return false;
  serving_ = std::move(*text);
  served_ = false;
  const Instant deadline = Clock::now() + kHandOverBound;
  // mutter asks for the text as soon as the session owns the selection, and
  // keeps it: once it has it, the session can go.
  if (session_->setSelection({common::kPlainTextMime}, deadline)) {
    session_->waitFor([this] { return served_; }, deadline);
  }
  const bool handedOver = served_;
  // mutter keeps the text once it has read the pipe to its end, on its main
  // loop: one more round trip lets it get there before the session goes.
  if (handedOver) session_->sync(deadline);
  session_->stop();
  session_.reset();
  serving_.reset();
  // A later use opens a session of its own.
  tried_ = false;
  return handedOver;
}

}  // namespace ax::gnome
