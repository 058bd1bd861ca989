#include "signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "emit.h"

namespace focuscope {
namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

}  // namespace

void holdTerminationSignals() {
  sigset_t set = terminationSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) endBySignal(signal);
    }
  }).detach();
}

}  // namespace focuscope
