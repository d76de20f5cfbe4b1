// The session's calls on the disk I/O that are neither block writes nor hash checks: the
// torrents' table, reads, the check of the files at the start, and the calls it refuses.
#include "agent/download/storage/internal/DiskIo.h"

#include <boost/asio/post.hpp>

#include "archive/Packages/Storage/Preallocate.h"
#include "core/System/File/File.h"

namespace Shared::BitTorrent {
namespace {

constexpr const char* kThreadName = "Torrent Storage Thread";
constexpr const char* kHashThreadName = "Torrent Hash Thread";
constexpr const char* kCopyThreadName = "Torrent Copy Thread";

}  // namespace

// The work guard keeps the io_context running while workers may still post results to it, and
// Exited drops it when the last of the kWorkerCount workers has ended. It has to exist before the
// first Start, since a worker whose thread cannot be created goes through Exited at once.
DiskIo::DiskIo(lt::io_context& context, std::shared_ptr<StorageRegistry> registry)
    : m_context(context),
      m_registry(std::move(registry)),
      m_work(boost::asio::make_work_guard(context)) {
  // The three ranges must join without a gap: a worker that is never started is never counted by
  // Exited, and the work guard would then hold the io_context for good.
  for (int i = kStorageWorker; i < kHashWorker; ++i) Start(m_workers[i], kThreadName);
  for (int i = kHashWorker; i < kFirstCopyWorker; ++i) Start(m_workers[i], kHashThreadName);
  for (int i = kFirstCopyWorker; i < kWorkerCount; ++i) Start(m_workers[i], kCopyThreadName);
}

// Slots are reused last freed first: with storages 0, 1 and 2 in the table, removing 1 makes the
// next torrent storage 1 again and the table stays at three entries. The holder returned calls
// remove_torrent when it is destroyed.
lt::storage_holder DiskIo::new_torrent(const lt::storage_params& params,
                                       const std::shared_ptr<void>&) {
  std::shared_ptr<TorrentRecord> record = m_registry->Find(params.info_hash);
  int index;
  if (!m_free.empty()) {
    index = m_free.back();
    m_free.pop_back();
    m_storages[static_cast<size_t>(index)] = std::move(record);
  } else {
    index = static_cast<int>(m_storages.size());
    m_storages.push_back(std::move(record));
  }
  return lt::storage_holder(lt::storage_index_t(index), *this);
}

void DiskIo::remove_torrent(lt::storage_index_t storage) {
  const size_t index = static_cast<size_t>(static_cast<int>(storage));
  if (index >= m_storages.size()) return;
  // The last reference goes on the worker, after the torrent's queued jobs.
  std::shared_ptr<TorrentRecord> record = std::move(m_storages[index]);
  // The slot may be taken again while jobs of the old torrent are still queued. They are
  // unaffected, because each job holds the record it looked up when it was queued, not the index;
  // QueueBlock compares the record as well as the index for the same reason.
  m_free.push_back(static_cast<int>(index));
  Queue(kStorageWorker, [record]() mutable { record.reset(); });
}

void DiskIo::async_read(
    lt::storage_index_t storage, const lt::peer_request& request,
    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
    lt::disk_job_flags_t) {
  Queue(kStorageWorker, [this, record = RecordOf(storage), request,
                         handler = std::move(handler)]() mutable {
    lt::storage_error error;
    // The lower bound of 1 keeps a negative length from turning into a huge unsigned size.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(std::max(request.length, 1))]);
    // Stays -1 when the storage callback does not run, so that case ends as a failed read too.
    int done = -1;
    OnOpenStorage(record.get(), lt::operation_t::file_read, &error, [&](quillmar_storage& s) {
      done = s.Read(PieceOf(request.piece), request.start, buffer.get(), request.length, &error);
    });
    if (done < 0) buffer.reset();
    // The buffer travels inside the posted job, which frees it if it is destroyed without having
    // run. A null buffer is the sign of failure.
    boost::asio::post(m_context, [this, handler = std::move(handler), error,
                                  length = request.length, buffer = std::move(buffer)]() mutable {
      if (buffer == nullptr) {
        handler(lt::disk_buffer_holder(), error);
        return;
      }
      // From here the holder owns the buffer and gives it back through this object's buffer
      // release call.
      handler(lt::disk_buffer_holder(*this, buffer.release(), length), error);
    });
  });
}

void DiskIo::async_move_storage(
    lt::storage_index_t, std::string path, lt::move_flags_t,
    std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler) {
  // Moving is not offered: nothing was moved, and the handler says so.
  boost::asio::post(m_context, [handler = std::move(handler), path] {
    // Posted, not called directly, so that the handler never runs inside the session's own call.
    handler(lt::status_t::fatal_disk_error, path, Unsupported(lt::operation_t::file_rename));
  });
}

void DiskIo::async_check_files(
    lt::storage_index_t storage, const lt::add_torrent_params* resume,
    lt::aux::vector<std::string, lt::file_index_t>,
    std::function<void(lt::status_t, const lt::storage_error&)> handler) {
  // Without resume data (a forced re-check) every piece is hashed, as with the switch.
  const bool check = resume == nullptr;
  // Copied before queueing, so that the job does not depend on how long the caller keeps `resume`.
  lt::typed_bitfield<lt::piece_index_t> have;
  if (resume != nullptr) have = resume->have_pieces;
  Queue(kStorageWorker, [this, record = RecordOf(storage), have = std::move(have), check,
                         handler = std::move(handler)]() mutable {
    lt::storage_error error;
    lt::status_t status = lt::status_t::no_error;
    if (record == nullptr) {
      error = NotOpen(lt::operation_t::file_open);
      status = lt::status_t::fatal_disk_error;
    } else {
      bool opened;
      {
        // Opening changes the storage, so it takes the lock exclusively; Hash reads under a shared
        // one. The lock is let go before the pieces are noted and the events posted.
        std::lock_guard<StorageLock> lock(record->StorageMutex());
        opened = record->Storage().Open(&error);
      }
      if (!opened) {
        // A failed open wins over a wanted check: `error` carries what Open reported, and no piece
        // is noted.
        status = lt::status_t::fatal_disk_error;
      } else if (check || record->FullCheck()) {
        // No bucket is reported here: the session now asks for the pieces through async_hash, and
        // their verdicts report the buckets.
        status = lt::status_t::need_full_check;
      } else {
        // The pieces the resume data claims are noted without being read back, and the bucket
        // events go out before the handler is posted.
        PostBuckets(*record, record->NoteHave(have));
      }
    }
    boost::asio::post(m_context,
                      [handler = std::move(handler), status, error] { handler(status, error); });
  });
}

void DiskIo::async_rename_file(
    lt::storage_index_t, lt::file_index_t index, std::string name,
    std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)> handler) {
  // Files keep their names; the handler reports that nothing was renamed.
  boost::asio::post(m_context, [handler = std::move(handler), name, index] {
    lt::storage_error error = Unsupported(lt::operation_t::file_rename);
    // Names the file the refusal belongs to, as the operation alone does not tell it.
    error.file(index);
    handler(name, index, error);
  });
}

