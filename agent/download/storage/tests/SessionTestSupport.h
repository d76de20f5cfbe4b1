// Loopback transfers for the storage tests: torrents made from bytes in memory (with the maker's
// per-file keys), a seeding session over libtorrent's own storage, and a fetching session over
// ours, both on 127.0.0.1 with DHT, local discovery, UPnP and NAT-PMP off.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/storage/StorageRegistry.h"

namespace Shared::BitTorrent::Testing {

struct SourceFile {
  std::string path;  // inside the torrent, below its name folder "t"
  std::string data;  // alignment files: zeros
  std::string type;
  std::vector<std::string> tags;
  std::vector<int64_t> priorities;
  int32_t priorityVersion = -1;
};

// A v1 torrent named "t" of the files in order, with "type", "tags", "priorities" and
// "priorityVersion" in each file entry.
std::shared_ptr<const lt::torrent_info> MakeTorrent(const std::vector<SourceFile>& files,
                                                    int pieceLength);
// The files below `folder` as a seeder keeps them ("<folder>/t/<path>").
void WriteFiles(const std::string& folder, const std::vector<SourceFile>& files);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The size of the file (-1 when there is none).
int64_t FileSize(const std::string& path);

lt::settings_pack LoopbackSettings();

// Pops the session's alerts until `done` answers true or `seconds` pass; `each` sees every
// alert. Answers `done`'s last answer.
bool PumpUntil(lt::session& session, const std::function<bool()>& done,
               const std::function<void(lt::alert*)>& each = nullptr, double seconds = 20);

// A seeding session over libtorrent's own storage, checked and seeding when constructed.
class Seeder {
 public:
  // `uploadLimit` in bytes per second (0: none).
  Seeder(const std::string& folder, std::shared_ptr<const lt::torrent_info> torrent,
         int uploadLimit = 0);
  int Port() const;
  int64_t Uploaded() const;
  int Peers() const;
  lt::session& Session() { return m_session; }

 private:
  lt::session m_session;
  lt::torrent_handle m_handle;
};

// A fetching session over the storage registry. Start registers the torrent, fills its resume
// data from the files and adds it; Connect names the seeder.
class Fetcher {
 public:
  explicit Fetcher(std::shared_ptr<IVolume> volume = nullptr);
  ~Fetcher();

  // False when the files could not be opened (the add still happens); `error` then says why.
  bool Start(std::shared_ptr<const lt::torrent_info> torrent, const std::string& folder,
             StorageSettings settings, lt::storage_error* error = nullptr);
  void Connect(int port);
  // Pumps alerts and storage events until `done` or the time-out.
  bool Until(const std::function<bool()>& done, double seconds = 20);
  bool Finished();
  lt::torrent_status Status() const;

  lt::session& Session() { return *m_session; }
  lt::torrent_handle& Handle() { return m_handle; }
  StorageRegistry& Registry() { return *m_registry; }
  const lt::add_torrent_params& Added() const { return m_added; }

  std::vector<StorageEvent> events;
  int hashFailures = 0;
  std::vector<lt::error_code> fileErrors;
  // Called for every storage event as it is drained.
  std::function<void(const StorageEvent&)> onEvent;

 private:
  std::shared_ptr<StorageRegistry> m_registry;
  std::unique_ptr<lt::session> m_session;
  lt::torrent_handle m_handle;
  lt::add_torrent_params m_added;
};

}  // namespace Shared::BitTorrent::Testing
