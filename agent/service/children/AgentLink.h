// The client side of Vedev-to-Vedev talk on the loopback address: a child Vedev's link to its
// parent, the test for a Vedev of the same build on a port, the shutdown of a retail Vedev by a
// beta one, and the three request calls that the elevated-instance client sends its commands
// with.
//
// A child Vedev (started with --adminport= or --betaport=) waits for its parent and registers
// with it at start-up:
//
//   ParentRegistration registration = ParentRegistration::OfThisProcess(services);
//   if (!StartParentLink(options.parentPort, registration)) fail the start-up;
//
// which asks the parent's /agent (and so becomes the parent's client), makes a client record
// here for the parent's process (its token is what the parent shows when it calls us), posts
// this Vedev's record to the parent's /spawned with the permit's secret this Vedev was started
// with, and then registers the forced-shutdown event: the child ends itself 300000 ms after its
// registration, or after the last timer reset (every command of the elevated instance).
//
// Waits (the 30000 ms of ConnectToParent, its 100 ms pauses) run on the core's monotonic clock,
// which tests replace with the platform's fake clock.
//
// Threads: the start-up calls run on the main loop thread; the request calls on any thread
// (each blocks its caller until the answer or the time-out). The parent link is written at
// start-up, before other threads read it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/service/core/EventManager.h"
#include "agent/service/request/AgentRequest.h"

namespace Vedev {

// The forced shutdown of a child Vedev, on the main loop: its run sets the exit flag.
class ForcedShutdownEvent : public AgentEvent {
 public:
  ForcedShutdownEvent();
  bool Run() override;
};

namespace Communication {

// What this Vedev knows of another Vedev.
struct AgentLink {
  int32_t port = -1;  // the other Vedev's HTTP port
  int32_t pid = -1;   // its process, from its /agent answer
  // The "authorization" the other Vedev gave this process: shown on later calls. A secret.
  std::string token;
  std::string type;  // its channel ("retail", "beta", ...)
  std::string version;
  // After a registration: the token of the client record this Vedev made for the other
  // Vedev's process, which that Vedev shows when it calls us. All zero before.
  ClientToken issuedToken;
  // After a registration: this Vedev's path in the other's registry ("/spawned/<id>").
  std::string registeredPath;

  void SetPort(int32_t value) { port = value; }
};

// The parent of a child Vedev; never null. Written at start-up only.
AgentLink* GetParentLink();

// What a registration with the parent sends and needs.
struct ParentRegistration {
  int32_t pid = -1;         // this process
  int32_t port = 0;         // the port this Vedev's HTTP server bound
  std::string version;      // this Vedev's version text
  std::string channel;      // this Vedev's channel: the registration's "type"
  bool admin = false;       // this process runs with effective user 0
  std::string processName;  // this Vedev's bundle file name: the name of the parent's record
  std::string secret;       // the permit's secret from the environment ("" without one)
  // Makes the client record of the parent's process in this Vedev's registry (under its write
  // lock) and gives its new token; false when none could be made. Empty: no registration can
  // be made.
  std::function<bool(int32_t parentPid, const std::string& processName, ClientToken& token)>
      createParentRecord;

