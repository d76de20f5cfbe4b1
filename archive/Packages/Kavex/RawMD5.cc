/*
 * Checks a file's stored bytes against one MD5 per fixed-size chunk and produces those MD5s when
 * the file is written. OpenMD5VerifiedPath builds a second record whose stack holds just this
 * layer and puts it between the file's handler and the archive file. A read is classified by the
 * chunks it touches, fetched, and then checked by ValidateRead; a write updates the table in
 * memory, and closing the path stores the table behind the data. The ChunkValidator in the
 * record's layer state carries the table, one shared chunk buffer and the request in progress, so
 * the buffer must be emptied before the next chunk is read.
 */
#include "archive/Packages/Kavex/internal/RawMD5.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace S = System_Kavex;

namespace {

constexpr uint32_t kMd5Size = 16;

bool IsZero(const uint8_t* md5) {
  for (uint32_t i = 0; i < kMd5Size; ++i) {
    if (md5[i] != 0) return false;
  }
  return true;
}

// Exactly `count` bytes at `offset` of the data through the record's read entry.
bool ReadExactly(ChunkValidator* v, void* buffer, int64_t offset, uint32_t count) {
  // The entry and the handler belong to the path's record, whose handler targets the archive file
  // itself, so this read does not come back through Md5Read.
  FileRecord* record = v->record;
  if (record->readEntry == nullptr || !record->handler) return false;
  uint32_t n = count;
  // The entry may lower n to what it really read; a short read counts as a failure.
  return record->readEntry(record->handler.get(), buffer, offset, &n) && n == count;
}

bool WriteThrough(ChunkValidator* v, const void* buffer, int64_t offset, uint32_t count) {
  FileRecord* record = v->record;
  if (record->writeEntry == nullptr || !record->handler) return false;
  return record->writeEntry(record->handler.get(), buffer, offset, count);
}

bool ReadChunk(ChunkValidator* v, uint32_t index) {
  const uint32_t length = v->LengthOf(index);
  // The buffer grows but does not shrink, so its size can exceed the current chunk. Use LengthOf,
  // not the buffer size, as the number of valid bytes.
  if (v->chunk.size() < length) v->chunk.assign(length, 0);
  return ReadExactly(v, v->chunk.data(), int64_t{index} * v->chunkSize, length);
}

// Validates chunk `index` in the chunk buffer and copies the requested part of it (the bytes of
// the chunk at or after `from`, at most `count`) to `out`.
bool ValidateAndCopy(ChunkValidator* v, uint32_t index, uint64_t from, uint8_t* out,
                     uint32_t count) {
  bool repaired = false;
  // Comes before the copy because the error handler may repair the chunk buffer, and the caller
  // has to receive the repaired bytes.
  if (!ValidateBlock(v, v->chunk.data(), index, v->LengthOf(index), &repaired)) return false;
  const uint64_t start = uint64_t{index} * v->chunkSize;
  // With 4096-byte chunks, a request from 5000 in chunk 1 copies from 5000 - 4096 = 904 in the
  // buffer. The caller makes sure that the part ends inside the chunk.
  std::memcpy(out, v->chunk.data() + (from - start), count);
  return true;
}

}  // namespace

// For 10000 bytes in chunks of 4096 the lengths are 4096, 4096 and 1808, and index 3 gives 0.
uint32_t ChunkValidator::LengthOf(uint32_t index) const {
  const uint64_t start = uint64_t{index} * chunkSize;
  if (start >= dataSize) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(chunkSize, dataSize - start));
}

// Run after each checked read, so the state keeps no pointer to a buffer that belongs to the
// caller.
void ChunkValidator::ClearRequest() {
  callerBuffer = nullptr;
  callerCount = 0;
  headPartial = tailPartial = reachesShortLast = false;
}

