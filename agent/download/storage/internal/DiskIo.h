// The session's disk I/O over our torrent storage (made by MakeDiskIoConstructor).
//
// The session calls every async_* on its network thread; each becomes a job for a worker
// thread, which runs its jobs in the order they came, each under its torrent's storage lock, and
// posts the completion back to the network thread. Block writes go to one of several write
// workers by the file they start in; they and the hash checks hold the lock shared (the storage
// locks each file for each operation on it), so that the writes of different files, and the
// checks, run side by side; the other jobs run on the first write worker, and those that must
// follow the writes queued before them (hash checks, clearing a piece, releasing the files)
// pass through every write worker's queue first. Hash checks have two workers of their own,
// taking them in turn, so that hashing pieces and writing the next ones overlap: the SHA-1 runs
// outside the lock. A verdict may then be ready before that of a piece hashed earlier; the
// buckets count the verdicts as they are posted, so that a bucket is reported complete only
// after the session was handed every verdict of it.
// A good piece is written, from the bytes just hashed, into the final files in progress of the
// loose files it belongs to, and a piece that completes loose files has the rest of their final
// copies made, both by copy workers of their own, without the storage lock, so that writes and
// hashes go on meanwhile. The piece's verdict (the hash handler and the buckets it completed) waits
// until its files are in place (not until they are on the disk), and every later verdict waits
// behind it: the session and the downloader see verdicts in the order they were queued for
// posting, each only once the files it finished are final, as if the copies ran in line. A stop or
// release of the torrent's files waits for its copies to be in place; the flush of each and the
// removal of its ".part" follow on its copy worker, and the session's end waits for them. Writes
// are copied when they are queued; above kHighWater queued bytes async_write tells the peer to
// wait, and the observers are woken once the queue drains below kLowWater. A block that goes on
// where the write queued before it on the same worker leaves off, in the same piece, joins that
// write while it waits: one call, one ".part" record and one completion for the run.
//
// The steps live in three files: DiskIo.cc (the session's other calls), DiskIoQueue.cc (the
// workers, their queues and the block writes) and DiskIoVerdicts.cc (hash checks, final copies,
// verdicts and releases).
//
// Hash checks are the storage's own: when a piece's SHA-1 matches the torrent's, the piece is
// good (its priority bucket may complete, its loose files may be finished); when the session
// drops a failed piece (async_clear_piece), its ranges are forgotten and kPieceInvalid posted.
//
// Its calls come from the session's network thread, which alone touches the table of torrents
// (m_storages); everything the workers share is guarded by the mutex named beside it. Not copied.
#pragma once

#include <atomic>
#include <bit>
#include <boost/asio/executor_work_guard.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/peer_request.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "agent/download/storage/StorageRegistry.h"
#include "agent/download/storage/internal/TorrentRecord.h"
#include "core/System/Thread/Thread.h"

namespace Shared::BitTorrent {

inline lt::storage_error Unsupported(lt::operation_t operation) {
  return lt::storage_error(lt::error_code(ENOTSUP, boost::system::generic_category()), operation);
}

inline lt::storage_error NotOpen(lt::operation_t operation) {
  return lt::storage_error(lt::error_code(EINVAL, boost::system::generic_category()), operation);
}

inline int32_t PieceOf(lt::piece_index_t piece) {
  return static_cast<int32_t>(static_cast<int>(piece));
}

// Runs `use` on the record's storage under its lock, held shared, when it is open; else sets
// *error.
template <class Use>
void OnOpenStorage(TorrentRecord* record, lt::operation_t operation, lt::storage_error* error,
                   Use&& use) {
  if (record == nullptr) {
    *error = NotOpen(operation);
    return;
  }
  std::shared_lock<StorageLock> lock(record->StorageMutex());
  if (!record->Storage().IsOpen()) {
    *error = NotOpen(operation);
    return;
  }
  use(record->Storage());
}

class DiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface {
 public:
  DiskIo(lt::io_context& context, std::shared_ptr<StorageRegistry> registry);
  ~DiskIo() override { abort(true); }

