// The session's disk I/O over our torrent storage.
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
// posting, each only once the files it finished are final, as if the copies ran in line. A stop or release of the
// torrent's files waits for its copies to be in place; the flush of each and the removal of its
// ".part" follow on its copy worker, and the session's end waits for them. Writes are copied when they are queued; above kHighWater
// queued bytes async_write tells the peer to wait, and the observers are woken once the queue
// drains below kLowWater. A block that goes on where the write queued before it on the same
// worker leaves off, in the same piece, joins that write while it waits: one call, one ".part"
// record and one completion for the run.
//
// Hash checks are the storage's own: when a piece's SHA-1 matches the torrent's, the piece is
// good (its priority bucket may complete, its loose files may be finished); when the session
// drops a failed piece (async_clear_piece), its ranges are forgotten and kPieceInvalid posted.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <functional>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/disk_observer.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/settings_pack.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "agent/download/storage/StorageRegistry.h"
#include "agent/download/storage/internal/TorrentRecord.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "core/System/File/File.h"
#include "core/System/Thread/Thread.h"

namespace Shared::BitTorrent {
namespace {

constexpr const char* kThreadName = "Torrent Storage Thread";
constexpr const char* kHashThreadName = "Torrent Hash Thread";
constexpr const char* kCopyThreadName = "Torrent Copy Thread";
constexpr int64_t kHighWater = int64_t{16} << 20;
constexpr int64_t kLowWater = int64_t{8} << 20;
// The room a piece's first block write keeps for the blocks that may join it.
constexpr int kJoinedWriteRoom = 1 << 20;

lt::storage_error Unsupported(lt::operation_t operation) {
  return lt::storage_error(lt::error_code(ENOTSUP, boost::system::generic_category()), operation);
}

lt::storage_error NotOpen(lt::operation_t operation) {
  return lt::storage_error(lt::error_code(EINVAL, boost::system::generic_category()), operation);
}

int32_t PieceOf(lt::piece_index_t piece) {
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
  DiskIo(lt::io_context& context, std::shared_ptr<StorageRegistry> registry)
      : m_context(context),
        m_registry(std::move(registry)),
        m_work(boost::asio::make_work_guard(context)) {
    for (int i = kStorageWorker; i < kHashWorker; ++i) Start(m_workers[i], kThreadName);
    for (int i = kHashWorker; i < kFirstCopyWorker; ++i) Start(m_workers[i], kHashThreadName);
    for (int i = kFirstCopyWorker; i < kWorkerCount; ++i) Start(m_workers[i], kCopyThreadName);
  }
  ~DiskIo() override { abort(true); }

  lt::storage_holder new_torrent(const lt::storage_params& params,
                                 const std::shared_ptr<void>&) override {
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

  void remove_torrent(lt::storage_index_t storage) override {
    const size_t index = static_cast<size_t>(static_cast<int>(storage));
    if (index >= m_storages.size()) return;
    // The last reference goes on the worker, after the torrent's queued jobs.
    std::shared_ptr<TorrentRecord> record = std::move(m_storages[index]);
    m_free.push_back(static_cast<int>(index));
    Queue(kStorageWorker, [record]() mutable { record.reset(); });
  }

  void async_read(lt::storage_index_t storage, const lt::peer_request& request,
                  std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                  lt::disk_job_flags_t) override {
    Queue(kStorageWorker, [this, record = RecordOf(storage), request,
                           handler = std::move(handler)]() mutable {
      lt::storage_error error;
      std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(std::max(request.length, 1))]);
      int done = -1;
      OnOpenStorage(record.get(), lt::operation_t::file_read, &error, [&](quillmar_storage& s) {
        done = s.Read(PieceOf(request.piece), request.start, buffer.get(), request.length, &error);
      });
      if (done < 0) buffer.reset();
      boost::asio::post(m_context, [this, handler = std::move(handler), error,
                                    length = request.length, buffer = std::move(buffer)]() mutable {
        if (buffer == nullptr) {
          handler(lt::disk_buffer_holder(), error);
          return;
        }
        handler(lt::disk_buffer_holder(*this, buffer.release(), length), error);
      });
    });
  }

