// The "install" command: the language's model downloaded with progress
// events. One event when the download is announced, then one from a reporter
// thread at once and about every 200 ms, until the reporter is stopped and
// joined, before the command's final reply.
#pragma once

#include <stop_token>
#include <string>

#include "commands/command_state.h"
#include "commands/outcome.h"
#include "commands/reservations.h"
#include "commands/status_command.h"
#include "engine/engine.h"
#include "output.h"
#include "protocol.h"

namespace speech {

class InstallCommand {
 public:
  // All must outlive the command. `output` takes the progress events only;
  // the final reply is the service's.
  InstallCommand(Engine& engine, const EngineWording& wording, Output& output, CommandState& state,
                 StatusCommand& status, Reservations& reservations)
      : engine_(engine),
        wording_(wording),
        output_(output),
        state_(state),
        status_(status),
        reservations_(reservations) {}

  // The ready status of the request's language, installing its model first
  // when needed. "UNSUPPORTED" for a language without a model to install,
  // "MODEL_NOT_READY" when it is still not ready afterwards; cancelled when
  // `stop` fires. An engine error propagates. Runs on the command's thread.
  Outcome<Status> run(const Request& request, std::stop_token stop);

 private:
  void reportProgress(const std::string& id);

  Engine& engine_;
  const EngineWording& wording_;
  Output& output_;
  CommandState& state_;
  StatusCommand& status_;
  Reservations& reservations_;
};

}  // namespace speech
