/*
 * Runs real BitTorrent transfers between sessions of one process. MakeTorrent turns files held in
 * memory into a torrent and WriteFiles puts the same bytes on disk, both below the folder "t", so
 * that a Seeder can check and serve them. A Fetcher downloads through a StorageRegistry, which
 * supplies both its disk I/O and its resume data. Waiting goes through PumpUntil, which hands out
 * alerts and polls a condition; Fetcher::Until adds the registry's events to that. The order is
 * Start, then Connect with the seeder's port, then Until.
 */
#include "agent/download/storage/tests/SessionTestSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>
#include <sstream>
#include <thread>

#include "core/System/File/Paths.h"

namespace Shared::BitTorrent::Testing {

std::shared_ptr<const lt::torrent_info> MakeTorrent(const std::vector<SourceFile>& files,
                                                    int pieceLength) {
  lt::file_storage storage;
  std::string all;
  for (const SourceFile& file : files) {
    // The folder prefix gives even a torrent of one file a "files" list, which the per-file keys
    // below need.
    storage.add_file("t/" + file.path, static_cast<std::int64_t>(file.data.size()));
    all += file.data;
  }
  // The piece hashes are taken over the plain concatenation in `all`, so the layout must stay in
  // the given order without inserted padding, as v1_only leaves it.
  lt::create_torrent maker(storage, pieceLength, lt::create_torrent::v1_only);
  for (int piece = 0; piece < maker.num_pieces(); ++piece) {
    const size_t start = static_cast<size_t>(piece) * static_cast<size_t>(pieceLength);
    // The last piece may be short: 40000 bytes in pieces of 16384 give a piece 2 that starts at
    // 32768 and holds 7232 bytes.
    const size_t length = std::min(all.size() - start, static_cast<size_t>(pieceLength));
    maker.set_hash(lt::piece_index_t(piece),
                   lt::hasher(all.data() + start, static_cast<int>(length)).final());
  }
  lt::entry torrent = maker.generate();
  // The extra keys sit inside the info dictionary, so they count towards the info hash and must be
  // set before the encoding below.
  lt::entry::list_type& entries = torrent["info"]["files"].list();
  for (size_t i = 0; i < files.size() && i < entries.size(); ++i) {
    const SourceFile& file = files[i];
    lt::entry& entry = entries[i];
    if (!file.type.empty()) entry["type"] = file.type;
    if (!file.tags.empty()) {
      lt::entry::list_type tags;
      for (const std::string& tag : file.tags) tags.emplace_back(tag);
      entry["tags"] = tags;
    }
    if (!file.priorities.empty()) {
      lt::entry::list_type list;
      for (const int64_t offset : file.priorities) list.emplace_back(offset);
      entry["priorities"] = list;
    }
    // Only -1 leaves the key out; a version of 0 is written.
    if (file.priorityVersion != -1) entry["priorityVersion"] = file.priorityVersion;
  }
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), torrent);
  return std::make_shared<const lt::torrent_info>(bytes, lt::from_span);
}

void WriteFiles(const std::string& folder, const std::vector<SourceFile>& files) {
  for (const SourceFile& file : files) {
    const std::string path = folder + "/t/" + file.path;
    Quillmar::File::CreateParentDirectories(path.c_str());
    // The temporary stream closes at the end of the statement, so the bytes are handed to the
    // system before a session opens the file. An older file is replaced whole.
    std::ofstream(path, std::ios::binary) << file.data;
  }
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

lt::settings_pack LoopbackSettings() {
  lt::settings_pack pack;
  // Port 0 lets the system pick a free port, so several sessions can run at once; Seeder::Port
  // tells which one it got.
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // A connection that failed on a busy machine is tried again within a second, not a minute.
  pack.set_int(lt::settings_pack::min_reconnect_time, 1);
  // Pieces in priority order from the first one on, not a few at random first.
  pack.set_int(lt::settings_pack::initial_picker_threshold, 0);
  // Fetcher::Until counts failed hashes and collects file errors from these categories; without
  // them it would see neither.
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error |
                                                  lt::alert_category::status |
                                                  lt::alert_category::storage);
  return pack;
}

