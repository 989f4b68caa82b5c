// Internal: the set of GuardedWorld objects alive in the process, so that the host can tell its own
// worlds from anything else the effect hands back.
#pragma once

#include <string>
#include <vector>

#include "hostapi/host_types.h"

namespace testhost {

class GuardedWorld;

void RegisterWorld(GuardedWorld* world);
void UnregisterWorld(GuardedWorld* world);
// The host's world behind a record the effect passes, or null when the record is not a live world of
// the host (or the record's hostPrivate no longer points at its owner).
GuardedWorld* FindWorld(const hostapi::HostWorld* record);

// The problems of every live world (guards and records).
std::vector<std::string> CheckLiveWorlds();

} // namespace testhost
