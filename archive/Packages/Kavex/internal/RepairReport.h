// What the repair routines share: the report hooks, the repair tags and the repair log's scope.
// Internal to the repair files of this library.
#pragma once

#include <cstdint>
#include <string>

#include "core/System/Log/Log.h"

namespace Quillmar::Kavex {

// Repairs are rare: the repair log's file is closed again at the end of each repair routine, so
// no log file stays open because an archive was found damaged.
struct RepairLogScope {
  RepairLogScope() = default;
  RepairLogScope(const RepairLogScope&) = delete;
  RepairLogScope& operator=(const RepairLogScope&) = delete;
  ~RepairLogScope() { Quillmar::Log::Flush(Quillmar::Log::kChannelDefault); }
};

// "<prefix>A-<archive>;F-<file>;", at most 1023 characters.
std::string RepairTag(const char* prefix, const char* archive, const char* file);

// The report hooks (RepairOnDemand.h), each called when set.
void ReportCorruptionFound(const char* text, int64_t position, uint32_t length);
void ReportRepairFailed(const char* tag, int64_t position, uint32_t length, const char* reason);
void ReportRepaired(const char* tag, int64_t position, uint32_t length);

}  // namespace Quillmar::Kavex
