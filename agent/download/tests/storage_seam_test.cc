// The seam to the torrent storage, shown with a storage of the test's own that wraps libtorrent's
// disk I/O: what the downloader registers before libtorrent asks for a torrent's storage, what
// the storage can put into the add parameters, its events reaching the torrent sink, and the
// registration forgotten after the removal.
#include <gtest/gtest.h>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/session.hpp>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/storage/TagSet.h"
#include "agent/download/testing/TorrentTestSupport.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;

// What the test's storage registered, by info-hash.
struct Registrations {
  // libtorrent calls new_torrent on a session thread while the test body reads the results, so
  // each access to the three containers takes this mutex.
  std::mutex mutex;
  std::map<lt::sha1_hash, const StorageEntry*> entries;  // guarded by mutex
  // Gets one element per new_torrent call, nullptr where no entry was registered, so a failed
  // lookup can be told from no lookup at all.
  std::vector<const StorageEntry*> found;                // guarded by mutex
  std::vector<lt::sha1_hash> forgotten;                  // guarded by mutex
};

// libtorrent's disk I/O behind a wrapper that looks every new torrent up in the registrations.
class LookingDiskIo final : public lt::disk_interface {
 public:
  // Owns inner but only borrows registrations, which must outlast this object.
  LookingDiskIo(std::unique_ptr<lt::disk_interface> inner, Registrations* registrations)
      : m_inner(std::move(inner)), m_registrations(registrations) {}

  // The lookup has its own scope, so the mutex is free again before the inner disk I/O is called.
  // The inner holder gives its storage back when destroyed, so it is kept in m_holders, and the
  // caller gets a second holder with the same index that points at this wrapper. When libtorrent
  // drops that one, remove_torrent is called here, not on the inner object.
  lt::storage_holder new_torrent(lt::storage_params const& p,
                                 std::shared_ptr<void> const& torrent) override {
    {
      std::lock_guard<std::mutex> lock(m_registrations->mutex);
      auto it = m_registrations->entries.find(p.info_hash);
      m_registrations->found.push_back(it != m_registrations->entries.end() ? it->second
                                                                            : nullptr);
    }
    lt::storage_holder holder = m_inner->new_torrent(p, torrent);
    // The index is read before the move below, because a moved-from holder can no longer be asked
    // for it.
    const lt::storage_index_t index = holder;
    m_holders.emplace(index, std::move(holder));
    return lt::storage_holder(index, *this);
  }
  // Erasing the kept holder destroys it, and its destructor calls remove_torrent on the inner disk
  // I/O. An index that is already gone, as after abort, erases nothing.
  void remove_torrent(lt::storage_index_t index) override { m_holders.erase(index); }

