// The disk I/O's workers and their job queues, and the block writes: which worker writes a
// block, how the blocks of a piece join one write, and the queue's high and low water.
#include <boost/asio/post.hpp>

#include "agent/download/storage/internal/DiskIo.h"

namespace Shared::BitTorrent {
namespace {

constexpr int64_t kHighWater = int64_t{16} << 20;
constexpr int64_t kLowWater = int64_t{8} << 20;
// The room a piece's first block write keeps for the blocks that may join it.
constexpr int kJoinedWriteRoom = 1 << 20;

}  // namespace

bool DiskIo::async_write(lt::storage_index_t storage, const lt::peer_request& request,
                         const char* data, std::shared_ptr<lt::disk_observer> observer,
                         std::function<void(const lt::storage_error&)> handler,
                         lt::disk_job_flags_t) {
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

void DiskIo::Start(Worker& worker, const char* name) {
  worker.owner = this;
  if (Quillmar::Thread::Create(&DiskIo::Run, &worker, &worker.thread, name, false, 0) != 0) return;
  worker.thread = nullptr;
  Exited(worker);  // its jobs then run on the network thread
}

void DiskIo::Loop(Worker& worker) {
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

void DiskIo::Exited(Worker& worker) {
  bool last;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    worker.exited = true;
    last = ++m_exitedWorkers == kWorkerCount;
  }
  if (last) m_work.reset();
}

void DiskIo::QueueBlock(WorkerIndex index, lt::storage_index_t storage,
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
      write->bytes.reserve(
          static_cast<size_t>(std::max(std::min(pieceSize, kJoinedWriteRoom), request.length)));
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

void DiskIo::RunBlockWrite(BlockWrite& write) {
  lt::storage_error error;
  const auto length = static_cast<int32_t>(write.bytes.size());
  OnOpenStorage(write.record.get(), lt::operation_t::file_write, &error, [&](quillmar_storage& s) {
    s.Write(PieceOf(write.piece), write.start, write.bytes.data(), length, &error);
  });
  boost::asio::post(m_context, [handlers = std::move(write.handlers), error] {
    for (const auto& handler : handlers) handler(error);
  });
  Drained(length);
}

DiskIo::WorkerIndex DiskIo::WriterOf(lt::storage_index_t storage, const TorrentRecord* record,
                                     const lt::peer_request& request) {
  int file = 0;
  if (record != nullptr) {
    const lt::file_storage& files = record->Torrent().files();
    const int64_t offset =
        int64_t{static_cast<int>(request.piece)} * files.piece_length() + request.start;
    if (offset >= 0 && offset < files.total_size())
      file = static_cast<int>(files.file_index_at_offset(offset));
  }
  return static_cast<WorkerIndex>(kStorageWorker + WriterOfFile(storage, file));
}

uint32_t DiskIo::WritersOf(lt::storage_index_t storage, const TorrentRecord* record,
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

void DiskIo::Drained(int64_t length) {
  std::vector<std::shared_ptr<lt::disk_observer>> observers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((m_queuedBytes -= length) > kLowWater) return;
    observers.swap(m_observers);
  }
  for (auto& observer : observers)
    boost::asio::post(m_context, [observer] { observer->on_disk(); });
}

}  // namespace Shared::BitTorrent