// Returns 0 for the whole data, 1 for a range inside one chunk, 2 for a range over several, and -1
// for an empty range or one outside the data. With 4096-byte chunks and 10000 bytes of data,
// offset 5000 with count 3000 ends at 8000 and stays in chunk 1, so it gives 1; count 5000 reaches
// chunk 2 and gives 2.
int32_t ClassifyRange(ChunkValidator* v, int64_t offset, uint32_t count) {
  v->headPartial = v->tailPartial = v->reachesShortLast = false;
  if (offset < 0 || static_cast<uint64_t>(offset) > v->dataSize || v->chunkSize == 0) return -1;
  const uint64_t start = static_cast<uint64_t>(offset);
  const uint64_t end = start + count;
  if (count == 0 || end > v->dataSize) return -1;
  const uint64_t cs = v->chunkSize;
  v->headPartial = start % cs != 0;
  // A range ending at the end of the data is not a partial tail, even if the last chunk is short;
  // reachesShortLast marks that case, so the two flags are not set together.
  v->tailPartial = end % cs != 0 && end != v->dataSize;
  v->reachesShortLast = end == v->dataSize && v->dataSize % cs != 0;
  // Tested before the single-chunk case, so data that fits in one chunk is read straight into the
  // caller's buffer when it is wanted whole.
  if (start == 0 && end == v->dataSize) return 0;
  if (start / cs == (end - 1) / cs) return 1;
  return 2;
}

bool InitializeMD5Buffer(ChunkValidator* v) {
  // The table is read once. After a failed attempt the flag stays false and the next read tries
  // again.
  if (v->tableLoaded) return true;
  const uint64_t bytes = uint64_t{v->chunkCount} * kMd5Size;
  // The table lies behind the data inside the archive: refuse a size the archive cannot hold
  // before allocating for it.
  ArchiveRecord* archive = v->record->archive;
  if (archive != nullptr && archive->file) {
    // Relative to the archive base, like the data position (negative for user data in front of
    // the archive).
    const int64_t fileSize = archive->file->GetSize();
    const uint64_t span = v->dataSize + bytes;
    // The limits of 2^61 keep the span within a signed 64-bit value and must be tested before the
    // cast. For 10000 bytes in 3 chunks the span is 10000 + 48 = 10048, so in an archive of 20000
    // bytes the data may start at 9952 at the latest.
    if (fileSize < 0 || v->dataSize > (uint64_t{1} << 61) || bytes > (uint64_t{1} << 61) ||
        v->record->dataPosition > fileSize - static_cast<int64_t>(span)) {
      return false;
    }
  }
  // The read below takes a 32-bit count, which a larger table would not fit.
  if (bytes > 0xFFFFFFFFull) return false;
  v->md5Table.assign(static_cast<size_t>(bytes), 0);
  if (!ReadExactly(v, v->md5Table.data(), static_cast<int64_t>(v->dataSize),
                   static_cast<uint32_t>(bytes))) {
    v->md5Table.clear();
    return false;
  }
  v->tableLoaded = true;
  return true;
}

bool ValidateBlock(ChunkValidator* v, uint8_t* data, uint32_t index, uint32_t length,
                   bool* repaired) {
  if (repaired != nullptr) *repaired = false;
  // An index outside the table fails the check instead of passing unchecked.
  if (size_t{index} * kMd5Size + kMd5Size > v->md5Table.size()) return false;
  uint8_t* expected = v->md5Table.data() + size_t{index} * kMd5Size;
  // In a file open for writing the table starts out as zeros, so a zero entry means that no MD5
  // has been stored for this chunk yet and there is nothing to compare with.
  if (v->writable && IsZero(expected)) return true;
  uint8_t actual[kMd5Size];
  Quillmar::Util::MD5(actual, data, length);
  bool matched = std::memcmp(actual, expected, kMd5Size) == 0;
  FileRecord* record = v->record;
  // Without an error handler a mismatch is final. With one there are up to three tries, and the
  // handler gets both the data and the table entry to change, so after it reports success the MD5
  // is computed again and the entry is read afresh.
  for (int attempt = 1; attempt <= 3 && !matched && record->errorHandler; ++attempt) {
    if (record->errorHandler->HandleMD5BlockError(record, data, static_cast<int64_t>(v->dataSize),
                                                  index, v->chunkSize, length, expected)) {
      Quillmar::Util::MD5(actual, data, length);
      matched = (v->writable && IsZero(expected)) || std::memcmp(actual, expected, kMd5Size) == 0;
      if (repaired != nullptr) *repaired = matched;
    }
    // Reported after each try, including the one that succeeded; the last number tells which it
    // was.
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag, "%s - ValidateBlock fail %d %d %d %d",
                 "ValidateBlock", static_cast<int>(index), static_cast<int>(length), attempt,
                 matched ? 1 : 0);
  }
  return matched;
}

