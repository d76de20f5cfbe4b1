// The tracker module's process-wide state, shared by its source files.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/Tracker/ReportEntries.h"
#include "shared/Tracker/Tracker.h"

namespace Tracker::Detail {

struct State {
  std::mutex mutex;
  // Everything below is guarded by `mutex`.
  std::string applicationCode;
  std::string version;
  std::string locale;
  std::optional<std::string> endpoint;
  Endpoints endpoints = DefaultEndpoints();
  bool started = false;
  std::vector<std::unique_ptr<ReportV2::LogData>> entries;
  std::string peerId;
  std::string key;
  uint32_t timeoutMs = kDefaultTimeoutMs;
};

// The one state of the process, made on first use and never destroyed (an announce may run from
// a thread that outlives static data).
State& GetState();

}  // namespace Tracker::Detail