  lt::storage_holder new_torrent(const lt::storage_params& params,
                                 const std::shared_ptr<void>&) override;

  void remove_torrent(lt::storage_index_t storage) override;

  void async_read(lt::storage_index_t storage, const lt::peer_request& request,
                  std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                  lt::disk_job_flags_t) override;

  bool async_write(lt::storage_index_t storage, const lt::peer_request& request, const char* data,
                   std::shared_ptr<lt::disk_observer> observer,
                   std::function<void(const lt::storage_error&)> handler,
                   lt::disk_job_flags_t) override;

  void async_hash(
      lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> blockHashes,
      lt::disk_job_flags_t flags,
      std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
          handler) override;

  void async_hash2(
      lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
      std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
          handler) override;

  void async_move_storage(
      lt::storage_index_t, std::string path, lt::move_flags_t,
      std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler)
      override;

  // The session releases the files when the torrent has finished: the end of the download.
  void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override;

  // A pause or a stop closes the files too, but the download goes on later.
  void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override;

  void async_check_files(
      lt::storage_index_t storage, const lt::add_torrent_params* resume,
      lt::aux::vector<std::string, lt::file_index_t>,
      std::function<void(lt::status_t, const lt::storage_error&)> handler) override;

  void async_rename_file(
      lt::storage_index_t, lt::file_index_t index, std::string name,
      std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)> handler)
      override;

  void async_delete_files(lt::storage_index_t, lt::remove_flags_t,
                          std::function<void(const lt::storage_error&)> handler) override;

  void async_set_file_priority(
      lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
      std::function<void(const lt::storage_error&,
                         lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
          handler) override;

  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t piece,
                         std::function<void(lt::piece_index_t)> handler) override;

  void update_stats_counters(lt::counters&) const override {}
  std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override { return {}; }

  void abort(bool wait) override;

  // Each job wakes its worker when it is queued.
  void submit_jobs() override {}
  void settings_updated() override {}

  void free_disk_buffer(char* buffer) override { delete[] buffer; }

 private:
  // Final copies are mostly memory and disk bound; the last files of a torrent often complete
  // together, and each copy then holds up the end of the download.
  static constexpr int kCopyWorkers = 4;
  // Blocks are written by several workers, each taking the blocks of some of the files, so that
  // the writes of different files run side by side; the first of them also runs every job that
  // is not a block write.
  static constexpr int kWriteWorkers = 4;
  // Pieces are read back and hashed by workers of their own, taking the checks in turn: one
  // alone was the busiest thread of a fast download.
  static constexpr int kHashWorkers = 2;
  enum WorkerIndex {
    kStorageWorker = 0,
    kHashWorker = kWriteWorkers,
    kFirstCopyWorker = kHashWorker + kHashWorkers,
    kWorkerCount = kFirstCopyWorker + kCopyWorkers
  };
  static constexpr uint32_t kAllWriters = (1u << kWriteWorkers) - 1;

  // The bytes of a hashed piece, shared by the copies ahead into the files it belongs to; the
  // buffer goes back to the spares when the last of them is done.
  using PieceBytes = std::shared_ptr<std::vector<char>>;

  // A good piece's share of a file that is not complete yet, with its bytes.
  struct Ahead {
    std::unique_ptr<RangeCopy> copy;
    int64_t at;  // in the piece
    PieceBytes bytes;
  };

  // What a hash check of the storage hands on besides the hash.
  struct Verdict {
    bool judged = false;  // the piece was checked against the torrent's hash
    bool passed = false;
    std::vector<quillmar_storage::PendingCopy> copies;  // of the files the piece completed
    std::vector<Ahead> ahead;                           // the piece into unfinished files
  };

  // A verdict waiting for its copies, in hash order.
  struct Outcome {
    std::function<void()> post;
    size_t pendingCopies = 0;
  };

  // Block writes of one piece, one after the other in it, written as one.
  struct BlockWrite {
    std::shared_ptr<TorrentRecord> record;
    lt::storage_index_t storage;
    lt::piece_index_t piece;
    int32_t start = 0;
    std::vector<char> bytes;
    std::vector<std::function<void(const lt::storage_error&)>> handlers;  // one per block
  };

