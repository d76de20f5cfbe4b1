// Linking a loaded manifest: server list, server paths and transports of the file entries,
// and the time slots that make up each server's schedule.
#include <algorithm>
#include <mutex>

#include "archive/Packages/Storage/PartialFileFormat.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "core/System/Error/Error.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Streaming {

namespace Manifests {

namespace {

// The usage in force at `time`.
int32_t UsageAt(const std::vector<ScheduleEntry>& schedule, int64_t time) {
  int32_t usage = kFullUsage;
  for (const ScheduleEntry& entry : schedule) {
    if (entry.startTime > time) break;
    usage = entry.usage;
  }
  return usage;
}

// Sets the usage from `start` up to `end` (none: to midnight), keeping the schedule sorted and
// what was in force after `end`.
void SetSpan(std::vector<ScheduleEntry>& schedule, int64_t start, int32_t usage, bool hasEnd,
             int64_t end) {
  if (hasEnd && end <= start) return;
  const int32_t after = hasEnd ? UsageAt(schedule, end) : 0;
  std::erase_if(schedule, [&](const ScheduleEntry& entry) {
    return entry.startTime >= start && (!hasEnd || entry.startTime <= end);
  });
  auto at = std::lower_bound(
      schedule.begin(), schedule.end(), start,
      [](const ScheduleEntry& entry, int64_t time) { return entry.startTime < time; });
  at = schedule.insert(at, {start, usage});
  if (hasEnd) schedule.insert(at + 1, {end, after});
}

}  // namespace

void AddTimeslot(ServerItem& server, const TimeslotItem& slot) {
  const int64_t s = slot.startTime, e = slot.endTime;
  if (s == e) {
    server.schedule = {{kMidnight, slot.usage}};
    return;
  }
  // An end at midnight runs to the end of the day.
  const bool hasEnd = e != kMidnight;
  if (s > e) {
    if (hasEnd) SetSpan(server.schedule, kMidnight, slot.usage, true, e);
    SetSpan(server.schedule, s, slot.usage, false, 0);
    return;
  }
  SetSpan(server.schedule, s, slot.usage, hasEnd, e);
}

}  // namespace Manifests

bool ManifestInfo::Link() {
  for (auto& [name, server] : m_servers) m_serverList->AddServersFromURL(server.location.c_str());
  bool ok = true;
  {
    std::unique_lock lock(m_filesMutex);
    for (auto& item : m_files) {
      auto& file = item.second;
      if (file.size == 0) continue;  // folders are not fetched
      // Sizes come from outside: one that no partial data file holds is refused here, before
      // anything preallocates for it or a trailer claims it.
      if (file.size < 0 ||
          !Storage::FitsPartialFormat(static_cast<uint64_t>(file.size), GetChunkSize())) {
        Error::SetLastInfoFormat(0, Error::kAreaStreaming,
                                 "ManifestInfo::Link - size %lld of %s does not fit a partial "
                                 "data file",
                                 static_cast<long long>(file.size), file.name.c_str());
        ok = false;
        continue;
      }
      if (!file.path.empty()) {
        auto found = m_serverPaths.find(file.path);
        // The written form of a linked entry holds the server path's path itself.
        const bool linkedBefore =
            found == m_serverPaths.end() &&
            std::any_of(m_serverPaths.begin(), m_serverPaths.end(),
                        [&](const auto& entry) { return entry.second.path == file.path; });
        if (found != m_serverPaths.end()) {
          file.path = found->second.path;
        } else if (!linkedBefore) {
          Error::SetLastInfoFormat(0, Error::kAreaStreaming,
                                   "ManifestInfo::Link - unknown server path %s of %s",
                                   file.path.c_str(), file.name.c_str());
          ok = false;
        }
      }
      file.transport = nullptr;
      if (!file.transportName.empty()) {
        auto found = m_transports.find(file.transportName);
        if (found != m_transports.end() && found->second.md5BlockSize <= 0) {
          // The block arithmetic of the transport divides by it.
          Error::SetLastInfoFormat(0, Error::kAreaStreaming,
                                   "ManifestInfo::Link - MD5 block size %d of transport %s of %s",
                                   found->second.md5BlockSize, file.transportName.c_str(),
                                   file.name.c_str());
          ok = false;
        } else if (found != m_transports.end()) {
          file.transport = &found->second;
        } else if (m_version > 1) {
          Error::SetLastInfoFormat(0, Error::kAreaStreaming,
                                   "ManifestInfo::Link - unknown transport %s of %s",
                                   file.transportName.c_str(), file.name.c_str());
          ok = false;
        }
      }
    }
  }
  for (auto& [name, server] : m_servers) {
    for (const std::string& slotName : server.timeslotNames) {
      auto found = m_timeslots.find(slotName);
      if (found == m_timeslots.end()) {
        Error::SetLastInfoFormat(0, Error::kAreaStreaming,
                                 "ManifestInfo::Link - unknown time slot %s of server %s",
                                 slotName.c_str(), name.c_str());
        ok = false;
        continue;
      }
      Manifests::AddTimeslot(server, found->second);
    }
  }
  if (ok) m_pathTable.SetFrozen(true);
  return ok;
}

}  // namespace Quillmar::Streaming