bool PumpUntil(lt::session& session, const std::function<bool()>& done,
               const std::function<void(lt::alert*)>& each, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    std::vector<lt::alert*> alerts;
    // The session owns the alerts and they last only until the next pop, so `each` must not keep
    // the pointers.
    session.pop_alerts(&alerts);
    if (each)
      for (lt::alert* alert : alerts) each(alert);
    // Tested before the deadline, so `done` runs at least once and a condition met in the last
    // round still counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The short wait also serves conditions that no alert announces, such as a file appearing on
    // disk.
    session.wait_for_alert(std::chrono::milliseconds(10));
  }
}

Seeder::Seeder(const std::string& folder, std::shared_ptr<const lt::torrent_info> torrent,
               int uploadLimit)
    : m_session(lt::session_params(LoopbackSettings())) {
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*torrent);
  params.save_path = folder;
  // Both flags are on by default; with them the torrent would start paused and wait for the
  // session's queue to start it.
  params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  m_handle = m_session.add_torrent(params);
  if (uploadLimit > 0) m_handle.set_upload_limit(uploadLimit);
  PumpUntil(m_session, [this] { return m_handle.status().is_seeding; });
}

int Seeder::Port() const {
  return m_session.listen_port();
}

int64_t Seeder::Uploaded() const {
  // Counts piece data without protocol overhead, so tests can compare it with exact sums of block
  // sizes.
  return m_handle.status().total_payload_upload;
}

int Seeder::Peers() const {
  return m_handle.status().num_peers;
}

Fetcher::Fetcher(std::shared_ptr<IVolume> volume)
    : m_registry(std::make_shared<StorageRegistry>(std::move(volume))) {
  lt::session_params params(LoopbackSettings());
  // The disk I/O is fixed when the session is constructed, so the registry has to exist first.
  params.disk_io_constructor = MakeDiskIoConstructor(m_registry);
  m_session = std::make_unique<lt::session>(std::move(params));
}

Fetcher::~Fetcher() {
  // The session's shutdown still uses the registry through its disk I/O, so it is finished here
  // while the other members are alive.
  m_session.reset();
}

bool Fetcher::Start(std::shared_ptr<const lt::torrent_info> torrent, const std::string& folder,
                    StorageSettings settings, lt::storage_error* error) {
  // Registration comes first: for an unknown torrent FillResumeData fails with invalid_argument,
  // and so does the check of the added torrent.
  m_registry->Register(torrent, folder, std::move(settings));
  m_added = lt::add_torrent_params();
  m_added.ti = std::make_shared<lt::torrent_info>(*torrent);
  m_added.save_path = folder;
  m_added.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  lt::storage_error failure;
  const bool filled = m_registry->FillResumeData(&m_added, &failure);
  // Written on success too, so an earlier error in the caller's variable does not linger.
  if (error != nullptr) *error = failure;
  // Added even after a failure, so that a test can watch the error arrive in the torrent's own
  // status.
  m_handle = m_session->add_torrent(m_added);
  return filled;
}

void Fetcher::Connect(int port) {
  m_handle.connect_peer(
      lt::tcp::endpoint(lt::make_address("127.0.0.1"), static_cast<std::uint16_t>(port)));
}

// Each round handles alerts first, then storage events, then `done`, which therefore sees both up
// to date. The collected events, errors and counts carry over from one call to the next.
bool Fetcher::Until(const std::function<bool()>& done, double seconds) {
  return PumpUntil(
      *m_session,
      [&] {
        std::vector<StorageEvent> drained;
        m_registry->TakeEvents(&drained);
        for (const StorageEvent& event : drained) {
          // Stored before the callback runs, so `onEvent` already finds the event in `events`.
          events.push_back(event);
          if (onEvent) onEvent(event);
        }
        return done();
      },
      [this](lt::alert* alert) {
        if (lt::alert_cast<lt::hash_failed_alert>(alert) != nullptr) ++hashFailures;
        if (auto* failed = lt::alert_cast<lt::file_error_alert>(alert))
          fileErrors.push_back(failed->error);
      },
      seconds);
}

bool Fetcher::Finished() {
  const lt::torrent_status status = m_handle.status();
  // The two differ only when some pieces have priority 0: is_finished then needs just the wanted
  // ones.
  return status.is_seeding || status.is_finished;
}

lt::torrent_status Fetcher::Status() const {
  return m_handle.status();
}

}  // namespace Shared::BitTorrent::Testing
