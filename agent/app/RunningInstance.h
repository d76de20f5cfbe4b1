// The test for a Vedev of the same build that already serves this user, run by a normal Vedev
// before it binds a port.
//
// The port in "Vedev.dat" names the Vedev that served last. It is asked GET /agent on 127.0.0.1
// (at most 1000 ms); it is of the same build when it answers 200 with a JSON object whose "pid"
// is set and whose "authorization" is not empty, and whose "type" and "version" equal this
// Vedev's channel and version (ignoring case). Then this instance must not serve: its database
// neither saves nor writes agent.db, the exit flag is set, and the start-up ends there (no port
// bound, no port file written, no registration anywhere); the process ends with exit code 0.
// A missing "/agent" resource ends the start-up the same way. Any other answer, or none, lets
// the start-up go on.
//
// Threads: the main loop thread, during start-up.
#pragma once

#include <cstdint>
#include <string>

namespace Vedev {

class ServiceSteps;

// The longest the running Vedev may take to answer.
inline constexpr uint32_t kRunningInstanceTimeoutMs = 1000;

// "running-instance check", in a normal Vedev (the elevated instance skips it).
void AddRunningInstanceStep(ServiceSteps& steps);

// Whether the Vedev on `port` of 127.0.0.1 is of the build with this channel and version. False
// for a port that is no port.
bool SameBuildServes(int32_t port, const std::string& channel, const std::string& version);

// The check of the top with the port file of `baseFolder` and the channel and version of
// "/agent"; true when this instance must not serve (the database switches and the exit flag are
// then set). Needs the database.
bool StopIfAlreadyServed(const std::string& baseFolder);

}  // namespace Vedev
