// Audio files read through libsndfile.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"

namespace speech {

// Opens `path` for reading only, without ever waiting on the open. Throws
// EngineError with the system's or libsndfile's description when the file is
// missing, unreadable, not a regular file (a FIFO, a device, a directory) or
// not audio.
std::unique_ptr<AudioFile> openSndFile(const std::string& path);

}  // namespace speech
