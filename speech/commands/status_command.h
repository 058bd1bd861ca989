// The "status" command: the status of the one selected language, and the
// resolution of the parent's language text into a supported locale, both
// cached for the life of the process. Install and transcribe start with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_state.h"
#include "engine/engine.h"
#include "protocol.h"

namespace speech {

class StatusCommand {
 public:
  // All three must outlive the command.
  StatusCommand(Engine& engine, const EngineWording& wording, CommandState& state)
      : engine_(engine), wording_(wording), state_(state) {}

  // Status of the one selected language; a download of this process for its
  // locale reports itself. Names no failure of its own. Any thread.
  Status run(const std::vector<std::string>& languages);

 private:
  std::optional<std::string> resolveLanguage(const std::string& text);

  Engine& engine_;
  const EngineWording& wording_;
  CommandState& state_;
};

}  // namespace speech
