/*
 * Implements the events that save the database and end an idle process. A flush request fires the
 * flush event, whose first failed save registers a periodic retry that removes itself after a good
 * save. The validation event prunes dead clients and, when none is left, registers the shutdown
 * event, which looks at the clients once more before it requests the exit. The events share no
 * members; they meet through the Database instance, the event manager and the agent state.
 */
#include "agent/service/root/HousekeepingEvents.h"

#include <algorithm>
#include <limits>

#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/resources/Database.h"
#include "agent/service/util/Util.h"

namespace Vedev {

bool AgentDatabaseFlushEvent::Run() {
  Scoped<Database> database = Database::Instance();
  if (!database) return true;
  // The first save to fail starts the retry; while saves fail, it runs already.
  const bool retrying = !database->LastSaveFailure().empty();
  if (!database->Save() && !retrying) {
    GetEventManager()->RegisterPeriodic(MakeScoped<AgentDatabaseSaveRetryEvent>(), kSaveRetryMs,
                                        kSaveRetryMs);
  }
  return true;
}

bool AgentDatabaseSaveRetryEvent::Run() {
  // A failed save's changes are kept in memory until the disk takes them again.
  Scoped<Database> database = Database::Instance();
  // Also stops retrying when the database is gone, as nothing is left to save.
  if (!database || database->Save()) {
    GetEventManager()->Unregister(Uri(kDatabaseSaveRetryEventName));
  }
  return true;
}

bool AgentShutdownEvent::Run() {
  Scoped<Database> database = Database::Instance();
  if (database && database->GetProcessRegistry().HasActiveClients()) {
    GetEventManager()->Unregister(Uri(kShutdownEventName));
  } else {
    GetAgentState()->RequestExit();
  }
  return true;
}

// Dead processes are removed before the count, so a client that crashed without signing off does
// not keep the Vedev alive. With no database there are no clients to ask about, and the shutdown
// is scheduled as well.
bool AgentAuthValidationEvent::Run() {
  Scoped<Database> database = Database::Instance();
  if (database) {
    ProcessRegistryBase& registry = database->GetProcessRegistry();
    registry.RemoveDeadProcesses();
    if (registry.HasActiveClients()) {
      return true;
    }
  }
  // Once an exit is requested, another shutdown event would add nothing.
  if (GetAgentState()->ExitRequested()) {
    return true;
  }
  const int32_t delay = ShutdownDelayMs();
  GetEventManager()->RegisterPeriodic(MakeScoped<AgentShutdownEvent>(), delay, delay);
  return true;
}

int32_t ShutdownDelayMs() {
  return Util::ShortenedWaitMs(kShutdownDelayVariable, kShutdownDelayMs);
}

void RegisterHousekeepingEvents() {
  EventManager* events = GetEventManager();
  events->Register(MakeScoped<AgentShutdownEvent>());
  events->Register(MakeScoped<AgentDatabaseFlushEvent>());
}

void RegisterAuthValidation(const Options& options) {
  if (options.noHttpAuthorization) {
    return;
  }
  EventManager* events = GetEventManager();
  // Seconds to milliseconds without overflowing the manager's 32-bit times.
  const int64_t delay = std::clamp<int64_t>(int64_t{options.autoCloseDelaySeconds} * 1000,
                                            std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max());
  // For example, 3000000 seconds gives 3000000000 ms, which is held to 2147483647, so the cast
  // cannot change the value.
  events->RegisterPeriodic(MakeScoped<AgentAuthValidationEvent>(), kValidationPeriodMs,
                           static_cast<int32_t>(delay));
}

void FireDatabaseFlush() {
  GetEventManager()->Fire(Uri(kDatabaseFlushEventName));
}

}  // namespace Vedev
