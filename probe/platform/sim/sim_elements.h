// The simulated desktop's element handles, of three kinds: the system-wide
// element, an application's element (by process id) and an element of an
// application's tree (by id or path). A handle names its element and
// resolves the name per request, so that it survives a reload of the world;
// each request honours the application's latency, hang and the time-out in
// force, answers what the world says (or derives it) and is logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ax/element.h"
#include "platform/sim/sim_state.h"

namespace focuscope::sim {

ax::Element systemWideElement(std::shared_ptr<SimState> state);
ax::Element applicationElement(std::shared_ptr<SimState> state, std::int32_t pid);
ax::Element nodeElement(std::shared_ptr<SimState> state, std::string appId, std::string name);

}  // namespace focuscope::sim
