#include "engine/pocketsphinx/model_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/pocketsphinx/decoder.h"

extern char** environ;

namespace speech::ps {
namespace {

// The first argument of a checking run; no user passes it.
constexpr const char* kCheckArgument = "--model-load-check";
constexpr const char* kLanguageModel = "-lm";
constexpr const char* kGrammar = "-jsgf";

// Starts the checking run with standard input and output on /dev/null, no
// other descriptor, default signal handling and no signal blocked.
pid_t startCheck(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  const char* null = "/dev/null";
  const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, null, O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, null, O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
            posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
            posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setflags(&attributes, flags) == 0;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const char* self = "/proc/self/exe";
  if (ok && posix_spawn(&child, self, &actions, &attributes, argv.data(), environ) != 0) child = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

}  // namespace

bool modelLoadsInChildProcess(const Model& model) {
  const bool lm = model.languageModel.has_value();
  const pid_t child = startCheck({"orvane-speech", kCheckArgument, std::to_string(getpid()),
                                  model.acousticModel.string(), model.dictionary.string(),
                                  lm ? kLanguageModel : kGrammar,
                                  (lm ? *model.languageModel : *model.grammar).string()});
  if (child < 0) return true;
  // A check that hangs (a library waiting on something that never comes)
  // must not hold the service: past a bound it is ended and the load tried
  // in this process, as without the check.
  constexpr auto kPatience = std::chrono::seconds(20);
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= giveUp) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<int> runModelCheckIfAsked(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kCheckArgument) != 0) return std::nullopt;
  // The check ends with the thread that waits for it; a parent already gone
  // before this line leaves this process another parent.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 7 || std::to_string(getppid()) != argv[2]) return 2;
  const bool lm = std::strcmp(argv[5], kLanguageModel) == 0;
  if (!lm && std::strcmp(argv[5], kGrammar) != 0) return 2;
  Model model;
  model.acousticModel = argv[3];
  model.dictionary = argv[4];
  (lm ? model.languageModel : model.grammar) = argv[6];
  // The library ends the process with exit() on a damaged model: leave at
  // once, before any other exit handler (a sanitizer's leak check among
  // them) runs.
  std::atexit([] { _exit(1); });
  silenceLibraryLogging();
  int status = 0;
  try {
    Decoder decoder(model);
  } catch (...) {
    status = 3;
  }
  return status;
}

}  // namespace speech::ps
