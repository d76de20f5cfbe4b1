// Shared support of the torrent downloader's tests: a fresh folder, torrents built in memory with
// our extra keys, a second libtorrent session that seeds on loopback, a web seed (cpp-httplib,
// an independent HTTP peer with Range support) and sinks that record what they are told.
#pragma once

#include <gtest/gtest.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/download/Downloader.h"
#include "agent/download/internal/EngineSettings.h"
#include "core/Testing/LoopbackServer.h"

namespace Shared::BitTorrent::Testing {

namespace lt = libtorrent;
using namespace std::chrono_literals;

// A new empty folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/quillmar-torrent-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// `size` bytes that differ with `seed`.
inline std::string Content(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<char>(x);
  }
  return bytes;
}

struct BuiltTorrent {
  std::string bytes;  // the torrent file
  lt::sha1_hash hash;
  int pieceLength = 0;
  int pieces = 0;
  std::vector<std::pair<std::string, std::string>> files;  // path in the torrent, content

  std::shared_ptr<lt::torrent_info> Info() const {
    return std::make_shared<lt::torrent_info>(bytes, lt::from_span);
  }
  // Writes every file below `folder`.
  void WriteFiles(const std::string& folder) const {
    for (const auto& [path, content] : files) WriteWhole(folder + "/" + path, content);
  }
};

// A v1 torrent built in memory. Paths with a folder ("game/a.dat") make a multi-file torrent of
// that folder; one path without a folder makes a single-file torrent.
class TorrentBuilder {
 public:
  TorrentBuilder& File(const std::string& path, std::string content,
                       std::map<std::string, lt::entry> keys = {}) {
    m_files.push_back({path, std::move(content), std::move(keys)});
    return *this;
  }
  TorrentBuilder& PieceLength(int length) {
    m_pieceLength = length;
    return *this;
  }
  TorrentBuilder& TopKey(const std::string& key, lt::entry value) {
    m_topKeys[key] = std::move(value);
    return *this;
  }
  TorrentBuilder& WebSeed(const std::string& url) {
    m_webSeeds.push_back(url);
    return *this;
  }
  TorrentBuilder& Tracker(const std::string& url) {
    m_trackers.push_back(url);
    return *this;
  }

  BuiltTorrent Build() const {
    lt::file_storage storage;
    std::string all;
    for (const Entry& file : m_files) {
      storage.add_file(file.path, static_cast<std::int64_t>(file.content.size()));
      all += file.content;
    }
    lt::create_torrent creator(storage, m_pieceLength, lt::create_torrent::v1_only);
    for (lt::piece_index_t piece(0); piece < lt::piece_index_t(creator.num_pieces()); ++piece) {
      const size_t offset = static_cast<size_t>(static_cast<int>(piece)) * m_pieceLength;
      const std::string_view bytes =
          std::string_view(all).substr(offset, static_cast<size_t>(m_pieceLength));
      creator.set_hash(piece, lt::hasher(bytes.data(), static_cast<int>(bytes.size())).final());
    }
    for (const std::string& url : m_webSeeds) creator.add_url_seed(url);
    for (const std::string& url : m_trackers) creator.add_tracker(url);
    lt::entry torrent = creator.generate();
    for (const auto& [key, value] : m_topKeys) torrent[key] = value;
    if (m_files.size() > 1 || m_files[0].path.find('/') != std::string::npos) {
      lt::entry::list_type& files = torrent["info"]["files"].list();
      for (size_t i = 0; i < m_files.size() && i < files.size(); ++i) {
        for (const auto& [key, value] : m_files[i].keys) files[i][key] = value;
      }
    }
    BuiltTorrent built;
    lt::bencode(std::back_inserter(built.bytes), torrent);
    const lt::torrent_info info(built.bytes, lt::from_span);
    built.hash = info.info_hashes().get_best();
    built.pieceLength = m_pieceLength;
    built.pieces = info.num_pieces();
    for (const Entry& file : m_files) built.files.emplace_back(file.path, file.content);
    return built;
  }

 private:
  struct Entry {
    std::string path;
    std::string content;
    std::map<std::string, lt::entry> keys;
  };
  std::vector<Entry> m_files;
  int m_pieceLength = 16384;
  std::map<std::string, lt::entry> m_topKeys;
  std::vector<std::string> m_webSeeds;
  std::vector<std::string> m_trackers;
};

