#include "output.h"

#include "write_all.h"

namespace speech {
Output::Output(int fd) : fd_(fd) {}

void Output::send(const Response& response) {
  std::optional<std::string> encoded = encodeResponse(response);
  if (!encoded) return;
  if (encoded->size() > kMaxReplyBytes) {
    // An event may be left out; a final reply may not, or the parent would
    // wait for it for ever.
    if (response.event) return;
    encoded =
        encodeResponse({response.id, std::nullopt, std::nullopt,
                        ErrorResponse{"OUTPUT_TOO_LARGE", "Speech output exceeded the limit."}});
    if (!encoded || encoded->size() > kMaxReplyBytes) return;
  }
  encoded->push_back('\n');
  sendLine(*encoded);
}

void Output::sendLine(std::string_view line) {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !writing_; });
  if (!open_) return;
  writing_ = true;
  lock.unlock();
  const bool written = writeAll(fd_, line);
  lock.lock();
  writing_ = false;
  if (!written) open_ = false;
  idle_.notify_all();
}

bool Output::close(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  open_ = false;  // no write starts from now on
  return idle_.wait_until(lock, deadline, [this] { return !writing_; });
}

}  // namespace speech
