// Searches of an application's subtree in one request, through the object's
// collection interface.
#pragma once

#include <atspi/atspi.h>

#include <optional>
#include <vector>

#include "platform/linux/atspi/errors.h"
#include "platform/linux/atspi/gobject_ref.h"

namespace ax::atspi {

class AppLink;

// The descendants of `root` in `state` (and of `role`, when given), in
// canonical order, at most `limit` of them (0: all); `traverse` false looks at
// the children only. One request. Returns kNoValue without a request when the
// object offers no collection, else the request's error; `out` receives the
// matches only when the request succeeded. Whether it offers one is taken
// from what the capture read of it on `link`, when given. Main thread.
Error collectionMatches(AtspiAccessible* root, AtspiStateType state, std::optional<AtspiRole> role,
                        gint limit, bool traverse, std::vector<Ref<AtspiAccessible>>& out,
                        AppLink* link = nullptr);

}  // namespace ax::atspi
