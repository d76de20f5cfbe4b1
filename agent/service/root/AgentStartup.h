// The Vedev's start-up steps around its resource tree: the garbage collector, the database with
// the hooks of the /agent and task resources, "/" and "/agent", the stored tasks, and the
// housekeeping events. The program's main adds them in its start-up order (see
// agent/app/main.cc); each step says what its stop undoes.
#pragma once

#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev {

class ServiceSteps;

// Fills the members of `hooks` that the /agent and task resources answer for: requestFlush
// (fires "database flush event"), makeAgentRoot (restored with `services` and the running
// Vedev's version and channel), makeStoredTask (task resources whose handlers `taskMaker`
// rebuilds), keepStoredTask (the stored clients of /agent that list the task, then its Restore)
// and cancelSelfUpdate.
void AddAgentRootHooks(DatabaseHooks& hooks, const AgentRootServices& services,
                       StoredTaskMaker taskMaker);

// Preparation "garbage collector": makes and holds the resource garbage collector; fails with
// "Failed to initialize Vedev Resource Garbage Collection." when there is none. Stop: releases it.
void AddGarbageCollectorStep(ServiceSteps& steps);

// "database": registers the shutdown and database-flush events, installs `hooks` with the members
// of AddAgentRootHooks and opens agent.db (--db_path=, else agent.db in the base folder; the file
// is written only by a normal Vedev). Stop: the database's shutdown (tasks and the self update
// cancelled, the last save).
void AddDatabaseStep(ServiceSteps& steps, DatabaseHooks hooks, AgentRootServices services,
                     StoredTaskMaker taskMaker);

// "agent root", in a normal Vedev: "/" and "/agent" (with the default patch URL for --locale=)
// when the database did not restore them; the version and channel of /agent from the running
// Vedev's globals, when start-up has set them.
void AddAgentRootStep(ServiceSteps& steps, AgentRootServices services);

// "stored tasks", in a normal Vedev: starts the self update of /agent when `services` can make
// one, then drops the stored task resources that no stored client lists.
void AddStoredTasksStep(ServiceSteps& steps, AgentRootServices services);

// "periodic events": the authorization validation, unless --nohttpauth.
void AddValidationStep(ServiceSteps& steps);

}  // namespace Vedev
