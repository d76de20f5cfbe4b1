// The actions a product's configuration lists under "on_update_events", run in the installation
// after an update: a firewall exception for a program of the game, a configuration file written,
// files or folders removed. Each entry is an object with a "type" (compared ignoring case) and
// the members of its kind:
//
//   {"type": "firewall_exception", "relative_path": "Game.app", "description": "The game"}
//   {"type": "write_config_file", "relative_path": "WTF/Config.wtf", "contents": "..."}
//   {"type": "remove_files", "relative_paths": ["a.dat", "b.dat"]}
//   {"type": "remove_folders", "relative_paths": ["Cache"]}
//
// Paths are relative to the install folder and must stay inside it: an absolute path or one
// with a ".." part makes no event (logged). A firewall exception always counts as done; a
// configuration file is replaced whole (never left half written); removals skip paths that are
// missing or of the other kind and stop at the first that cannot be removed.
//
// Threads: events hold no state between runs; they run on the task thread of the update.
#pragma once

#include "agent/products/OnUpdateEvent.h"
#include "agent/service/base/Scoped.h"
#include "shared/Json/Elements.h"

namespace Vedev {

// The event of one entry; null for an entry without a known "type" or its members
// (ProductServices::makeOnUpdateEvent).
Scoped<OnUpdateEvent> MakeOnUpdateEvent(const json::Object& definition);

}  // namespace Vedev