  struct QueuedJob {
    std::function<void()> run;
    // A write still open to the blocks that follow it; null for other jobs.
    std::shared_ptr<BlockWrite> write;
  };

  struct Worker {
    DiskIo* owner = nullptr;
    std::deque<QueuedJob> jobs;  // guarded by m_mutex
    // Woken when its queue gets a job after it ran empty, and to stop. One for each worker:
    // the network thread queues a job for every block it receives, and waking every worker
    // for each of them cost that thread more than half its time.
    std::condition_variable wake;
    bool exited = false;  // guarded by m_mutex
    Quillmar::Thread::Record* thread = nullptr;
  };

  void Start(Worker& worker, const char* name);

  static uint32_t Run(void* worker) {
    Worker& self = *static_cast<Worker*>(worker);
    self.owner->Loop(self);
    return 0;
  }

  void Loop(Worker& worker);

  void WakeAll() {
    for (Worker& worker : m_workers) worker.wake.notify_all();
  }

  // Once every worker has posted its last completion, the session's network thread may run out
  // of work.
  void Exited(Worker& worker);

  template <class Job>
  void Queue(WorkerIndex index, Job&& job) {
    Worker& worker = m_workers[index];
    bool idle;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (worker.exited) {
        // A job after the worker has ended (the session is shutting down) runs here.
        lock.unlock();
        job();
        return;
      }
      // The queue holds copyable functions; the job itself may be move-only.
      auto shared = std::make_shared<std::decay_t<Job>>(std::forward<Job>(job));
      idle = worker.jobs.empty();
      worker.jobs.push_back(QueuedJob{[shared] { (*shared)(); }, nullptr});
    }
    // A worker with jobs waiting takes the next one without being woken.
    if (idle) worker.wake.notify_one();
  }

  // A block to write. One that goes on where the last job queued for the worker, a write of the
  // same piece it has not begun, leaves off joins that write: a piece added whole or sent in
  // order by a peer is written in one call, with one record, rather than a block at a time.
  void QueueBlock(WorkerIndex index, lt::storage_index_t storage,
                  std::shared_ptr<TorrentRecord> record, const lt::peer_request& request,
                  const char* data, std::function<void(const lt::storage_error&)> handler);

  // Once the worker took it from its queue, no block joins it.
  void RunBlockWrite(BlockWrite& write);

  // The session may ask for a piece's hash while its last writes are still queued: the hash job
  // passes through the queues of the write workers of the piece's files first, behind those
  // writes.
  template <class Job>
  void QueueHash(uint32_t writers, Job&& job) {
    QueueAfterWrites(writers, [this, job = std::forward<Job>(job)]() mutable {
      int index;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        index = m_nextHashWorker;
        m_nextHashWorker = (m_nextHashWorker + 1) % kHashWorkers;
      }
      Queue(static_cast<WorkerIndex>(kHashWorker + index), std::move(job));
    });
  }

  // Runs `job` once every write queued before it on the `writers` (a bit per write worker) has
  // run: it passes through each of their queues, and the last of them to reach it runs it.
  template <class Job>
  void QueueAfterWrites(uint32_t writers, Job&& job) {
    auto shared = std::make_shared<std::decay_t<Job>>(std::forward<Job>(job));
    auto left = std::make_shared<std::atomic<int>>(std::popcount(writers));
    for (int worker = 0; worker < kWriteWorkers; ++worker) {
      if ((writers & (1u << worker)) == 0) continue;
      Queue(static_cast<WorkerIndex>(kStorageWorker + worker), [shared, left] {
        if (--*left == 0) (*shared)();
      });
    }
  }

  // The write worker of a torrent's file: the files of a torrent, and the torrents, spread
  // over the write workers in turn.
  static int WriterOfFile(lt::storage_index_t storage, int file) {
    return (file + static_cast<int>(storage)) % kWriteWorkers;
  }

  // The write worker of the file the block starts in.
  static WorkerIndex WriterOf(lt::storage_index_t storage, const TorrentRecord* record,
                              const lt::peer_request& request);

  // The write workers of the files the piece's blocks start in, a bit each; all of them when
  // the torrent is unknown or the piece outside it.
  static uint32_t WritersOf(lt::storage_index_t storage, const TorrentRecord* record,
                            lt::piece_index_t piece);

  // Runs `post` once `copies` are done and every verdict before it has been posted.
  void Deliver(const std::shared_ptr<TorrentRecord>& record,
               std::vector<quillmar_storage::PendingCopy> copies, std::function<void()> post);

  // Posts the verdicts at the front whose copies are done, in order, without locks held. One
  // thread posts at a time; a change made meanwhile is seen by that thread's next round.
  void PostReadyOutcomes();

  void WaitForCopies(const TorrentRecord* record);

  template <class Job>
  void QueueCopy(Job&& job) {
    int index;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      index = m_nextCopyWorker;
      m_nextCopyWorker = (m_nextCopyWorker + 1) % kCopyWorkers;
    }
    QueueCopyOn(static_cast<size_t>(index), std::forward<Job>(job));
  }

  // On the copy worker `index` (below kCopyWorkers).
  template <class Job>
  void QueueCopyOn(size_t index, Job&& job) {
    Queue(static_cast<WorkerIndex>(kFirstCopyWorker + static_cast<int>(index)),
          std::forward<Job>(job));
  }

  std::shared_ptr<TorrentRecord> RecordOf(lt::storage_index_t storage) const {
    const size_t index = static_cast<size_t>(static_cast<int>(storage));
    return index < m_storages.size() ? m_storages[index] : nullptr;
  }

  void Drained(int64_t length);

  void Release(lt::storage_index_t storage, std::function<void()> handler, bool finished);

  // Reads the piece under the lock, hashes it outside, then takes the storage's own verdict on
  // it under the lock again: whether it passed and the final copies of the files it completed,
  // which the caller runs.
  lt::sha1_hash Hash(TorrentRecord& record, int32_t piece, lt::span<lt::sha256_hash> blockHashes,
                     bool v1, lt::storage_error* error, Verdict* verdict);

  // Piece buffers are kept for reuse: a fresh piece-sized block each time would come from new
  // pages, which the system clears first.
  std::vector<char> TakeSpare();

  void GiveSpare(std::vector<char> buffer);

  void PostBuckets(TorrentRecord& record, const std::vector<int32_t>& buckets);

  lt::io_context& m_context;
  std::shared_ptr<StorageRegistry> m_registry;
  // Network thread only.
  std::vector<std::shared_ptr<TorrentRecord>> m_storages;
  std::vector<int> m_free;

  std::mutex m_mutex;
  Worker m_workers[kWorkerCount];
  std::vector<std::shared_ptr<lt::disk_observer>> m_observers;  // guarded by m_mutex
  bool m_stopping = false;                                      // guarded by m_mutex
  int m_exitedWorkers = 0;                                      // guarded by m_mutex
  int64_t m_queuedBytes = 0;                                    // guarded by m_mutex
  int m_nextCopyWorker = 0;                                     // guarded by m_mutex
  int m_nextHashWorker = 0;                                     // guarded by m_mutex
  // Enough for the pieces whose copies ahead wait in the copy workers' queues at a time.
  static constexpr size_t kMaxSpares = 16;
  std::mutex m_spareMutex;
  std::vector<std::vector<char>> m_spares;  // guarded by m_spareMutex
  std::mutex m_outcomeMutex;
  std::deque<Outcome> m_outcomes;  // guarded by m_outcomeMutex
  // The copies under way of each torrent; guarded by m_outcomeMutex.
  std::map<const TorrentRecord*, size_t> m_copiesOf;
  std::condition_variable m_copiesDone;
  bool m_postingOutcomes = false;  // guarded by m_outcomeMutex
  // Keeps the session's network thread running until every completion is posted; the worker
  // drops it when it ends.
  std::optional<boost::asio::executor_work_guard<lt::io_context::executor_type>> m_work;
};

}  // namespace Shared::BitTorrent
