// The Vedev's housekeeping on its event manager: writing agent.db when a change asked for it,
// and ending the Vedev when no client is left.
//
//   "database flush event"   fired by every Database::RequestFlush; saves agent.db
//   "database save retry event"  periodic (5000 ms) from a failed save on: saves again, and
//                            goes once a save succeeded
//   "auth validation event"  periodic (10000 ms, first after --autoclosedelay= seconds, only
//                            without --nohttpauth): drops the clients whose process ended and,
//                            when none is left, registers a shutdown event 10 s ahead
//   "shutdown event"         periodic (10000 ms, 10000 ms ahead): when a client is active again it
//                            removes the first shutdown event record, else it sets the exit flag
//
// So an idle Vedev closes itself about 10 s after the validation pass that found no client, and
// no sooner than --autoclosedelay= seconds plus about 10 s after its start.
//
// Every event runs on the main loop thread inside EventManager::Tick; the registry operations
// take the client registry's own locks.
#pragma once

#include <cstdint>

#include "agent/service/core/EventManager.h"

namespace Vedev {

struct Options;

inline constexpr const char* kDatabaseFlushEventName = "database flush event";
inline constexpr const char* kShutdownEventName = "shutdown event";
inline constexpr const char* kAuthValidationEventName = "auth validation event";
// The period of the validation and the delay of a shutdown event.
inline constexpr int32_t kValidationPeriodMs = 10000;
inline constexpr int32_t kShutdownDelayMs = 10000;
// The environment variable that shortens the shutdown delay of an idle Vedev (milliseconds, 1 to
// kShutdownDelayMs; anything else is ignored). Tests of the running program use it so that they
// need not wait the full delay; it can only shorten the wait, never lengthen it.
inline constexpr const char* kShutdownDelayVariable = "VEDEV_SHUTDOWN_DELAY_MS";

// kShutdownDelayMs, or the shorter delay the environment asks for.
int32_t ShutdownDelayMs();

// How often a save of agent.db that failed (a full disk) is tried again, until one succeeds.
inline constexpr int32_t kSaveRetryMs = 5000;
inline constexpr const char* kDatabaseSaveRetryEventName = "database save retry event";

class AgentDatabaseFlushEvent : public AgentEvent {
 public:
  AgentDatabaseFlushEvent() : AgentEvent(Uri(kDatabaseFlushEventName)) {}
  // Saves the database, when there is one.
  bool Run() override;
};

// Registered (periodic, kSaveRetryMs) by the flush whose save failed first: saves again, and
// unregisters itself once a save succeeded. While saves fail, "/agent" names the failure
// ("database_error").
class AgentDatabaseSaveRetryEvent : public AgentEvent {
 public:
  AgentDatabaseSaveRetryEvent() : AgentEvent(Uri(kDatabaseSaveRetryEventName)) {}
  bool Run() override;
};

class AgentShutdownEvent : public AgentEvent {
 public:
  AgentShutdownEvent() : AgentEvent(Uri(kShutdownEventName)) {}
  bool Run() override;
};

class AgentAuthValidationEvent : public AgentEvent {
 public:
  AgentAuthValidationEvent() : AgentEvent(Uri(kAuthValidationEventName)) {}
  bool Run() override;
};

// Registers the shutdown and the database-flush events (fired events). Start-up, before the
// database opens, so that no flush request is lost.
void RegisterHousekeepingEvents();
// Unless --nohttpauth: registers the validation as a periodic event that first runs after
// --autoclosedelay= seconds (held to the 32-bit millisecond range). Start-up.
void RegisterAuthValidation(const Options& options);

// Fires "database flush event": the database's flush request.
void FireDatabaseFlush();

}  // namespace Vedev