// Peers over TCP only: libtorrent's uTP is slow on loopback, and a first try over uTP costs a
// time-out before TCP.
inline void SetTcpOnly(lt::settings_pack* pack) {
  pack->set_bool(lt::settings_pack::enable_outgoing_utp, false);
  pack->set_bool(lt::settings_pack::enable_incoming_utp, false);
}

// Loopback only, none of the session's default features, so that nothing leaves the machine.
inline void SetLoopbackSettings(lt::settings_pack* pack) {
  using Pack = lt::settings_pack;
  pack->set_str(Pack::listen_interfaces, "127.0.0.1:0");
  for (int feature : {Pack::enable_dht, Pack::enable_lsd, Pack::enable_upnp, Pack::enable_natpmp}) {
    pack->set_bool(feature, false);
  }
  pack->set_int(Pack::alert_mask, 0);
  SetTcpOnly(pack);
}

// A second libtorrent session that seeds torrents from a folder, listening on a loopback
// address (127.0.0.1, or another of 127.0.0.0/8 for a peer at an address of its own).
class SeedSession {
 public:
  explicit SeedSession(std::string address = "127.0.0.1") : m_address(std::move(address)) {
    lt::settings_pack pack;
    SetLoopbackSettings(&pack);
    pack.set_str(lt::settings_pack::listen_interfaces, m_address + ":0");
    m_session = std::make_unique<lt::session>(pack);
  }

  // Seeds without checking the files (they are written by the test).
  lt::torrent_handle Seed(const BuiltTorrent& torrent, const std::string& folder) {
    lt::add_torrent_params params;
    params.ti = torrent.Info();
    params.save_path = folder;
    params.flags = lt::torrent_flags::seed_mode;
    return m_session->add_torrent(std::move(params));
  }
  // Seeds after libtorrent has checked every piece of the files (seed mode instead checks each
  // piece when it is first asked for); false when the check did not end within `limit`.
  bool SeedChecked(const BuiltTorrent& torrent, const std::string& folder,
                   std::chrono::seconds limit = 120s) {
    lt::add_torrent_params params;
    params.ti = torrent.Info();
    params.save_path = folder;
    const lt::torrent_handle handle = m_session->add_torrent(std::move(params));
    const auto end = std::chrono::steady_clock::now() + limit;
    while (handle.status().state != lt::torrent_status::seeding) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  uint16_t Port() const { return m_session->listen_port(); }
  const std::string& Address() const { return m_address; }
  lt::session& Session() { return *m_session; }

 private:
  std::string m_address;
  std::unique_ptr<lt::session> m_session;
};

// An HTTP server that serves files by path, with Range support (cpp-httplib's), and counts the
// bytes it was asked for. `corrupt` paths serve their bytes with every byte flipped.
class WebSeed {
 public:
  WebSeed() : m_server([this](httplib::Server& server) { Routes(server); }) {}
  ~WebSeed() { m_server.Stop(); }

  void Serve(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = content;
  }
  void Corrupt(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string& content = m_files[path];
    for (char& byte : content) byte = static_cast<char>(~byte);
  }
  int Requests() const { return m_requests.load(); }
  std::string URL(const std::string& path) const { return m_server.URL(path); }

 private:
  void Routes(httplib::Server& server) {
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      ++m_requests;
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_files.find(request.path);
      if (it == m_files.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "application/octet-stream");
    });
  }

  std::mutex m_mutex;
  std::map<std::string, std::string> m_files;  // guarded by m_mutex
  std::atomic<int> m_requests{0};
  Quillmar::Testing::LoopbackServer m_server;
};

// Collects lines and events with a wait for a condition on them.
class Recorder {
 public:
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  int Count(const std::string& event) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
  }
  int CountStartingWith(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_events.begin(), m_events.end(), [&](auto& event) {
      return event.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  bool WaitFor(const std::string& event, int count = 1,
               std::chrono::milliseconds limit = 10s) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      return std::count(m_events.begin(), m_events.end(), event) >= count;
    });
  }
  bool WaitForPrefix(const std::string& prefix, std::chrono::milliseconds limit = 10s) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      return std::any_of(m_events.begin(), m_events.end(), [&](auto& event) {
        return event.compare(0, prefix.size(), prefix) == 0;
      });
    });
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_events;  // guarded by m_mutex
};