  bool async_write(lt::storage_index_t storage, const lt::peer_request& request, const char* data,
                   std::shared_ptr<lt::disk_observer> observer,
                   std::function<void(const lt::storage_error&)> handler,
                   lt::disk_job_flags_t) override {
    std::shared_ptr<TorrentRecord> record = RecordOf(storage);
    const WorkerIndex worker = WriterOf(storage, record.get(), request);
    QueueBlock(worker, storage, std::move(record), request, data, std::move(handler));
    // A piece added whole (torrent_handle::add_piece) comes without an observer: nobody waits.
    // The check and the registration share the lock with Drained, so that a queue drained in
    // between cannot leave the observer waiting for a wake-up that already went by.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queuedBytes <= kHighWater || observer == nullptr) return false;
    m_observers.push_back(std::move(observer));
    return true;
  }

  void async_hash(
      lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> blockHashes,
      lt::disk_job_flags_t flags,
      std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
          handler) override {
    QueueHash(WritersOf(storage, RecordOf(storage).get(), piece),
              [this, record = RecordOf(storage), piece, blockHashes, flags,
           handler = std::move(handler)]() mutable {
      lt::storage_error error;
      lt::sha1_hash hash;
      Verdict verdict;
      if (record == nullptr) {
        error = NotOpen(lt::operation_t::file_read);
      } else {
        hash = Hash(*record, PieceOf(piece), blockHashes,
                    (flags & lt::disk_interface::v1_hash) != 0, &error, &verdict);
      }
      for (Ahead& ahead : verdict.ahead) {
        // Nobody waits for these: the ".part" holds the bytes either way. The copies of one file
        // go to one worker, so that a slow file holds up no other.
        const size_t worker = static_cast<size_t>(ahead.copy->FileNumber() % kCopyWorkers);
        QueueCopyOn(worker, [ahead = std::make_shared<Ahead>(std::move(ahead))] {
          ahead->copy->Run(ahead->bytes->data() + ahead->at);
        });
      }
      Deliver(record, std::move(verdict.copies),
              [this, record, judged = verdict.judged, passed = verdict.passed,
               handler = std::move(handler), piece, hash, error] {
                if (record != nullptr && judged)
                  PostBuckets(*record, record->NoteHashed(PieceOf(piece), passed));
                boost::asio::post(m_context,
                                  [handler, piece, hash, error] { handler(piece, hash, error); });
              });
    });
  }

  void async_hash2(
      lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
      std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
          handler) override {
    QueueHash(WritersOf(storage, RecordOf(storage).get(), piece),
              [this, record = RecordOf(storage), piece, offset, handler = std::move(handler)] {
      lt::storage_error error;
      lt::sha256_hash hash;
      std::vector<char> block;
      bool read = false;
      OnOpenStorage(record.get(), lt::operation_t::file_read, &error, [&](quillmar_storage& s) {
        const int64_t length =
            std::min<int64_t>(lt::default_block_size, s.PieceSize(PieceOf(piece)) - offset);
        block.resize(static_cast<size_t>(std::max<int64_t>(length, 0)));
        read = s.ReadForHash(PieceOf(piece), offset, block.data(),
                             static_cast<int32_t>(block.size()), &error);
      });
      if (read) hash = lt::hasher256(block.data(), static_cast<int>(block.size())).final();
      boost::asio::post(m_context, [handler, piece, hash, error] { handler(piece, hash, error); });
    });
  }

  void async_move_storage(
      lt::storage_index_t, std::string path, lt::move_flags_t,
      std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler)
      override {
    // Moving is not offered: nothing was moved, and the handler says so.
    boost::asio::post(m_context, [handler = std::move(handler), path] {
      handler(lt::status_t::fatal_disk_error, path, Unsupported(lt::operation_t::file_rename));
    });
  }

  // The session releases the files when the torrent has finished: the end of the download.
  void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override {
    Release(storage, std::move(handler), true);
  }

  // A pause or a stop closes the files too, but the download goes on later.
  void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override {
    Release(storage, std::move(handler), false);
  }