void DiskIo::async_delete_files(lt::storage_index_t, lt::remove_flags_t,
                                std::function<void(const lt::storage_error&)> handler) {
  // Nothing is deleted, and the handler says so.
  boost::asio::post(m_context, [handler = std::move(handler)] {
    handler(Unsupported(lt::operation_t::file_remove));
  });
}

void DiskIo::async_set_file_priority(
    lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
    std::function<void(const lt::storage_error&,
                       lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
        handler) {
  // The storage keeps no data aside for files of priority 0: every priority is taken as is.
  boost::asio::post(m_context,
                    [handler = std::move(handler), priorities = std::move(priorities)]() mutable {
                      handler(lt::storage_error(), std::move(priorities));
                    });
}

// Ends the workers once their queues are empty: Loop leaves only when it finds no job, so work
// already queued still runs. A call with `wait` false leaves the threads to be joined by a later
// call with true.
void DiskIo::abort(bool wait) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex that Loop holds while testing its wait condition; otherwise a worker
    // about to sleep could miss the wake-up and the join below would never return.
    m_stopping = true;
  }
  WakeAll();
  if (!wait) return;
  for (Worker& worker : m_workers) {
    // Null for a worker that never got a thread or was joined by an earlier call, so abort may be
    // repeated.
    if (worker.thread == nullptr) continue;
    // m_mutex must not be held here, because the ending worker takes it in Loop and in Exited.
    Quillmar::Thread::Join(worker.thread);
    Quillmar::Thread::Release(worker.thread);
    worker.thread = nullptr;
  }
}

lt::disk_io_constructor_type MakeDiskIoConstructor(std::shared_ptr<StorageRegistry> registry) {
  // Streamed files open with preallocation, which the file interface runs only once the
  // storage layer's preallocator is installed.
  if (Quillmar::File::GetPreallocateRunner() == nullptr) Quillmar::Storage::InstallPreallocator();
  // The registry is captured by value, so the constructor function keeps it alive and every
  // session made with it shares the same records. The settings and counters are not used.
  return [registry](lt::io_context& context, const lt::settings_interface&,
                    lt::counters&) -> std::unique_ptr<lt::disk_interface> {
    return std::make_unique<DiskIo>(context, registry);
  };
}

}  // namespace Shared::BitTorrent
