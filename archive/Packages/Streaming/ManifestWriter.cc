// The written form of a manifest, the digest text and the server statistics.
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "core/System/File/Replace.h"
#include "core/System/Time/RateMeter.h"

namespace Quillmar::Streaming {

namespace {

template <class Map>
void Render(const Map& map, std::vector<std::string>& out) {
  for (const auto& [key, item] : map) {
    std::string text;
    item.Write(text);
    if (!text.empty()) out.push_back(std::move(text));
  }
}

}  // namespace

bool ManifestInfo::WriteManifest(const char* path) {
  // Every entry whole: an entry is never cut, whatever its length.
  std::vector<std::string> entries;
  entries.push_back("version=" + std::to_string(m_version) + "\r\n");
  Render(m_transports, entries);
  Render(m_servers, entries);
  Render(m_serverPaths, entries);
  {
    std::shared_lock lock(m_filesMutex);
    Render(m_files, entries);
  }

  // Written beside and renamed over: a manifest cut by a crash or a full disk would lose the
  // entries of every file it names.
  if (path == nullptr) return false;
  File::Replacement replacement(path, /*dataFile=*/true);
  for (const std::string& entry : entries) {
    if (!replacement.Write(entry)) return false;
  }
  return replacement.Commit();
}

const std::string& ManifestInfo::GetDigestText() {
  if (m_digestText.empty()) {
    for (const auto& digest : m_digests) {
      if (!m_digestText.empty()) m_digestText += ';';
      char hex[Util::kMD5HexSize + 1];
      for (size_t i = 0; i < digest.size(); ++i) {
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
      }
      m_digestText += hex;
    }
  }
  return m_digestText;
}

std::string ManifestInfo::BuildServerStatistics() const {
  std::string text =
      "b," + std::to_string(static_cast<int32_t>(Util::RateMeter::Process().GetRate()));
  for (const auto& [name, server] : m_servers) {
    if (server.useCount <= 0) continue;
    text += ',' + name + ',' + std::to_string(server.useCount) + ',' +
            std::to_string(static_cast<int32_t>(server.active));
  }
  return text;
}

}  // namespace Quillmar::Streaming