  void async_check_files(
      lt::storage_index_t storage, const lt::add_torrent_params* resume,
      lt::aux::vector<std::string, lt::file_index_t>,
      std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
    // Without resume data (a forced re-check) every piece is hashed, as with the switch.
    const bool check = resume == nullptr;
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
          std::lock_guard<StorageLock> lock(record->StorageMutex());
          opened = record->Storage().Open(&error);
        }
        if (!opened) {
          status = lt::status_t::fatal_disk_error;
        } else if (check || record->FullCheck()) {
          status = lt::status_t::need_full_check;
        } else {
          PostBuckets(*record, record->NoteHave(have));
        }
      }
      boost::asio::post(m_context,
                        [handler = std::move(handler), status, error] { handler(status, error); });
    });
  }

  void async_rename_file(
      lt::storage_index_t, lt::file_index_t index, std::string name,
      std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)> handler)
      override {
    // Files keep their names; the handler reports that nothing was renamed.
    boost::asio::post(m_context, [handler = std::move(handler), name, index] {
      lt::storage_error error = Unsupported(lt::operation_t::file_rename);
      error.file(index);
      handler(name, index, error);
    });
  }

  void async_delete_files(lt::storage_index_t, lt::remove_flags_t,
                          std::function<void(const lt::storage_error&)> handler) override {
    // Nothing is deleted, and the handler says so.
    boost::asio::post(m_context, [handler = std::move(handler)] {
      handler(Unsupported(lt::operation_t::file_remove));
    });
  }

  void async_set_file_priority(
      lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
      std::function<void(const lt::storage_error&,
                         lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
          handler) override {
    // The storage keeps no data aside for files of priority 0: every priority is taken as is.
    boost::asio::post(m_context,
                      [handler = std::move(handler), priorities = std::move(priorities)]() mutable {
                        handler(lt::storage_error(), std::move(priorities));
                      });
  }

  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t piece,
                         std::function<void(lt::piece_index_t)> handler) override {
    QueueAfterWrites(WritersOf(storage, RecordOf(storage).get(), piece),
                     [this, record = RecordOf(storage), piece, handler = std::move(handler)] {
      const int32_t index = PieceOf(piece);
      if (record != nullptr) {
        {
          std::lock_guard<StorageLock> lock(record->StorageMutex());
          record->Storage().InvalidatePiece(index);
        }
        record->NoteHashed(index, false);
      }
      boost::asio::post(m_context, [handler, piece] { handler(piece); });
      if (record != nullptr)
        m_registry->Post(record->Event(StorageEvent::Kind::kPieceInvalid, index));
    });
  }

  void update_stats_counters(lt::counters&) const override {}
  std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override { return {}; }

  void abort(bool wait) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    WakeAll();
    if (!wait) return;
    for (Worker& worker : m_workers) {
      if (worker.thread == nullptr) continue;
      Quillmar::Thread::Join(worker.thread);
      Quillmar::Thread::Release(worker.thread);
      worker.thread = nullptr;
    }
  }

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
    bool exited = false;                     // guarded by m_mutex
    Quillmar::Thread::Record* thread = nullptr;
  };

  void Start(Worker& worker, const char* name) {
    worker.owner = this;
    if (Quillmar::Thread::Create(&DiskIo::Run, &worker, &worker.thread, name, false, 0) != 0)
      return;
    worker.thread = nullptr;
    Exited(worker);  // its jobs then run on the network thread
  }

  static uint32_t Run(void* worker) {
    Worker& self = *static_cast<Worker*>(worker);
    self.owner->Loop(self);
    return 0;
  }

  void Loop(Worker& worker) {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        worker.wake.wait(lock, [&] { return !worker.jobs.empty() || m_stopping; });
        if (worker.jobs.empty()) break;
        job = std::move(worker.jobs.front().run);
        worker.jobs.pop_front();
      }
      job();
    }
    Exited(worker);
  }

  void WakeAll() {
    for (Worker& worker : m_workers) worker.wake.notify_all();
  }

  // Once every worker has posted its last completion, the session's network thread may run out
  // of work.
  void Exited(Worker& worker) {
    bool last;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      worker.exited = true;
      last = ++m_exitedWorkers == kWorkerCount;
    }
    if (last) m_work.reset();
  }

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
                  const char* data, std::function<void(const lt::storage_error&)> handler) {
    Worker& worker = m_workers[index];
    std::shared_ptr<BlockWrite> write;
    bool idle;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_queuedBytes += request.length;
      if (!worker.jobs.empty() && worker.jobs.back().write != nullptr) {
        BlockWrite& last = *worker.jobs.back().write;
        if (last.storage == storage && last.record == record && last.piece == request.piece &&
            last.start + static_cast<int64_t>(last.bytes.size()) == request.start) {
          last.bytes.insert(last.bytes.end(), data, data + request.length);
          last.handlers.push_back(std::move(handler));
          return;
        }
      }
      write = std::make_shared<BlockWrite>();
      write->record = std::move(record);
      write->storage = storage;
      write->piece = request.piece;
      write->start = request.start;
      // A piece's first block: the rest of the piece likely follows (room for a MiB of it).
      if (request.start == 0 && write->record != nullptr) {
        const int pieceSize = write->record->Torrent().files().piece_size(request.piece);
        write->bytes.reserve(static_cast<size_t>(
            std::max(std::min(pieceSize, kJoinedWriteRoom), request.length)));
      }
      write->bytes.assign(data, data + request.length);
      write->handlers.push_back(std::move(handler));
      if (worker.exited) {
        // A write after the worker has ended (the session is shutting down) runs here.
        lock.unlock();
        RunBlockWrite(*write);
        return;
      }
      idle = worker.jobs.empty();
      worker.jobs.push_back(QueuedJob{[this, write] { RunBlockWrite(*write); }, write});
    }
    if (idle) worker.wake.notify_one();
  }

  // Once the worker took it from its queue, no block joins it.
  void RunBlockWrite(BlockWrite& write) {
    lt::storage_error error;
    const auto length = static_cast<int32_t>(write.bytes.size());
    OnOpenStorage(write.record.get(), lt::operation_t::file_write, &error,
                  [&](quillmar_storage& s) {
                    s.Write(PieceOf(write.piece), write.start, write.bytes.data(), length, &error);
                  });
    boost::asio::post(m_context, [handlers = std::move(write.handlers), error] {
      for (const auto& handler : handlers) handler(error);
    });
    Drained(length);
  }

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
                              const lt::peer_request& request) {
    int file = 0;
    if (record != nullptr) {
      const lt::file_storage& files = record->Torrent().files();
      const int64_t offset = int64_t{static_cast<int>(request.piece)} * files.piece_length() +
                             request.start;
      if (offset >= 0 && offset < files.total_size())
        file = static_cast<int>(files.file_index_at_offset(offset));
    }
    return static_cast<WorkerIndex>(kStorageWorker + WriterOfFile(storage, file));
  }

  // The write workers of the files the piece's blocks start in, a bit each; all of them when
  // the torrent is unknown or the piece outside it.
  static uint32_t WritersOf(lt::storage_index_t storage, const TorrentRecord* record,
                            lt::piece_index_t piece) {
    if (record == nullptr) return kAllWriters;
    const lt::file_storage& files = record->Torrent().files();
    if (piece < lt::piece_index_t(0) || piece >= files.end_piece()) return kAllWriters;
    const int64_t first = int64_t{static_cast<int>(piece)} * files.piece_length();
    const int64_t last = first + files.piece_size(piece) - 1;
    uint32_t writers = 0;
    for (int file = static_cast<int>(files.file_index_at_offset(first));
         file <= static_cast<int>(files.file_index_at_offset(last)); ++file) {
      writers |= 1u << WriterOfFile(storage, file);
    }
    return writers != 0 ? writers : kAllWriters;
  }

  // Runs `post` once `copies` are done and every verdict before it has been posted.
  void Deliver(const std::shared_ptr<TorrentRecord>& record,
               std::vector<quillmar_storage::PendingCopy> copies, std::function<void()> post) {
    Outcome* outcome;
    {
      std::lock_guard<std::mutex> lock(m_outcomeMutex);
      m_outcomes.push_back(Outcome{std::move(post), copies.size()});
      outcome = &m_outcomes.back();  // a deque keeps its elements in place
      if (!copies.empty()) m_copiesOf[record.get()] += copies.size();
    }
    for (quillmar_storage::PendingCopy& pending : copies) {
      QueueCopy([this, record = record, outcome, pending = std::move(pending)]() mutable {
        pending.copy->Run();
        std::vector<quillmar_storage::PendingCopy> done;
        done.push_back(std::move(pending));
        {
          std::shared_lock<StorageLock> lock(record->StorageMutex());
          record->Storage().FinishCompleteFiles(done);
        }
        // The file is in place: its verdict goes out, and a release of the files may end,
        // while it is flushed to the disk, before its ".part" goes. Waiting for the disk there
        // held up the end of every download by the time the disk took to catch up.
        {
          std::lock_guard<std::mutex> lock(m_outcomeMutex);
          --outcome->pendingCopies;
          if (--m_copiesOf[record.get()] == 0) m_copiesOf.erase(record.get());
        }
        m_copiesDone.notify_all();
        PostReadyOutcomes();
        // The flush and the ".part"'s removal need no more of the storage: the record may end
        // meanwhile (the download's end waits for it, not for the disk).
        record.reset();
        done.front().copy->DeletePart();
      });
    }
    PostReadyOutcomes();
  }

  // Posts the verdicts at the front whose copies are done, in order, without locks held. One
  // thread posts at a time; a change made meanwhile is seen by that thread's next round.
  void PostReadyOutcomes() {
    std::unique_lock<std::mutex> lock(m_outcomeMutex);
    if (m_postingOutcomes) return;
    m_postingOutcomes = true;
    while (true) {
      std::vector<std::function<void()>> ready;
      while (!m_outcomes.empty() && m_outcomes.front().pendingCopies == 0) {
        ready.push_back(std::move(m_outcomes.front().post));
        m_outcomes.pop_front();
      }
      if (ready.empty()) break;
      lock.unlock();
      for (std::function<void()>& post : ready) post();
      lock.lock();
    }
    m_postingOutcomes = false;
  }

  void WaitForCopies(const TorrentRecord* record) {
    std::unique_lock<std::mutex> lock(m_outcomeMutex);
    m_copiesDone.wait(lock, [&] { return m_copiesOf.count(record) == 0; });
  }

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

  void Drained(int64_t length) {
    std::vector<std::shared_ptr<lt::disk_observer>> observers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if ((m_queuedBytes -= length) > kLowWater) return;
      observers.swap(m_observers);
    }
    for (auto& observer : observers)
      boost::asio::post(m_context, [observer] { observer->on_disk(); });
  }

  void Release(lt::storage_index_t storage, std::function<void()> handler, bool finished) {
    QueueAfterWrites(kAllWriters, [this, record = RecordOf(storage), handler = std::move(handler),
                      finished] {
      if (record != nullptr) {
        WaitForCopies(record.get());
        std::lock_guard<StorageLock> lock(record->StorageMutex());
        record->Storage().ReleaseFiles();
      }
      if (handler) boost::asio::post(m_context, handler);
      if (record != nullptr && finished)
        m_registry->Post(record->Event(StorageEvent::Kind::kFilesReleased, -1));
    });
  }

  // Reads the piece under the lock, hashes it outside, then takes the storage's own verdict on
  // it under the lock again: whether it passed and the final copies of the files it completed,
  // which the caller runs.
  lt::sha1_hash Hash(TorrentRecord& record, int32_t piece, lt::span<lt::sha256_hash> blockHashes,
                     bool v1, lt::storage_error* error, Verdict* verdict) {
    lt::sha1_hash hash;
    // Kept from piece to piece: a fresh piece-sized block each time would come from new pages.
    thread_local std::vector<char> bytes;
    {
      std::shared_lock<StorageLock> lock(record.StorageMutex());
      quillmar_storage& storage = record.Storage();
      if (!storage.IsOpen() || piece < 0 || piece >= storage.NumPieces()) {
        *error = NotOpen(lt::operation_t::file_read);
        return hash;
      }
      bytes.resize(static_cast<size_t>(storage.PieceSize(piece)));
      const bool read = storage.ReadForHash(piece, 0, bytes.data(),
                                            static_cast<int32_t>(bytes.size()), error);
      storage.ForgetHeldData(piece);
      if (!read) return hash;
    }
    const int64_t size = static_cast<int64_t>(bytes.size());
    if (v1) hash = lt::hasher(bytes.data(), static_cast<int>(size)).final();
    for (int block = 0; block < static_cast<int>(blockHashes.size()); ++block) {
      const int64_t offset = int64_t{block} * lt::default_block_size;
      if (offset >= size) break;
      const int length = static_cast<int>(std::min<int64_t>(lt::default_block_size, size - offset));
      blockHashes[block] = lt::hasher256(bytes.data() + offset, length).final();
    }
    const lt::torrent_info& torrent = record.Torrent();
    if (!v1 || !torrent.info_hashes().has_v1()) return hash;
    const bool passed = hash == torrent.hash_for_piece(lt::piece_index_t(piece));
    {
      std::shared_lock<StorageLock> lock(record.StorageMutex());
      // The buckets take the verdict when it is posted, in the order the session gets them.
      record.NoteChecked(piece, passed);
      verdict->judged = true;
      verdict->passed = passed;
      // A piece that fails its hash outside a download (a full check of the files on disk) gets
      // no clear from the session: its ranges are forgotten here, so that the files' own records
      // (a streamed file's block record) no longer count the bad bytes as present.
      if (!passed && record.Storage().IsOpen()) record.Storage().InvalidatePiece(piece);
      if (passed && record.Storage().IsOpen()) {
        // Files the piece completes are copied whole; the others take the piece ahead, from
        // the bytes just hashed.
        verdict->copies = record.Storage().BeginCompleteFilesOf(piece, record.GoodPieces());
        for (quillmar_storage::AheadCopy& copy : record.Storage().BeginRangeCopies(piece))
          verdict->ahead.push_back(Ahead{std::move(copy.copy), copy.at, {}});
      }
    }
    if (!verdict->ahead.empty()) {
      // The copies take the piece's buffer as it is; the next piece is read into a spare one.
      PieceBytes shared(new std::vector<char>(std::move(bytes)), [this](std::vector<char>* used) {
        GiveSpare(std::move(*used));
        delete used;
      });
      bytes = TakeSpare();
      for (Ahead& ahead : verdict->ahead) ahead.bytes = shared;
    }
    return hash;
  }

  // Piece buffers are kept for reuse: a fresh piece-sized block each time would come from new
  // pages, which the system clears first.
  std::vector<char> TakeSpare() {
    std::lock_guard<std::mutex> lock(m_spareMutex);
    if (m_spares.empty()) return {};
    std::vector<char> spare = std::move(m_spares.back());
    m_spares.pop_back();
    return spare;
  }

  void GiveSpare(std::vector<char> buffer) {
    std::lock_guard<std::mutex> lock(m_spareMutex);
    if (m_spares.size() < kMaxSpares) m_spares.push_back(std::move(buffer));
  }

  void PostBuckets(TorrentRecord& record, const std::vector<int32_t>& buckets) {
    for (const int32_t bucket : record.InOrder(buckets))
      m_registry->Post(record.Event(StorageEvent::Kind::kBucketComplete, bucket));
  }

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

}  // namespace

lt::disk_io_constructor_type MakeDiskIoConstructor(std::shared_ptr<StorageRegistry> registry) {
  // Streamed files open with preallocation, which the file interface runs only once the
  // storage layer's preallocator is installed.
  if (Quillmar::File::GetPreallocateRunner() == nullptr) Quillmar::Storage::InstallPreallocator();
  return [registry](lt::io_context& context, const lt::settings_interface&,
                    lt::counters&) -> std::unique_ptr<lt::disk_interface> {
    return std::make_unique<DiskIo>(context, registry);
  };
}

}  // namespace Shared::BitTorrent
