// Starting a child Vedev: the only way a child of this Vedev's user comes to be accepted at
// /spawned (the elevated instance comes through the switcher, with a permit of its own).
//
//   pid_t pid = -1;
//   if (StartChildAgent(*FindSpawnedRoot(), "/path/Vedev.beta.7/Vedev.app/Contents/MacOS/Vedev",
//                       {"--locale=enUS"}, GetAgentPort()->load(), &pid)) ...
//
// The child is started directly (no shell) with "--betaport=<parentPort>" after the given
// arguments, and finds its permit's secret in its environment (kParentSecretVariable), which no
// other user can read. The permit is tied to the started process. The child is reaped when it
// ends, so its end shows at /spawned.
//
// Threads: any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Vedev {

class SpawnedRootResource;

// False, with nothing left behind, when no secret could be made or the program did not start.
bool StartChildAgent(SpawnedRootResource& registry, const std::string& program,
                     const std::vector<std::string>& arguments, int32_t parentPort, pid_t* pid);

}  // namespace Vedev
