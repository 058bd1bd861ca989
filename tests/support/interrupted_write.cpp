#include "support/interrupted_write.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

std::atomic<int> signalsHandled{0};

void countSignal(int) { signalsHandled.fetch_add(1); }

// Whether thread `tid` of this process sleeps in the kernel.
bool sleeping(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// Polls `done` every millisecond for up to five seconds.
template <typename Done>
bool waitFor(Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

InterruptedWrite writeThroughASignal(const std::function<bool(int, std::string_view)>& writeAll,
                                     std::string_view bytes, bool nonBlocking) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::size_t filled = 0;
  char chunk[4096] = {};
  for (ssize_t n; (n = write(fds[1], chunk, sizeof chunk)) > 0;)
    filled += static_cast<std::size_t>(n);
  if (!nonBlocking) fcntl(fds[1], F_SETFL, 0);

  struct sigaction handler {};
  handler.sa_handler = countSignal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;  // no SA_RESTART
  struct sigaction previous {};
  sigaction(SIGUSR1, &handler, &previous);
  signalsHandled = 0;

  InterruptedWrite result;
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    tid = static_cast<long>(syscall(SYS_gettid));
    result.returned = writeAll(fds[1], bytes);
    done = true;
  });
  if (waitFor([&] { return tid != 0 && sleeping(tid); }) && !done) {
    pthread_kill(writer.native_handle(), SIGUSR1);
    result.interrupted = waitFor([] { return signalsHandled > 0; }) && !done;
  }
  // Drained until the writer has ended and nothing more comes.
  std::string all;
  for (;;) {
    pollfd readable{fds[0], POLLIN, 0};
    if (poll(&readable, 1, 100) == 1) {
      char buffer[65536];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    } else if (done) {
      break;
    }
  }
  writer.join();
  sigaction(SIGUSR1, &previous, nullptr);
  close(fds[0]);
  close(fds[1]);
  if (all.size() >= filled) result.arrived = all.substr(filled);
  return result;
}

}  // namespace testsupport