  // This and the other per-torrent calls pass the index on untranslated, which works because
  // new_torrent hands out the inner object's own numbers. The handlers are moved along, so the
  // inner disk I/O calls them directly.
  void async_read(lt::storage_index_t s, lt::peer_request const& r,
                  std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> h,
                  lt::disk_job_flags_t f) override {
    m_inner->async_read(s, r, std::move(h), f);
  }
  // The result has to be passed back: true tells libtorrent that the write queue is full and that
  // the peer should wait until the observer is notified.
  bool async_write(lt::storage_index_t s, lt::peer_request const& r, char const* buf,
                   std::shared_ptr<lt::disk_observer> o,
                   std::function<void(lt::storage_error const&)> h,
                   lt::disk_job_flags_t f) override {
    return m_inner->async_write(s, r, buf, std::move(o), std::move(h), f);
  }
  void async_hash(lt::storage_index_t s, lt::piece_index_t p, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t f,
                  std::function<void(lt::piece_index_t, lt::sha1_hash const&,
                                     lt::storage_error const&)> h) override {
    m_inner->async_hash(s, p, v2, f, std::move(h));
  }
  void async_hash2(lt::storage_index_t s, lt::piece_index_t p, int offset, lt::disk_job_flags_t f,
                   std::function<void(lt::piece_index_t, lt::sha256_hash const&,
                                      lt::storage_error const&)> h) override {
    m_inner->async_hash2(s, p, offset, f, std::move(h));
  }
  void async_move_storage(lt::storage_index_t s, std::string p, lt::move_flags_t f,
                          std::function<void(lt::status_t, std::string const&,
                                             lt::storage_error const&)> h) override {
    m_inner->async_move_storage(s, std::move(p), f, std::move(h));
  }
  void async_release_files(lt::storage_index_t s, std::function<void()> h) override {
    m_inner->async_release_files(s, std::move(h));
  }
  void async_check_files(lt::storage_index_t s, lt::add_torrent_params const* resume,
                         lt::aux::vector<std::string, lt::file_index_t> links,
                         std::function<void(lt::status_t, lt::storage_error const&)> h) override {
    m_inner->async_check_files(s, resume, std::move(links), std::move(h));
  }
  void async_stop_torrent(lt::storage_index_t s, std::function<void()> h) override {
    m_inner->async_stop_torrent(s, std::move(h));
  }
  void async_rename_file(lt::storage_index_t s, lt::file_index_t i, std::string n,
                         std::function<void(std::string const&, lt::file_index_t,
                                            lt::storage_error const&)> h) override {
    m_inner->async_rename_file(s, i, std::move(n), std::move(h));
  }
  void async_delete_files(lt::storage_index_t s, lt::remove_flags_t o,
                          std::function<void(lt::storage_error const&)> h) override {
    m_inner->async_delete_files(s, o, std::move(h));
  }
  void async_set_file_priority(
      lt::storage_index_t s, lt::aux::vector<lt::download_priority_t, lt::file_index_t> p,
      std::function<void(lt::storage_error const&,
                         lt::aux::vector<lt::download_priority_t, lt::file_index_t>)> h) override {
    m_inner->async_set_file_priority(s, std::move(p), std::move(h));
  }
  void async_clear_piece(lt::storage_index_t s, lt::piece_index_t i,
                         std::function<void(lt::piece_index_t)> h) override {
    m_inner->async_clear_piece(s, i, std::move(h));
  }
  void update_stats_counters(lt::counters& c) const override { m_inner->update_stats_counters(c); }
  std::vector<lt::open_file_state> get_status(lt::storage_index_t s) const override {
    return m_inner->get_status(s);
  }
  // The holders go first, while the inner disk I/O can still take their remove_torrent calls.
  // Aborting it first would release storages on an object that has already been told to stop.
  void abort(bool wait) override {
    m_holders.clear();
    m_inner->abort(wait);
  }
  // libtorrent may collect jobs from several async calls and start them with this one, so without
  // forwarding it they could stay queued in the inner object.
  void submit_jobs() override { m_inner->submit_jobs(); }
  void settings_updated() override { m_inner->settings_updated(); }

 private:
  std::unique_ptr<lt::disk_interface> m_inner;
  Registrations* m_registrations;
  // Declared after m_inner and therefore destroyed before it: the destructors of the holders still
  // call into the inner disk I/O.
  std::map<lt::storage_index_t, lt::storage_holder> m_holders;
};

// The backend given to the downloader. PrepareAdd fills the registrations, the disk I/O built here
// reads them in new_torrent, and piece events wait in m_events until TakeEvents fetches them.
class LookingStorage final : public TorrentStorageBackend {
 public:
  lt::disk_io_constructor_type DiskIoConstructor() override {
    // The lambda captures this, and the wrapper it builds points at the registrations, so the
    // storage must outlive the session that uses them.
    return [this](lt::io_context& context, lt::settings_interface const& settings,
                  lt::counters& counters) -> std::unique_ptr<lt::disk_interface> {
      return std::make_unique<LookingDiskIo>(
          lt::default_disk_io_constructor(context, settings, counters), &registrations);
    };
  }
  bool PrepareAdd(const StorageEntry& entry, lt::add_torrent_params* params) override {
    {
      std::lock_guard<std::mutex> lock(registrations.mutex);
      // The key must equal the info_hash that libtorrent later puts into its storage_params, or
      // new_torrent records a nullptr. Only the address is stored, so the entry must not move or
      // be copied elsewhere in the meantime.
      registrations.entries[params->ti->info_hashes().get_best()] = &entry;
    }
    // What our storage knows from disk: the files are all there.
    params->flags |= lt::torrent_flags::seed_mode;
    return true;
  }
  void Forget(const lt::sha1_hash& torrent) override {
    std::lock_guard<std::mutex> lock(registrations.mutex);
    registrations.forgotten.push_back(torrent);
  }
  bool HasEnoughDiskSpace(const lt::sha1_hash&) override { return true; }
  // Queues the event and copies the wakeup under the lock, then calls the copy after the lock is
  // released. A wakeup that led straight into TakeEvents would otherwise block on m_mutex, which
  // is not recursive. With no wakeup set, the event simply stays queued for the next TakeEvents.
  bool InvalidatePiece(const lt::sha1_hash& torrent, int32_t piece) override {
    std::function<void()> wakeup;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back({StorageEvent::Kind::kPieceInvalid, lt::info_hash_t(torrent), piece});
      wakeup = m_wakeup;
    }
    if (wakeup) wakeup();
    return true;
  }
  std::unique_ptr<PiecePlan> NewPiecePlan() override { return NewStockPiecePlan(); }
  // Appends to what out already holds. Copying and clearing happen under one lock, so an event
  // pushed meanwhile is neither lost nor handed out twice.
  void TakeEvents(std::vector<StorageEvent>* out) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    out->insert(out->end(), m_events.begin(), m_events.end());
    m_events.clear();
  }
  void SetEventWakeup(std::function<void()> wakeup) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeup = std::move(wakeup);
  }

  Registrations registrations;

 private:
  // No method holds this together with the mutex of the registrations, so there is no lock order
  // to keep.
  std::mutex m_mutex;
  std::vector<StorageEvent> m_events;  // guarded by m_mutex
  std::function<void()> m_wakeup;      // guarded by m_mutex
};

