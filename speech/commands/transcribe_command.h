// The "transcribe" command: checks in a fixed order, then the audio file fed
// to the analyzer on the command's thread while a collector thread gathers
// the results beside it.
#pragma once

#include <stop_token>

#include "commands/command_state.h"
#include "commands/outcome.h"
#include "commands/reservations.h"
#include "commands/status_command.h"
#include "engine/engine.h"
#include "protocol.h"

namespace speech {

class TranscribeCommand {
 public:
  // All must outlive the command.
  TranscribeCommand(Engine& engine, const EngineWording& wording, CommandState& state,
                    StatusCommand& status, Reservations& reservations)
      : engine_(engine),
        wording_(wording),
        state_(state),
        status_(status),
        reservations_(reservations) {}

  // The text of the request's audio file. "MODEL_NOT_READY", "INVALID_AUDIO"
  // or "OUTPUT_TOO_LARGE" for what the command names itself; cancelled when
  // `stop` fires. An engine error propagates, after the analysis has been
  // stopped and the collector joined. Runs on the command's thread.
  Outcome<Transcript> run(const Request& request, std::stop_token stop);

 private:
  Engine& engine_;
  const EngineWording& wording_;
  CommandState& state_;
  StatusCommand& status_;
  Reservations& reservations_;
};

}  // namespace speech
