// The disk I/O's hash checks and what follows a verdict: the pieces read back and hashed, the
// good ones copied ahead into the loose files' final files, the final copies of the files a
// piece completes, the verdicts posted in order once those are in place, and the release of the
// files behind the copies.
#include <boost/asio/post.hpp>
#include <libtorrent/hasher.hpp>

#include "agent/download/storage/internal/DiskIo.h"

namespace Shared::BitTorrent {

void DiskIo::async_hash(
    lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> blockHashes,
    lt::disk_job_flags_t flags,
    std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
        handler) {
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
                // Nobody waits for these: the ".part" holds the bytes either way. The copies of one
                // file go to one worker, so that a slow file holds up no other.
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
                        boost::asio::post(m_context, [handler, piece, hash, error] {
                          handler(piece, hash, error);
                        });
                      });
            });
}

void DiskIo::async_hash2(
    lt::storage_index_t storage, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
    std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
        handler) {
  QueueHash(WritersOf(storage, RecordOf(storage).get(), piece), [this, record = RecordOf(storage),
                                                                 piece, offset,
                                                                 handler = std::move(handler)] {
    lt::storage_error error;
    lt::sha256_hash hash;
    std::vector<char> block;
    bool read = false;
    OnOpenStorage(record.get(), lt::operation_t::file_read, &error, [&](quillmar_storage& s) {
      const int64_t length =
          std::min<int64_t>(lt::default_block_size, s.PieceSize(PieceOf(piece)) - offset);
      block.resize(static_cast<size_t>(std::max<int64_t>(length, 0)));
      read = s.ReadForHash(PieceOf(piece), offset, block.data(), static_cast<int32_t>(block.size()),
                           &error);
    });
    if (read) hash = lt::hasher256(block.data(), static_cast<int>(block.size())).final();
    boost::asio::post(m_context, [handler, piece, hash, error] { handler(piece, hash, error); });
  });
}

void DiskIo::async_clear_piece(lt::storage_index_t storage, lt::piece_index_t piece,
                               std::function<void(lt::piece_index_t)> handler) {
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

lt::sha1_hash DiskIo::Hash(TorrentRecord& record, int32_t piece,
                           lt::span<lt::sha256_hash> blockHashes, bool v1, lt::storage_error* error,
                           Verdict* verdict) {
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
    const bool read =
        storage.ReadForHash(piece, 0, bytes.data(), static_cast<int32_t>(bytes.size()), error);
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

std::vector<char> DiskIo::TakeSpare() {
  std::lock_guard<std::mutex> lock(m_spareMutex);
  if (m_spares.empty()) return {};
  std::vector<char> spare = std::move(m_spares.back());
  m_spares.pop_back();
  return spare;
}

void DiskIo::GiveSpare(std::vector<char> buffer) {
  std::lock_guard<std::mutex> lock(m_spareMutex);
  if (m_spares.size() < kMaxSpares) m_spares.push_back(std::move(buffer));
}

void DiskIo::PostBuckets(TorrentRecord& record, const std::vector<int32_t>& buckets) {
  for (const int32_t bucket : record.InOrder(buckets))
    m_registry->Post(record.Event(StorageEvent::Kind::kBucketComplete, bucket));
}

void DiskIo::async_release_files(lt::storage_index_t storage, std::function<void()> handler) {
  Release(storage, std::move(handler), true);
}

void DiskIo::async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) {
  Release(storage, std::move(handler), false);
}

void DiskIo::Deliver(const std::shared_ptr<TorrentRecord>& record,
                     std::vector<quillmar_storage::PendingCopy> copies,
                     std::function<void()> post) {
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

void DiskIo::PostReadyOutcomes() {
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

void DiskIo::WaitForCopies(const TorrentRecord* record) {
  std::unique_lock<std::mutex> lock(m_outcomeMutex);
  m_copiesDone.wait(lock, [&] { return m_copiesOf.count(record) == 0; });
}

void DiskIo::Release(lt::storage_index_t storage, std::function<void()> handler, bool finished) {
  QueueAfterWrites(kAllWriters,
                   [this, record = RecordOf(storage), handler = std::move(handler), finished] {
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

}  // namespace Shared::BitTorrent
