// Searches of an application's subtree in one request, through the object's
// collection interface.
#pragma once

#include <atspi/atspi-constants.h>

#include <optional>
#include <vector>

#include "atspi/bus_call.h"
#include "atspi/errors.h"

namespace ax::atspi {

class AppLink;

// The descendants of `root` in `state` (and of `role`, when given), in
// canonical order, at most `limit` of them (0: all); `traverse` false looks at
// the children only. One request. Returns kNoValue without a request when the
// object offers no collection, else the request's error; `out` receives the
// matches only when the request succeeded. Whether it offers one is taken
// from what the capture read of it on `link`, when given. Main thread.
Error collectionMatches(const ObjectReference* root, AtspiStateType state,
                        std::optional<AtspiRole> role, int limit, bool traverse,
                        std::vector<Handle>& out, AppLink* link = nullptr);

}  // namespace ax::atspi
