// orvane-speech: JSON-lines requests on standard input, replies on standard
// output, nothing on standard error. Exit status 0 at the end of input, 2 at
// once when a request line breaks the protocol, 70 (with one line on standard
// error, before any output) when the engine's setup is broken. The process
// ends here only.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "output.h"
#include "read_loop.h"
#include "service.h"
#include "write_all.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ends the process without running destructors (command threads may still be
// waiting on the engine), after the last reply under way is fully written,
// or at `deadline` when its write still waits for the parent.
[[noreturn]] void endProcess(speech::Output& output, int status, Clock::time_point deadline) {
  output.close(deadline);
  _exit(status);
}

// The deadline of an ending that starts now.
Clock::time_point fromNow() { return Clock::now() + speech::kShutdownWait; }

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = speech::runEngineHelperIfAsked(argc, argv)) _exit(*status);
  // A parent that closed its end of standard output makes writes fail
  // instead of killing the process; Output then drops the replies.
  std::signal(SIGPIPE, SIG_IGN);
  speech::Output output(STDOUT_FILENO);
  std::shared_ptr<speech::Engine> engine;
  try {
    engine = speech::makeEngine();
  } catch (const speech::EngineSetupError& e) {
    std::string line = std::string(e.what()) + "\n";
    speech::writeAll(STDERR_FILENO, line);
    endProcess(output, 70, fromNow());
  }

  if (engine->operatingSystemVersion().major < 26) {
    // No call into the framework on an older system: every request, "cancel"
    // included, gets the status of a system without it.
    speech::ReadEnd end = speech::readRequests(STDIN_FILENO, [&](speech::Request&& request) {
      output.send({request.id, speech::Status{}, std::nullopt, std::nullopt});
    });
    endProcess(output, end == speech::ReadEnd::violation ? 2 : 0, fromNow());
  }

  speech::SpeechService service(*engine, output);
  speech::ReadEnd end = speech::readRequests(
      STDIN_FILENO, [&](speech::Request&& request) { service.receive(std::move(request)); });
  if (end == speech::ReadEnd::violation) endProcess(output, 2, fromNow());
  // One deadline for the whole shutdown and the last write.
  const Clock::time_point deadline = fromNow();
  service.shutdown(deadline);
  endProcess(output, 0, deadline);
}
