// How a long command ends: with its result, or with a CommandError that the
// service turns into the command's one error reply. Only a real failure (an
// engine error, memory) travels as an exception; a cancellation and the
// failures the service names itself are returned.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "protocol.h"

namespace speech {

// Why a long command ended without its result: cancelled, or a failure whose
// code and message become the error reply.
struct CommandError {
  std::optional<ErrorResponse> failure;  // absent: the command was cancelled
};

inline CommandError cancelledError() { return CommandError{}; }

inline CommandError failureError(std::string code, std::string message) {
  return CommandError{ErrorResponse{std::move(code), std::move(message)}};
}

template <typename T>
using Outcome = std::variant<T, CommandError>;

}  // namespace speech
