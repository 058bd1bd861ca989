// Audio files read through libsndfile.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"

namespace speech {

// Opens `path` for reading only. Throws EngineError with libsndfile's
// description when the file is missing, unreadable or not audio.
std::unique_ptr<AudioFile> openSndFile(const std::string& path);

}  // namespace speech
