/*
 * Maps a torrent's pieces onto its files and reads, writes, checks and invalidates ranges of them.
 * Open builds m_files, keyed by each file's first byte in the torrent; the piece operations then
 * go through Locate, which splits a range at file borders and hands each share to RunOn, under
 * that file's mutex. Failures travel as StorageException and end at the entry points as a
 * libtorrent error or a plain false, the file index coming from the thread's LastFile. Loose files
 * are finished in steps: begin a copy under the lock, run it without, then finish it under the
 * lock.
 */
#include "agent/download/storage/internal/TorrentStorage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "agent/download/storage/LooseStorageFile.h"
#include "agent/download/storage/PartRecords.h"
#include "agent/download/storage/Volume.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/FileTypes.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"

namespace Shared::BitTorrent {
namespace {

namespace File = Quillmar::File;

lt::error_code Generic(int value) {
  return lt::error_code(value, boost::system::generic_category());
}

// A file that cannot be looked up counts as 0 bytes, so NeededBytes plans for all of it.
uint64_t SizeOnDisk(const std::string& path) {
  File::FileInfo info;
  if (!File::GetFileInfoByName(path.c_str(), &info) || info.size < 0) return 0;
  return static_cast<uint64_t>(info.size);
}

// The ".part" of a file whose every block is written, one record per block.
uint64_t FullPartSize(uint64_t size) {
  // The block count is rounded up: a file one byte longer than kLooseBlockSize has two records and
  // so two headers.
  return size + kPartHeaderSize * ((size + kLooseBlockSize - 1) / kLooseBlockSize);
}

}  // namespace

lt::error_code ErrorCodeOf(int32_t coreCode) {
  switch (coreCode) {
    case File::kErrorNone:
      return lt::error_code();
    case 1:
      return Generic(EEXIST);
    case File::kErrorNotFound:
      return Generic(ENOENT);
    case File::kErrorLockCreate:
    case File::kErrorOpenFailed:
      return Generic(EACCES);
    case File::kErrorInvalid:
      return Generic(EINVAL);
    case File::kErrorDiskFull:
      return Generic(ENOSPC);
    default:
      break;
  }
  // A system call's failure carries its errno above the system base: a write into a full volume
  // is the full disk the session reacts to, not an input/output error.
  if (coreCode > File::kErrorSystemBase) {
    const int error = coreCode - File::kErrorSystemBase;
    return Generic(error == EDQUOT ? ENOSPC : error);
  }
  // Codes that are neither listed above nor above the system base end here as a general
  // input/output error.
  return Generic(EIO);
}

quillmar_storage::quillmar_storage(TorrentLayout layout, std::string savePath,
                                   std::unique_ptr<QlmStorageProgressCallback> callback,
                                   IVolume* volume)
    : m_layout(std::move(layout)),
      m_savePath(std::move(savePath)),
      m_callback(std::move(callback)),
      m_volume(volume) {}

quillmar_storage::~quillmar_storage() = default;

// One slot per thread, shared by every storage used on that thread. Open, Read, Write and
// ReadForHash reset it to -1 first, so that an error raised before a file is reached does not name
// the file of an earlier call.
lt::file_index_t& quillmar_storage::LastFile() {
  thread_local lt::file_index_t file{-1};
  return file;
}

std::string quillmar_storage::PathOf(const TorrentFileEntry& entry) const {
  if (m_savePath.empty()) return entry.path;
  std::string joined;
  File::PathJoinString(joined, m_savePath, entry.path);
  return joined;
}

// Must run on the thread where the operation failed and before that thread starts another one,
// because the file index comes from LastFile.
lt::storage_error quillmar_storage::ErrorOf(const StorageException& e,
                                            lt::operation_t operation) const {
  // A stop without a core error still has to reach the session as an error.
  const lt::error_code code = e.Code() != 0 ? ErrorCodeOf(e.Code()) : Generic(ECANCELED);
  return lt::storage_error(code, LastFile(), operation);
}

uint64_t quillmar_storage::NeededBytes() const {
  uint64_t needed = 0;
  for (const TorrentFileEntry& entry : m_layout.files) {
    if (Quillmar::String::EqualsNoCase(entry.name.c_str(), kAlignmentName) ||
        !m_callback->IsWanted(entry.tags))
      continue;
    const std::string path = PathOf(entry);
    const uint64_t onDisk = SizeOnDisk(path);
    if (KindOfType(entry) == kKindLoose) {
      // The final file is written beside the old one and renamed over it, while the ".part"
      // still holds every block.
      if (onDisk == entry.size || entry.size == 0) continue;
      const uint64_t part = SizeOnDisk(path + kPartSuffix);
      const uint64_t full = FullPartSize(entry.size);
      // The rest of the ".part" and a whole final file are both counted. If the size is 100, the
      // full ".part" 110 and 40 bytes of it exist, this adds 70 + 100 = 170.
      needed += (full > part ? full - part : 0) + entry.size;
    } else if (entry.size > onDisk) {
      // Other kinds need only the bytes missing at the end: a 100-byte file with 30 on disk adds
      // 70.
      needed += entry.size - onDisk;
    }
  }
  return needed + kDiskSpaceMargin;
}

// Creates the save folder as a side effect. Space exactly equal to the need is not enough, and a
// volume whose free space is unknown reads as 0 and is treated as full.
bool quillmar_storage::HasEnoughDiskSpace() {
  File::MakeDirectory(m_savePath.c_str(), true);
  const uint64_t free = m_volume->FreeBytes(m_savePath);
  return static_cast<int64_t>(free) > static_cast<int64_t>(NeededBytes());
}

// Does nothing when already open. After a failure m_files is empty and m_initialized still false,
// so a later call starts again from the beginning.
bool quillmar_storage::Open(lt::storage_error* error) {
  if (m_initialized) return true;
  LastFile() = lt::file_index_t(-1);
  try {
    const bool roomy = HasEnoughDiskSpace();
    // Set ahead of the disk-full throw, so the total size is known even when Open refuses for lack
    // of space.
    m_totalSize = m_layout.totalSize;
    if (!roomy) throw StorageException(File::kErrorDiskFull, m_savePath);
    m_files.clear();
    uint64_t start = 0;
    for (size_t i = 0; i < m_layout.files.size(); ++i) {
      TorrentFileEntry entry = m_layout.files[i];
      entry.path = PathOf(entry);
      LastFile() = lt::file_index_t(static_cast<int>(i));
      // Cleared so that a code read after a null result belongs to this file and not to an earlier
      // call.
      Quillmar::Error::SetLast(0);
      std::unique_ptr<StorageFile> file = CreateStorageFile(entry, m_callback.get());
      if (file == nullptr) {
        const int32_t code = Quillmar::Error::GetLast();
        // A null result is reported against the save path with no file index, whereas an exception
        // thrown by CreateStorageFile keeps the index set above.
        LastFile() = lt::file_index_t(-1);
        throw StorageException(code, m_savePath);
      }
      // Empty files are left out because they would share a key with the file after them: sizes
      // 10, 0 and 5 give starts 0, 10 and 10.
      if (file->GetSize() > 0) m_files[start] = Stored{std::move(file), LastFile()};
      start += entry.size;
    }
  } catch (const StorageException& e) {
    *error = ErrorOf(e, lt::operation_t::file_open);
    m_files.clear();
    return false;
  }
  m_initialized = true;
  Quillmar::Error::SetLast(0);
  return true;
}

// Finds a file only by its exact first byte in the torrent; an offset inside a file gives null.
StorageFile* quillmar_storage::FileAt(uint64_t offset) const {
  auto it = m_files.find(offset);
  return it == m_files.end() ? nullptr : it->second.file.get();
}

// `offset` is within the file. `*share` holds the bytes asked for on entry and, after a plain read
// or a write, the bytes the file reported. A failure with a core error set throws; one without it
// returns false.
bool quillmar_storage::RunOn(Stored& stored, uint64_t offset, char* buffer, int64_t* share, Op op) {
  LastFile() = stored.index;
  std::lock_guard<std::mutex> lock(*stored.mutex);
  StorageFile& file = *stored.file;
  Quillmar::Error::SetLast(0);
  int32_t length = static_cast<int32_t>(*share);
  switch (op) {
    case Op::kPresent:
      return file.IsRangePresent(offset, static_cast<uint64_t>(*share));
    case Op::kInvalidate:
      return file.InvalidateRange(offset, static_cast<uint64_t>(*share));
    case Op::kRead:
    case Op::kHashRead: {
      const bool ok = file.Read(offset, buffer, &length);
      if (!ok && Quillmar::Error::GetLast() != 0)
        throw StorageException(Quillmar::Error::GetLast(), file.GetPath());
      // Only a failure without a core error, or a short read, gets here, since a real error has
      // thrown above. `*share` keeps its full value, so Locate moves on to the next file as if the
      // bytes had been read.
      if (op == Op::kHashRead && (!ok || length != *share)) {
        // Missing bytes: zeros, so that the hash fails and the piece is fetched.
        std::memset(buffer, 0, static_cast<size_t>(*share));
        return true;
      }
      *share = length;
      return ok;
    }
    case Op::kWrite: {
      const bool ok = file.Write(offset, buffer, &length);
      if (!ok && Quillmar::Error::GetLast() != 0)
        throw StorageException(Quillmar::Error::GetLast(), file.GetPath());
      *share = length;
      return ok;
    }
  }
  return false;
}

// Returns the bytes covered: `length` when the range is served in full, less when the files end
// first, 0 when no file holds the start, -1 when a file refuses. With 16-byte pieces and files of
// 10 and 20 bytes, piece 0 takes 10 bytes from the first file and 6 from the second.
int64_t quillmar_storage::Locate(int32_t piece, int64_t offset, char* buffer, int64_t length,
                                 Op op) {
  const int64_t absolute = int64_t{piece} * m_layout.pieceLength + offset;
  // upper_bound gives the first file starting after the offset, so the one before it is the file
  // that can hold the offset.
  auto it = m_files.upper_bound(static_cast<uint64_t>(absolute));
  if (it == m_files.begin()) return 0;
  --it;
  const int64_t inFile = absolute - static_cast<int64_t>(it->first);
  int64_t share =
      std::min<int64_t>(length, static_cast<int64_t>(it->second.file->GetSize()) - inFile);
  if (share <= 0) return 0;
  const int64_t wanted = share;
  if (!RunOn(it->second, static_cast<uint64_t>(inFile), buffer, &share, op) || share != wanted)
    return -1;
  int64_t done = share;
  while (done < length) {
    if (++it == m_files.end()) return done;
    share = std::min<int64_t>(static_cast<int64_t>(it->second.file->GetSize()), length - done);
    // Each further file is entered at its first byte. The presence check and invalidation pass no
    // buffer, and null must stay null instead of being advanced.
    if (!RunOn(it->second, 0, buffer != nullptr ? buffer + done : nullptr, &share, op)) return -1;
    done += share;
  }
  return done;
}

bool quillmar_storage::PiecePresent(int32_t piece) {
  return RangePresent(piece, 0, static_cast<int32_t>(PieceSize(piece)));
}

// Gives false, with no error reported, when the storage is not open, the piece is out of range, a
// file throws or part of the range lies in no file.
bool quillmar_storage::RangePresent(int32_t piece, int32_t offset, int32_t length) {
  if (!m_initialized || piece < 0 || piece >= m_layout.numPieces) return false;
  try {
    return Locate(piece, offset, nullptr, length, Op::kPresent) == length;
  } catch (const StorageException&) {
    return false;
  }
}

int quillmar_storage::Read(int32_t piece, int32_t offset, char* buffer, int32_t length,
                           lt::storage_error* error) {
  Quillmar::Error::SetLast(0);
  LastFile() = lt::file_index_t(-1);
  // The sum is made in 64 bits, so a large offset plus length cannot wrap round and pass the test.
  if (piece < 0 || piece >= m_layout.numPieces || offset < 0 || length < 0 ||
      PieceSize(piece) < int64_t{offset} + length) {
    *error = lt::storage_error(Generic(EINVAL), LastFile(), lt::operation_t::file_read);
    return -1;
  }
  try {
    // Before Open has succeeded m_files is empty, so Locate covers 0 bytes and a non-empty read
    // ends as file_too_short.
    if (Locate(piece, offset, buffer, length, Op::kRead) == length) return length;
    *error = lt::storage_error(lt::errors::make_error_code(lt::errors::file_too_short), LastFile(),
                               lt::operation_t::file_read);
  } catch (const StorageException& e) {
    *error = ErrorOf(e, lt::operation_t::file_read);
  }
  return -1;
}

int quillmar_storage::Write(int32_t piece, int32_t offset, const char* buffer, int32_t length,
                            lt::storage_error* error) {
  LastFile() = lt::file_index_t(-1);
  if (piece < 0 || piece >= m_layout.numPieces || offset < 0 || length < 0 ||
      PieceSize(piece) < int64_t{offset} + length) {
    *error = lt::storage_error(Generic(EINVAL), LastFile(), lt::operation_t::file_write);
    return -1;
  }
  try {
    // The files take the bytes as they are; Locate's buffer is not written through.
    if (Locate(piece, offset, const_cast<char*>(buffer), length, Op::kWrite) == length)
      return length;
    *error = lt::storage_error(Generic(EINVAL), LastFile(), lt::operation_t::file_write);
  } catch (const StorageException& e) {
    *error = ErrorOf(e, lt::operation_t::file_write);
  }
  return -1;
}

// Missing bytes are not an error here: they come back as zeros with a true result. False means a
// range outside the piece or a StorageException.
bool quillmar_storage::ReadForHash(int32_t piece, int32_t offset, char* buffer, int32_t length,
                                   lt::storage_error* error) {
  LastFile() = lt::file_index_t(-1);
  if (piece < 0 || piece >= m_layout.numPieces || PieceSize(piece) < int64_t{offset} + length) {
    *error = lt::storage_error(Generic(EINVAL), LastFile(), lt::operation_t::file_read);
    return false;
  }
  try {
    const int64_t done = Locate(piece, offset, buffer, length, Op::kHashRead);
    // RunOn does not answer false for a hash read, so a smaller count means the files ended early;
    // the rest of the buffer is zeroed so that no old contents are hashed.
    if (done >= 0 && done < length)
      std::memset(buffer + done, 0, static_cast<size_t>(length - done));
    return true;
  } catch (const StorageException& e) {
    *error = ErrorOf(e, lt::operation_t::file_read);
    return false;
  }
}

// The entries stay in m_files and the storage stays open. Each file is locked only for its own
// release, so this waits for an operation under way on it.
void quillmar_storage::ReleaseFiles() {
  for (auto& [start, stored] : m_files) {
    std::lock_guard<std::mutex> lock(*stored.mutex);
    stored.file->Release();
  }
}

// Locate stops at the first file that refuses, so after a false result files earlier in the piece
// may already have dropped their share.
bool quillmar_storage::InvalidatePiece(int32_t piece) {
  if (!m_initialized || piece < 0 || piece >= m_layout.numPieces) return false;
  try {
    return Locate(piece, 0, nullptr, PieceSize(piece), Op::kInvalidate) == PieceSize(piece);
  } catch (const StorageException&) {
    return false;
  }
}

// Touches only files of kind kKindDummy. The piece must be a valid one, as its number is not
// tested here.
void quillmar_storage::ForgetHeldData(int32_t piece) {
  const uint64_t from = static_cast<uint64_t>(int64_t{piece} * m_layout.pieceLength);
  const uint64_t to = from + static_cast<uint64_t>(PieceSize(piece));
  for (auto& [start, stored] : m_files) {
    const uint64_t end = start + stored.file->GetSize();
    if (stored.file->GetKind() != kKindDummy || end <= from || start >= to) continue;
    const uint64_t inFile = from > start ? from - start : 0;
    std::lock_guard<std::mutex> lock(*stored.mutex);
    // For a piece at bytes 16 to 32 and a file at 10 to 20, inFile is 6 and the length 20 - 10 - 6
    // = 4.
    stored.file->InvalidateRange(inFile, std::min(end, to) - start - inFile);
  }
}

// Runs all the steps in line. The ".part" goes last, because it holds the blocks until the final
// file is in place.
void quillmar_storage::CompleteFilesOf(int32_t piece, const std::vector<bool>& good) {
  std::vector<PendingCopy> copies = BeginCompleteFilesOf(piece, good);
  for (PendingCopy& pending : copies) pending.copy->Run();
  FinishCompleteFiles(copies);
  for (PendingCopy& pending : copies) pending.copy->DeletePart();
}

// Starts copies only for loose files that overlap the piece and whose every piece is good; the
// caller then runs them and passes them to FinishCompleteFiles. A piece beyond the end of `good`
// counts as not good.
std::vector<quillmar_storage::PendingCopy> quillmar_storage::BeginCompleteFilesOf(
    int32_t piece, const std::vector<bool>& good) {
  std::vector<PendingCopy> copies;
  if (piece < 0 || piece >= m_layout.numPieces) return copies;
  const int64_t pieceLength = m_layout.pieceLength;
  const uint64_t from = static_cast<uint64_t>(int64_t{piece} * pieceLength);
  const uint64_t to = from + static_cast<uint64_t>(PieceSize(piece));
  for (auto& [start, stored] : m_files) {
    const uint64_t end = start + stored.file->GetSize();
    if (stored.file->GetKind() != kKindLoose || end <= from || start >= to) continue;
    const int64_t first = static_cast<int64_t>(start) / pieceLength;
    // Taken from the last byte, not the end: with 16-byte pieces a file ending at 32 has 31 / 16 =
    // 1 as its last piece, where 32 / 16 would also demand piece 2.
    const int64_t last = static_cast<int64_t>(end - 1) / pieceLength;
    bool allGood = true;
    for (int64_t p = first; p <= last && allGood; ++p)
      allGood = p < static_cast<int64_t>(good.size()) && good[static_cast<size_t>(p)];
    if (!allGood) continue;
    std::lock_guard<std::mutex> lock(*stored.mutex);
    // Good verdicts are not enough: the file itself must hold all its data, which is asked under
    // its lock because writes can change it.
    if (!stored.file->HasAllData()) continue;
    std::unique_ptr<FinalCopy> copy = static_cast<LooseStorageFile&>(*stored.file).BeginComplete();
    // The start offset is kept as the key by which FinishCompleteFiles finds the file again.
    if (copy != nullptr) copies.push_back(PendingCopy{start, std::move(copy)});
  }
  return copies;
}

// Unlike BeginCompleteFilesOf, asks nothing about the file's other pieces: each loose file the
// piece overlaps is offered its share, and a null copy is left out.
std::vector<quillmar_storage::AheadCopy> quillmar_storage::BeginRangeCopies(int32_t piece) {
  std::vector<AheadCopy> copies;
  if (piece < 0 || piece >= m_layout.numPieces) return copies;
  const uint64_t from = static_cast<uint64_t>(int64_t{piece} * m_layout.pieceLength);
  const uint64_t to = from + static_cast<uint64_t>(PieceSize(piece));
  for (auto& [start, stored] : m_files) {
    const uint64_t end = start + stored.file->GetSize();
    if (stored.file->GetKind() != kKindLoose || end <= from || start >= to) continue;
    const uint64_t inFile = from > start ? from - start : 0;
    std::lock_guard<std::mutex> lock(*stored.mutex);
    std::unique_ptr<RangeCopy> copy =
        static_cast<LooseStorageFile&>(*stored.file)
            .BeginRangeCopy(inFile, std::min(end, to) - start - inFile);
    if (copy != nullptr) {
      // The second value is where the share begins within the piece: for a piece at 16 to 32 and a
      // file starting at 20 it is 4.
      copies.push_back(AheadCopy{std::move(copy), static_cast<int64_t>(start + inFile - from)});
    }
  }
  return copies;
}

// The file locks were not held while the copies ran, so each file is looked up and locked again;
// an entry that is gone or no longer loose is passed over.
void quillmar_storage::FinishCompleteFiles(std::vector<PendingCopy>& copies) {
  for (PendingCopy& pending : copies) {
    auto it = m_files.find(pending.start);
    if (it == m_files.end() || it->second.file->GetKind() != kKindLoose) continue;
    std::lock_guard<std::mutex> lock(*it->second.mutex);
    static_cast<LooseStorageFile&>(*it->second.file).FinishComplete(*pending.copy);
  }
}

}  // namespace Shared::BitTorrent
