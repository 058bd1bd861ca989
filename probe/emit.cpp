#include "emit.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "text/unicode.h"
#include "write_all.h"

namespace focuscope {
namespace {

// Claimed by whichever ending begins to write first.
std::atomic_flag endingClaimed = ATOMIC_FLAG_INIT;
// Set once endingClaimed is: atomic_flag cannot be read without setting it.
std::atomic<bool> endingState{false};
// PendingRestore guards alive; an ending waits for none to be left.
std::atomic<int> pendingRestores{0};

void waitForPendingRestores() {
  auto giveUp = std::chrono::steady_clock::now() + kRestoreGrace;
  while (pendingRestores.load(std::memory_order_acquire) > 0 &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

[[noreturn]] void waitForOtherEnding() {
  for (;;) pause();
}

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

void ResultMap::set(std::string_view key, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

const std::string* ResultMap::get(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

std::string jsonLine(const JsonObject& object) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : object) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, text::validUtf8(key));
    out.push_back(':');
    if (const std::string* s = std::get_if<std::string>(&value)) {
      appendJsonString(out, text::validUtf8(*s));
    } else {
      out += std::get<bool>(value) ? "true" : "false";
    }
  }
  out += "}\n";
  return out;
}

std::string resultLine(const ResultMap& result) {
  JsonObject object;
  for (const auto& [key, value] : result.entries()) {
    if (!value.empty()) object.emplace_back(key, value);
  }
  return jsonLine(object);
}

void endProcess(std::string_view stderrLine, std::string_view stdoutLine, int status) {
  if (endingClaimed.test_and_set()) waitForOtherEnding();
  endingState.store(true, std::memory_order_release);
  if (!stderrLine.empty()) writeAll(STDERR_FILENO, stderrLine);
  if (!stdoutLine.empty()) writeAll(STDOUT_FILENO, stdoutLine);
  // The user's clipboard outlives us: a restore under way on the main thread
  // is let finish before the process goes.
  waitForPendingRestores();
  _exit(status);
}

bool endingBegun() { return endingState.load(std::memory_order_acquire); }

PendingRestore::PendingRestore() { pendingRestores.fetch_add(1, std::memory_order_acq_rel); }
PendingRestore::~PendingRestore() { pendingRestores.fetch_sub(1, std::memory_order_acq_rel); }

void endBySignal(int signal) {
  (void)endingClaimed.test_and_set();
  endingState.store(true, std::memory_order_release);
  waitForPendingRestores();
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // Not reached: the default action of these signals ends the process.
  _exit(128 + signal);
}

void hardTimeoutHandler() { endProcess("[focuscope] hard timeout\n", kEmptyObjectLine); }

void armHardTimeout(std::chrono::nanoseconds delay) {
  auto due = std::chrono::steady_clock::now() + delay;
  std::thread([due] {
    std::this_thread::sleep_until(due);
    hardTimeoutHandler();
  }).detach();
}

}  // namespace focuscope