  // The facts of the running Vedev: its process, bound port, version, channel and bundle name,
  // whether it runs as root, and its permit's secret: from kParentSecretVariable, else as a
  // "--parentsecret=" argument gives it (kParentSecretArgument: the elevated instance's, whose
  // secret is the first line of its standard input, read once).
  static ParentRegistration OfThisProcess();
};

// The registration body of that record with the token digits, exactly as the parent reads it:
// "{\r\n\t\"pid\": <pid>,\r\n\t\"version\": \"<version>\",\r\n\t\"admin\": <true|false>,\r\n"
// "\t\"port\": <port>,\r\n\t\"authorization\": \"<token>\",\r\n\t\"type\": \"<channel>\"\r\n}\r\n",
// cut to 1023 characters.
std::string RegistrationBody(const ParentRegistration& registration, const std::string& token);

// ---- Request calls ----
// One synchronous request each, with the header "PID" (this process's id) and, when `token` is
// not null or empty, "Authorization". The result is the peer's status when it answered 200 to
// 299 and the body arrived (which then goes to `answer`), else 500 (`answer` unchanged).
int32_t Get(const char* url, const char* token, uint32_t timeoutMs, std::string* answer);
int32_t Post(const char* url, const std::string& body, const char* token, uint32_t timeoutMs,
             std::string* answer);
int32_t Delete(const char* url, const std::string& body, const char* token, uint32_t timeoutMs,
               std::string* answer);

// ---- The link ----
inline constexpr uint32_t kConnectFirstTimeoutMs = 1000;
inline constexpr uint32_t kConnectLimitMs = 30000;
inline constexpr uint32_t kConnectPauseMs = 100;
inline constexpr uint32_t kSameAgentTimeoutMs = 1000;
inline constexpr uint32_t kShutdownTimeoutMs = 1000;
inline constexpr int32_t kForcedShutdownMs = 300000;
inline constexpr const char* kForcedShutdownEventName = "forced shutdown event";
// The environment variable that shortens a child's forced-shutdown period (milliseconds, 1 to
// kForcedShutdownMs; anything else is ignored), so that the running program's tests see a
// child end itself without waiting five minutes. A child inherits it from the parent that
// starts it.
inline constexpr const char* kForcedShutdownVariable = "VEDEV_FORCED_SHUTDOWN_MS";

// kForcedShutdownMs, or the shorter period the environment asks for.
int32_t ForcedShutdownMs();

// GET /agent of the link's port without a token: the answer's "authorization", "type",
// "version" (texts) and "port", "pid" (numbers) go into the link, names compared ignoring case.
// True when the answer was 200 with a JSON object that gave a pid and a token.
bool QueryAgent(AgentLink& link, uint32_t timeoutMs);
// QueryAgent with 1000 ms; true when the link's type and version equal these, ignoring case.
bool IsSameAgent(AgentLink& link, const std::string& type, const std::string& version);
// Makes the parent's client record here (the link's pid) and posts this Vedev's record to the
// link's /spawned with the link's token and the "Child-Secret" line. False, after the line
// "AgentCommunication: Received <n> when posting child data to parent Vedev.", when the parent
// did not answer 200.
bool RegisterWithParent(AgentLink& link, uint32_t timeoutMs,
                        const ParentRegistration& registration);
// Asks the parent of a registered link to forward `paths` of its tree to this Vedev: a POST of
// {"forward_links": [...]} to the link's registeredPath, with the link's token and the
// "Child-Secret" line of `registration` (the parent takes links only from the child itself).
// The parent's status (500 when it did not answer, or before a registration).
int32_t PostForwardLinks(const AgentLink& link, const ParentRegistration& registration,
                         const std::vector<std::string>& paths, uint32_t timeoutMs);
// Asks the link's Vedev until it answers (and, with a registration, accepts it), pausing 100 ms
// after each failed attempt and doubling the request time-out from 1000 ms (NextConnectTimeout).
// After 30000 ms: "AgentCommunication: Failed to establish a connection to the parent Vedev on
// port <n>." and false. Once the exit flag is set (a shutdown signal during the start-up), false
// after the attempt that runs.
bool ConnectToParent(AgentLink& link, const ParentRegistration* registration);
// The request time-out of ConnectToParent's next attempt, `passedMs` into its wait: twice the
// last one, but never past the rest of the 30000 ms and at least 1 ms. (Doubled without a bound,
// a 32-bit time-out wraps to 0, which the HTTP client reads as its 60 s default.)
uint32_t NextConnectTimeout(uint32_t timeoutMs, uint32_t passedMs);
// A beta Vedev's take-over of the stored port: when the Vedev on `port` answers (within the
// 30000 ms above) and is a retail one, it is asked to shut down (DELETE /agent with
// {"forced_shutdown": true}); the outcome is logged.
void ForceShutdownRetail(int32_t port);

// The child start-up: the parent link's port, ConnectToParent with the registration, then the
// forced-shutdown event. False when the parent could not be reached or refused us.
bool StartParentLink(int32_t parentPort, const ParentRegistration& registration);

// Registers a ForcedShutdownEvent as periodic with a resolution and start delay of
// ForcedShutdownMs (300000 ms).
void RegisterForcedShutdown();
// Starts its period again.
void ResetForcedShutdownTimer();

}  // namespace Communication
}  // namespace Vedev
