// Whether the library loads a model, tried in a process of its own: the
// library ends the whole process (exit status 1) on some damaged models
// instead of reporting them. The process is this program run afresh with a
// first argument only this check gives.
#pragma once

#include <optional>

#include "engine/pocketsphinx/model_store.h"

namespace speech::ps {

// Whether the library loads `model`, tried in a fresh run of this program
// (/proc/self/exe), which must call runModelCheckIfAsked first thing. The
// run's output goes to /dev/null, it inherits no other descriptor, and it is
// killed if this thread ends first. True when no run can be started or it
// does not end within 20 s (the load is then tried in this process, as
// without the check). Blocks for one load.
bool modelLoadsInChildProcess(const Model& model);

// Absent at once unless `argv` is a run that modelLoadsInChildProcess
// started; then loads the model it names and returns the exit status: 0 when
// the model loads, non-zero otherwise (a damaged model makes the library end
// the process itself, with status 1). Call at the top of main, before any
// thread starts, and end the process with the status at once.
std::optional<int> runModelCheckIfAsked(int argc, char** argv);

}  // namespace speech::ps