TEST(StorageSeamTest, TheStorageFindsTheDownloadsEntryAndItsEventsReachTheSink) {
  TempFolder data;
  NoConfig config;
  RecordingNotificationSink notifications;
  RecordingTorrentSink sink;
  // Declared before the downloader and so destroyed after it, as the raw pointer in params.storage
  // and the captured this require.
  LookingStorage storage;
  DownloaderParams params = LoopbackParams();
  params.storage = &storage;
  const BuiltTorrent torrent = TorrentBuilder()
                                   .File("game/a.dat", Content(100, 1),
                                         {{"type", lt::entry("streaming")}})
                                   .File("game/b.dat", Content(100, 2))
                                   .Build();
  // Seed mode makes libtorrent take the data as complete, so the real files have to be in place
  // before the torrent is added.
  torrent.WriteFiles(data.Path());
  Downloader downloader(&config, &notifications, params);
  // The tag NEXT and the final 3 are picked to be recognised again below, as the entry's tags and
  // its storageOption.
  Torrent* t = downloader.AddTorrentBuffer(&sink, torrent.bytes.data(), torrent.bytes.size(),
                                           data.Path().c_str(), nullptr, {"NEXT"}, 0, 0, false,
                                           false, 3);
  ASSERT_NE(t, nullptr);
  // Seed mode, which the storage asked for, finishes the torrent without a download.
  ASSERT_TRUE(sink.events.WaitFor("finished"));
  {
    std::lock_guard<std::mutex> lock(storage.registrations.mutex);
    ASSERT_EQ(storage.registrations.found.size(), 1u);
    const StorageEntry* entry = storage.registrations.found[0];
    ASSERT_NE(entry, nullptr);
    // Compares addresses, not contents: the disk I/O must find the very object that the torrent's
    // state holds.
    EXPECT_EQ(entry, t->GetState().entry.get());
    EXPECT_EQ(entry->sink, &notifications);
    EXPECT_EQ(entry->tags->Tags(), (std::vector<std::string>{"NEXT"}));
    EXPECT_EQ(entry->storageOption, 3);
    EXPECT_EQ(entry->savePath, data.Path());
    ASSERT_EQ(entry->extras.files.size(), 2u);
    EXPECT_EQ(entry->extras.File(0).type, "streaming");
  }
  // The call goes through the storage's InvalidatePiece and comes back as a queued event, so both
  // sinks are waited for instead of being checked at once.
  EXPECT_TRUE(t->InvalidatePiece(0));
  EXPECT_TRUE(sink.events.WaitFor("piece invalid 0"));
  EXPECT_TRUE(notifications.lines.WaitFor("piece invalid: 0"));

  downloader.Shutdown(t);
  ASSERT_TRUE(sink.events.WaitFor("removed"));
  // The worker forgets the registration right after the sink's call.
  const auto forgotten = [&] {
    std::lock_guard<std::mutex> lock(storage.registrations.mutex);
    return storage.registrations.forgotten;
  };
  // Polls up to 500 times with 10 ms between, about five seconds, and takes the lock anew each
  // time so that Forget can get in.
  for (int i = 0; i < 500 && forgotten().empty(); ++i) std::this_thread::sleep_for(10ms);
  // Comparing the whole vector also fails if the torrent is forgotten twice.
  EXPECT_EQ(forgotten(), (std::vector<lt::sha1_hash>{torrent.hash}));
}

}  // namespace
}  // namespace Shared::BitTorrent