class RecordingNotificationSink final : public NotificationSink {
 public:
  void OnStarted() override { events.Add("started"); }
  void OnStopped() override { events.Add("stopped"); }
  bool IsActive() override {
    ++activeQueries;
    return active.load();
  }
  void OnError(int32_t flags) override { events.Add("error " + std::to_string(flags)); }
  void Log(const char* text) override { lines.Add(text); }

  std::atomic<bool> active{true};
  std::atomic<int> activeQueries{0};
  Recorder events;
  Recorder lines;
};

class RecordingTorrentSink : public TorrentSink {
 public:
  void OnTorrentAdded(Torrent*) override { events.Add("added"); }
  void OnTorrentRemoved(Torrent* torrent) override {
    // The object is still whole here.
    events.Add(torrent->GetStatus() != nullptr ? "removed" : "removed?");
  }
  void OnDownloadStarted(Torrent*) override { events.Add("download started"); }
  void OnTorrentFinished(Torrent*) override { events.Add("finished"); }
  void OnTorrentPaused(Torrent*) override { events.Add("paused"); }
  void OnTorrentResumed(Torrent*) override { events.Add("resumed"); }
  void OnStatus(Torrent*, TorrentStatus* status) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      last = *status;
      highestDownloadRate = std::max(highestDownloadRate.load(), status->GetDownloadRate());
    }
    events.Add("status");
  }
  void OnPriorityInfo(Torrent*, std::unique_ptr<LevelTotals> totals,
                      std::unique_ptr<PieceLevelInfo> pieces) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      lastTotals = *totals;
      lastLevels = *pieces;
    }
    events.Add("priority info");
  }
  void OnPieceFinished(Torrent*, int32_t piece) override {
    events.Add("piece " + std::to_string(piece));
  }
  void OnBucketComplete(Torrent*, int32_t bucket) override {
    events.Add("bucket " + std::to_string(bucket));
  }
  void OnFilesReleased(Torrent*) override { events.Add("files released"); }
  void OnHashFailed(Torrent*, int32_t piece) override {
    events.Add("hash failed " + std::to_string(piece));
  }
  void OnPieceInvalid(Torrent*, int32_t piece) override {
    events.Add("piece invalid " + std::to_string(piece));
  }
  void OnCheckingStarted(Torrent*) override { events.Add("checking started"); }
  void OnError(int32_t code) override { events.Add("error " + std::to_string(code)); }
  void OnErrorFlags(int32_t flags) override { events.Add("flags " + std::to_string(flags)); }

  TorrentStatus Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return last;
  }

  Recorder events;
  std::atomic<int32_t> highestDownloadRate{0};
  std::mutex mutex;
  TorrentStatus last;          // guarded by mutex
  LevelTotals lastTotals;      // guarded by mutex
  PieceLevelInfo lastLevels;   // guarded by mutex
};

// A configuration that sets only the TCP switches of SetTcpOnly: libtorrent's defaults stay.
class NoConfig final : public Config {
 public:
  void Fill(EngineSettings* settings) override { SetTcpOnly(&settings->pack); }
};

// The downloader's parameters for a test: loopback, no default features, a short tick.
inline DownloaderParams LoopbackParams() {
  DownloaderParams params;
  params.version = {1, 2, 3, 4};
  params.firstPort = 0;
  params.lastPort = 0;
  params.listenAddress = "127.0.0.1";
  params.startDefaultFeatures = false;
  params.tickIntervalMs = 50;
  return params;
}

// A downloader whose worker thread ended after its first pass (its sink answered inactive), so
// that the test refreshes snapshots and handles alerts on its own thread; the sink answers active
// again afterwards. Null when the worker did not stop.
inline std::unique_ptr<Downloader> StartWithoutWorker(Config* config,
                                                      RecordingNotificationSink* notifications,
                                                      const DownloaderParams& params) {
  notifications->active = false;
  auto downloader = std::make_unique<Downloader>(config, notifications, params);
  if (!notifications->events.WaitFor("stopped")) return nullptr;
  notifications->active = true;
  return downloader;
}

}  // namespace Shared::BitTorrent::Testing