namespace {

bool FailRead(ChunkValidator* v, int32_t mode, int64_t offset) {
  ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag, "%s - InitializeMD5Buffer fail %d %lld",
               "ValidateRead", static_cast<int>(mode), static_cast<long long>(offset));
  // A failed read drops the caller's buffer as well, and the false result lets callers return this
  // call directly.
  v->ClearRequest();
  return false;
}

bool ValidateAll(ChunkValidator* v) {
  for (uint32_t i = 0; i < v->chunkCount; ++i) {
    bool repaired = false;
    // The whole data already lies in the caller's buffer, so each chunk is checked, and if need be
    // repaired, in place.
    uint8_t* data = v->callerBuffer + uint64_t{i} * v->chunkSize;
    if (!ValidateBlock(v, data, i, v->LengthOf(i), &repaired)) return false;
  }
  return true;
}

bool ValidateOne(ChunkValidator* v, int64_t offset) {
  const uint32_t index = static_cast<uint32_t>(static_cast<uint64_t>(offset) / v->chunkSize);
  // Expects Md5Read to have put this chunk into the chunk buffer; nothing is read here.
  return ValidateAndCopy(v, index, static_cast<uint64_t>(offset), v->callerBuffer, v->callerCount);
}

// The chunks of a range spanning several: a partly covered head and the tail through the chunk
// buffer, the whole chunks in between in place.
bool ValidateSpan(ChunkValidator* v, int64_t offset) {
  // Example with 4096-byte chunks and 10000 bytes of data, for 9000 bytes at offset 1000: the head
  // gives 4096 - 1000 = 3096 bytes, chunk 1 is checked in place at buffer offset 3096, and the
  // tail gives 10000 - 8192 = 1808 bytes at buffer offset 7192.
  const uint64_t cs = v->chunkSize;
  const uint64_t start = static_cast<uint64_t>(offset);
  const uint64_t end = start + v->callerCount;
  const uint32_t head = static_cast<uint32_t>(start / cs);
  const uint32_t tail = static_cast<uint32_t>((end - 1) / cs);
  int64_t first = head;
  int64_t last = tail;
  if (v->headPartial) {
    const uint32_t n = static_cast<uint32_t>((uint64_t{head} + 1) * cs - start);
    // The head must be copied out before the tail is read, since both use the same chunk buffer.
    if (!ReadChunk(v, head) || !ValidateAndCopy(v, head, start, v->callerBuffer, n)) return false;
    ++first;
  }
  // A short last chunk takes this way even when it is wanted whole, because Md5Read leaves it out
  // of its direct read. The two conditions have to stay the same.
  const bool tailThroughChunk = v->tailPartial || v->reachesShortLast;
  if (tailThroughChunk) --last;
  // Does not run when the range has just a partial head and a buffered tail, as first is then
  // greater than last.
  for (int64_t k = first; k <= last; ++k) {
    const uint32_t i = static_cast<uint32_t>(k);
    bool repaired = false;
    uint8_t* data = v->callerBuffer + (uint64_t{i} * cs - start);
    if (!ValidateBlock(v, data, i, v->LengthOf(i), &repaired)) return false;
  }
  if (tailThroughChunk) {
    const uint64_t tailStart = uint64_t{tail} * cs;
    const uint32_t n = static_cast<uint32_t>(end - tailStart);
    if (!ReadChunk(v, tail) ||
        !ValidateAndCopy(v, tail, tailStart, v->callerBuffer + (tailStart - start), n)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The caller buffer and count must be set and the bytes fetched beforehand: the whole range for
// mode 0, the one chunk for mode 1, the chunks in between for mode 2. Head and tail of mode 2 are
// read during the check.
bool ValidateRead(ChunkValidator* v, int32_t mode, int64_t offset) {
  bool ok = InitializeMD5Buffer(v);
  if (ok) {
    switch (mode) {
      case 0:
        ok = ValidateAll(v);
        break;
      case 1:
        ok = ValidateOne(v, offset);
        break;
      case 2:
        ok = ValidateSpan(v, offset);
        break;
      default:
        ok = false;
        break;
    }
  }
  if (!ok) return FailRead(v, mode, offset);
  v->ClearRequest();
  return true;
}

namespace {

ChunkValidator* StateOf(FileRecord* record) {
  return S::LayerState<ChunkValidator>(record, kStateRawMd5);
}

bool Md5Open(const S::IOLayerNode* node, S::IORequest* r) {
  // The verified path's stack has nothing below this layer to open.
  if ((node->flags & ~uint32_t{S::kLayerRawMd5}) != 0 && !S::PassOn(node, r)) return false;
  FileRecord* record = r->record;
  // In this open request count carries the chunk size, so zero would mean dividing by zero below.
  if (r->blockEntry == nullptr || r->count == 0) return false;
  auto v = std::make_unique<ChunkValidator>();
  v->record = record;
  v->chunkSize = r->count;
  // A stored size of zero falls back to the file size.
  v->dataSize =
      r->blockEntry->storedSize != 0 ? r->blockEntry->storedSize : r->blockEntry->fileSize;
  // Rounded up so that a short last chunk counts: (10000 + 4095) / 4096 = 3.
  const uint64_t chunks = (v->dataSize + v->chunkSize - 1) / v->chunkSize;
  // Keeps the table size, 16 bytes per chunk, within the 32-bit count used to read and write it.
  if (chunks > 0xFFFFFFFFull / kMd5Size) return false;
  v->chunkCount = static_cast<uint32_t>(chunks);
  v->base = record->dataPosition;
  v->writable = (r->openFlags & S::kFileOpenWrite) != 0;
  // A file without a block index, such as the user data, has its table looked for right behind the
  // full data size, so closing has to put it there.
  v->tableAtDataSize = r->blockIndex == kNoBlockIndex;
  // A file open for writing begins with an empty table marked as loaded, so the table in the
  // archive is not read for it.
  if (v->writable) {
    v->md5Table.assign(size_t{v->chunkCount} * kMd5Size, 0);
    v->tableLoaded = true;
  }
  record->layerState[kStateRawMd5] = std::move(v);
  return true;
}

bool WriteZerosTo(ChunkValidator* v, uint64_t end);

bool Md5Close(const S::IOLayerNode* node, S::IORequest* r) {
  FileRecord* record = r->record;
  bool ok = true;
  if (ChunkValidator* v = StateOf(record); v != nullptr && v->tableLoaded && v->writable) {
    // Written in part, the rest reads as zero bytes, so that the table lies where it is read.
    if (v->tableAtDataSize && v->writtenEnd > 0) ok = WriteZerosTo(v, v->dataSize);
    // The table covers just the chunks that were reached. With 5000 bytes written in chunks of
    // 4096 that is 2 entries, 32 bytes, stored at offset 5000; with nothing written no table is
    // stored.
    const uint64_t chunks = (v->writtenEnd + v->chunkSize - 1) / v->chunkSize;
    ok = ok &&
         (chunks == 0 || WriteThrough(v, v->md5Table.data(), static_cast<int64_t>(v->writtenEnd),
                                      static_cast<uint32_t>(chunks * kMd5Size)));
  }
  // Released after the table is written, because that write goes through the handler. This runs on
  // failure too.
  record->layerState[kStateRawMd5].reset();
  record->handler.reset();
  record->errorHandler.reset();
  // PassOn stands first so that the layers below are closed even when writing the table failed.
  if ((node->flags & ~uint32_t{S::kLayerRawMd5}) != 0) ok = S::PassOn(node, r) && ok;
  return ok;
}

bool Md5Read(const S::IOLayerNode* node, S::IORequest* r) {
  ChunkValidator* v = StateOf(r->record);
  if (v == nullptr) return S::PassOn(node, r);
  // Answered here because ClassifyRange rejects an empty range.
  if (r->count == 0) return true;
  // Requests count from the same base as the data position; the chunks count from the start of the
  // data.
  const int64_t offset = r->offset - v->base;
  const int32_t mode = ClassifyRange(v, offset, r->count);
  v->callerBuffer = static_cast<uint8_t*>(r->buffer);
  v->callerCount = r->count;
  // The table is loaded first, so a file with an unreadable table fails before its data is
  // fetched.
  bool ok = mode >= 0 && InitializeMD5Buffer(v);
  if (ok && mode == 0) {
    ok = ReadExactly(v, r->buffer, 0, r->count);
  } else if (ok && mode == 1) {
    // Even a request for a few bytes reads the whole chunk, since the MD5 covers all of it.
    ok = ReadChunk(v, static_cast<uint32_t>(static_cast<uint64_t>(offset) / v->chunkSize));
  } else if (ok && mode == 2) {
    // The whole chunks between a partly covered head and the tail, straight into the buffer.
    const uint64_t cs = v->chunkSize;
    const uint64_t start = static_cast<uint64_t>(offset);
    const uint64_t end = start + r->count;
    // The start is rounded up and the end, if its chunk goes through the buffer, is rounded down.
    // For 9000 bytes at offset 1000 of 10000 that reads 4096 to 8192 into buffer offset 3096;
    // ValidateSpan fetches the rest.
    const uint64_t from = (start + cs - 1) / cs * cs;
    const uint64_t to = v->tailPartial || v->reachesShortLast ? end / cs * cs : end;
    if (to > from) {
      ok = ReadExactly(v, v->callerBuffer + (from - start), static_cast<int64_t>(from),
                       static_cast<uint32_t>(to - from));
    }
  }
  if (!ok) return FailRead(v, mode, offset);
  return ValidateRead(v, mode, offset);
}

// Sets the MD5 entry of chunk `index` from `length` bytes.
void StoreMd5(ChunkValidator* v, uint32_t index, const uint8_t* data, uint32_t length) {
  if (size_t{index} * kMd5Size + kMd5Size > v->md5Table.size()) return;
  Quillmar::Util::MD5(v->md5Table.data() + size_t{index} * kMd5Size, data, length);
}

// One write of [start, start + count) inside the data, with the MD5s of every chunk it touches.
bool WriteRange(ChunkValidator* v, const uint8_t* bytes, uint64_t start, uint32_t count) {
  const uint64_t cs = v->chunkSize;
  const uint64_t end = start + count;
  for (uint64_t index = start / cs; index * cs < end; ++index) {
    const uint32_t i = static_cast<uint32_t>(index);
    const uint64_t chunkStart = index * cs;
    const uint32_t length = v->LengthOf(i);
    const uint64_t chunkEnd = chunkStart + length;
    // A chunk covered in full needs no read-back: its MD5 comes straight from the caller's bytes.
    if (start <= chunkStart && end >= chunkEnd) {
      StoreMd5(v, i, bytes + (chunkStart - start), length);
      continue;
    }
    // A partly covered chunk: read back what is already written, check it, merge.
    if (v->chunk.size() < length) v->chunk.resize(length);
    // Clears what an earlier chunk left in the buffer, so bytes not written so far enter the MD5
    // as zeros.
    std::fill(v->chunk.begin(), v->chunk.begin() + length, 0);
    // Reading back stops at the written end. With 5000 bytes written, chunk 1 of 4096 bytes has
    // 5000 - 4096 = 904 known bytes.
    const uint64_t known = std::min<uint64_t>(std::min(v->writtenEnd, v->dataSize), chunkEnd);
    if (known > chunkStart) {
      const uint32_t n = static_cast<uint32_t>(known - chunkStart);
      bool repaired = false;
      if (!ReadExactly(v, v->chunk.data(), static_cast<int64_t>(chunkStart), n)) return false;
      // The entry covers the chunk at its full length, so the old bytes are checked only when they
      // were read back whole. This keeps damaged data from getting a fresh, matching MD5.
      if (n == length && !ValidateBlock(v, v->chunk.data(), i, length, &repaired)) return false;
    }
    const uint64_t from = std::max(start, chunkStart);
    const uint64_t to = std::min(end, chunkEnd);
    std::memcpy(v->chunk.data() + (from - chunkStart), bytes + (from - start), to - from);
    StoreMd5(v, i, v->chunk.data(), length);
  }
  // Written after the loop, because the read-back has to find the old bytes that the old MD5s
  // belong to.
  if (!WriteThrough(v, bytes, static_cast<int64_t>(start), count)) return false;
  // Writing again inside earlier data must not move the written end back.
  v->writtenEnd = std::max(v->writtenEnd, end);
  return true;
}

// Writes zero bytes from the written end up to `end`, chunk by chunk.
bool WriteZerosTo(ChunkValidator* v, uint64_t end) {
  if (end <= v->writtenEnd) return true;
  std::vector<uint8_t> zeros(std::min<uint64_t>(v->chunkSize, end - v->writtenEnd), 0);
  while (v->writtenEnd < end) {
    const uint64_t at = v->writtenEnd;
    // Each step stops at a chunk border. From 5000 to 10000 with 4096-byte chunks it writes 3192
    // bytes up to 8192 and then 1808. WriteRange moves the written end, which is what ends the
    // loop.
    const uint64_t chunkEnd = (at / v->chunkSize + 1) * v->chunkSize;
    const uint32_t n = static_cast<uint32_t>(std::min(end, chunkEnd) - at);
    if (!WriteRange(v, zeros.data(), at, n)) return false;
  }
  return true;
}

bool Md5Write(const S::IOLayerNode* node, S::IORequest* r) {
  ChunkValidator* v = StateOf(r->record);
  if (v == nullptr) return S::PassOn(node, r);
  const int64_t offset = r->offset - v->base;
  // A write past the data size is refused whole, since the table was sized for that many bytes and
  // lies behind them.
  if (offset < 0 || static_cast<uint64_t>(offset) + r->count > v->dataSize || !v->tableLoaded) {
    return false;
  }
  const uint64_t start = static_cast<uint64_t>(offset);
  // A gap in front of the write is written as zero bytes.
  if (!WriteZerosTo(v, start)) return false;
  return WriteRange(v, static_cast<const uint8_t*>(r->buffer), start, r->count);
}

bool Md5Pass(const S::IOLayerNode* node, S::IORequest* r) {
  return S::PassOn(node, r);
}

constexpr S::IOLayerNode MakeRawMd5() {
  S::IOLayerNode n;
  n.flags = S::kLayerRawMd5;
  n.slots[S::SlotOf(S::kIOOpen)] = Md5Open;
  n.slots[S::SlotOf(S::kIOClose)] = Md5Close;
  n.slots[S::SlotOf(S::kIORead)] = Md5Read;
  n.slots[S::SlotOf(S::kIOWrite)] = Md5Write;
  n.slots[S::SlotOf(S::kIOFlush)] = Md5Pass;
  return n;
}
constexpr S::IOLayerNode kRawMd5 = MakeRawMd5();

// The stored bytes of a file as seen through its verified path: the handler of the file reads
// and writes here, and the requests go to the path's stack. Owns the path's record.
class VerifiedPathFile final : public IArchiveFile {
 public:
  VerifiedPathFile(std::unique_ptr<FileRecord> record, ArchiveFileRef below)
      : m_record(std::move(record)), m_below(std::move(below)) {}
  // Closing here is what stores the MD5 table of a written file, so it happens when the last
  // reference to this object goes. A failure cannot be reported from a destructor.
  ~VerifiedPathFile() override {
    S::IORequest close;
    close.code = S::kIOClose;
    S::DispatchRecord(m_record.get(), &close);
  }

  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    S::IORequest read;
    read.code = S::kIORead;
    read.buffer = buffer;
    read.offset = offset;
    read.count = count;
    const bool ok = S::DispatchRecord(m_record.get(), &read);
    // All or nothing: a failed request reports zero bytes, even if some of them reached the
    // buffer.
    if (done != nullptr) *done = ok ? count : 0;
    return ok;
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    S::IORequest write;
    write.code = S::kIOWrite;
    // The request has one buffer pointer for both directions; Md5Write only reads through it.
    write.buffer = const_cast<void*>(buffer);
    write.offset = offset;
    write.count = count;
    const bool ok = S::DispatchRecord(m_record.get(), &write);
    if (done != nullptr) *done = ok ? count : 0;
    return ok;
  }
  // The size of the archive file below, not of the verified data.
  int64_t GetSize() override { return m_below->GetSize(); }
  // Refused because the chunk count and table are fixed when the path is opened.
  bool SetSize(int64_t) override { return false; }
  bool Flush() override { return m_below->Flush(); }
  bool ReleaseBuffers() override { return m_below->ReleaseBuffers(); }
  bool Reopen() override { return false; }
  void SetBaseOffset(int64_t base) override { m_below->SetBaseOffset(base); }
  int64_t GetBaseOffset() const override { return m_below->GetBaseOffset(); }
  const char* Name() const override { return m_below->Name(); }
  Quillmar::File::Handle* StorageHandle() const override { return m_below->StorageHandle(); }
  bool IsRangeLocal(int64_t offset, int64_t count) override {
    return m_below->IsRangeLocal(offset, count);
  }
  int64_t GetLocalAmount(int64_t offset, int64_t count) override {
    return m_below->GetLocalAmount(offset, count);
  }
  bool MarkRangeMissing(int64_t offset, int64_t count) override {
    return m_below->MarkRangeMissing(offset, count);
  }
  bool HasStreamedStorage() override { return m_below->HasStreamedStorage(); }
  bool IsStorageWritable() override { return m_below->IsStorageWritable(); }

  FileRecord* Record() const { return m_record.get(); }

 private:
  std::unique_ptr<FileRecord> m_record;
  ArchiveFileRef m_below;
};

}  // namespace

const S::IOLayerNode& RawMd5Layer() {
  return kRawMd5;
}

ChunkValidator* ValidatorOf(FileRecord* pathRecord) {
  return pathRecord != nullptr ? StateOf(pathRecord) : nullptr;
}

// The record must already be open, with a handler and an archive file. If the call fails, the
// record's handler keeps its old target. The pointer given in out is borrowed: the path's record
// belongs to the file object set as the handler's target and goes away with it.
bool OpenMD5VerifiedPath(FileRecord* record, uint32_t chunkSize, uint32_t openFlags,
                         FileRecord** out) {
  if (out != nullptr) *out = nullptr;
  ArchiveRecord* archive = record->archive;
  if (archive == nullptr || !archive->file || chunkSize == 0 || !record->handler) return false;
  S::SetIOLayerTable(S::kLayerRawMd5, &kRawMd5);
  auto path = std::make_unique<FileRecord>();
  path->stack = S::IOStackManager::Get().GetStack(S::kLayerRawMd5);
  path->name = record->name;
  path->archive = archive;
  path->archiveHandle = record->archiveHandle;
  path->block = record->block;
  path->dataPosition = record->dataPosition;
  path->storedSize = record->storedSize;
  path->fileSize = record->fileSize;
  path->blockFlags = record->blockFlags;
  path->blockIndex = record->blockIndex;
  path->openFlags = openFlags;
  // This handler goes directly to the archive file. Pointed at the verified file instead, the
  // layer's own reads would run into the layer again.
  path->handler = std::make_unique<S::IOHandler>(path.get(), archive->file);
  path->errorHandler = S::MakeErrorHandler(path.get(), 0);
  path->readEntry = S::ReadDataTrampoline;
  path->writeEntry = S::WriteTrampoline;
  S::IORequest open;
  open.code = S::kIOOpen;
  open.name = path->name.c_str();
  open.openFlags = openFlags;
  open.blockEntry = &path->block;
  open.blockIndex = path->blockIndex;
  open.count = chunkSize;
  if (!S::DispatchRecord(path.get(), &open)) return false;
  // Taken before the move below empties the unique pointer.
  FileRecord* pathRecord = path.get();
  ArchiveFileRef file(new VerifiedPathFile(std::move(path), archive->file));
  // The switch comes last, after the path has opened. From here on the file's stored bytes pass
  // through the MD5 layer.
  record->handler->SetTarget(file, record->dataPosition);
  if (out != nullptr) *out = pathRecord;
  return true;
}

}  // namespace Quillmar::Kavex
