// Choosing a server for a streamed file by the time of day, building the file's URL, and the
// per-server retries and switching off that the range transport asks for.
//
// The server map is only read here; a server's use count and active flag are single words
// that any fetching thread may change, each changed atomically.
#include <atomic>
#include <cstring>
#include <vector>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "core/System/String/String.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Streaming {

namespace {

using Manifests::ServerItem;

bool IsActive(ServerItem& server) {
  return std::atomic_ref<uint8_t>(server.active).load() != 0;
}

// The usage in force at `now`; 0 for an inactive server.
int64_t WeightAt(ServerItem& server, int64_t now) {
  if (!IsActive(server)) return 0;
  int64_t weight = 0;
  for (const Manifests::ScheduleEntry& entry : server.schedule) {
    if (entry.startTime > now) break;
    weight = entry.usage;
  }
  return weight;
}

// Whether the server's (non-empty) location begins the URL, ignoring case.
bool Prefixes(const ServerItem& server, const char* url) {
  const size_t length = server.location.size();
  return length > 0 && std::strlen(url) >= length &&
         String::EqualsNoCaseN(server.location.c_str(), url, length);
}

}  // namespace

std::string ManifestInfo::ChooseServer(const std::vector<std::string>& validServers) {
  return ChooseServerAt(validServers, Time::TimeOfDayOnReferenceDay());
}

std::string ManifestInfo::ChooseServerAt(const std::vector<std::string>& validServers,
                                         int64_t now) {
  struct Candidate {
    ServerItem* server;
    int64_t runningTotal;
  };
  // Every candidate of positive weight is kept, however many there are.
  std::vector<Candidate> kept;
  int64_t total = 0;
  auto consider = [&](ServerItem& server) {
    const int64_t weight = WeightAt(server, now);
    if (weight <= 0) return;
    total += weight;
    kept.push_back({&server, total});
  };
  if (validServers.empty()) {
    for (auto& [name, server] : m_servers) consider(server);
  } else {
    for (const std::string& name : validServers) {
      auto found = m_servers.find(name);
      if (found != m_servers.end()) consider(found->second);
    }
  }
  if (total <= 0) return std::string();
  const int64_t r = m_random->Next(static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
  for (const Candidate& candidate : kept) {
    if (candidate.runningTotal > r) {
      std::atomic_ref<int32_t>(candidate.server->useCount).fetch_add(1);
      return candidate.server->location;
    }
  }
  return std::string();
}

std::string ManifestInfo::MakeFileURL(int32_t fileId) {
  const std::optional<Manifests::FileItem> item = FindById(fileId);
  if (!item) return std::string();
  std::string server = ChooseServer(item->validServers);
  if (server.empty()) return std::string();
  return server + item->path + item->fileName;
}

int32_t ManifestInfo::GetMaxRetry(const char* url, int32_t fileId) {
  if (url == nullptr || !FindById(fileId)) return kDefaultTransportTries;
  for (auto& [name, server] : m_servers) {
    if (Prefixes(server, url)) return server.maxRetries;
  }
  return kDefaultTransportTries;
}

void ManifestInfo::DeactivateServers(const char* url, int32_t fileId) {
  if (url == nullptr || !FindById(fileId)) return;
  for (auto& [name, server] : m_servers) {
    if (Prefixes(server, url) && server.canDeactivate >= 1) {
      std::atomic_ref<uint8_t>(server.active).store(0);
    }
  }
}

const Manifests::TransportItem* ManifestInfo::FindTransport(int32_t fileId) {
  const std::optional<Manifests::FileItem> item = FindById(fileId);
  return item ? item->transport : nullptr;
}

}  // namespace Quillmar::Streaming
