// The locality objects behind IsLogicalLocal, GetIsLogicalLocalAmount and MakeLogicalLocal: a
// short-lived LocalityHelper over a Source (an open file handle) turns a logical range into its
// stored bytes and the raw-data MD5 entries that cover them, then tests, counts or fetches them.
#include <algorithm>
#include <limits>
#include <memory>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Streaming/Locality.h"

namespace K = Quillmar::Kavex;
namespace St = Quillmar::Streaming;

namespace {

// Block flags of compressed or imploded storage, whose stored offsets need the sector table.
constexpr uint32_t kMappedStorage = 0xFF00;

// A file's stored bytes as the locality objects see them. One per call; not shared.
class Source {
 public:
  explicit Source(KFileHandle file)
      : m_file(file), m_record(file != nullptr ? file->record.Get() : nullptr) {}
  // Over a record its reader holds, for stored ranges only (no mapping through the stack).
  explicit Source(K::FileRecord* record) : m_file(nullptr), m_record(record) {}

  K::FileRecord* Record() const { return m_record; }
  // The archive's underlying file, or null for a plain (non-archive) file.
  K::IArchiveFile* GetArchiveFileHandle() const {
    K::RecordArchive archive;
    return K::GetRecordArchive(Record(), &archive) ? archive.file : nullptr;
  }
  // Logical offset and length to the stored range through the file's I/O stack.
  bool MapRange(int64_t* offset, int64_t* length) const {
    System_Kavex::IORequest request;
    request.code = System_Kavex::kIOPhysicalSpan;
    request.record = Record();
    request.offset = *offset;
    request.count =
        static_cast<uint32_t>(std::min<int64_t>(*length, std::numeric_limits<uint32_t>::max()));
    request.openFlags = m_mapFlag ? 1 : 0;
    if (!System_Kavex::DispatchRecord(Record(), &request)) return false;
    *offset = request.offset;
    *length = request.count;
    return true;
  }
  void ClearMapFlag() { m_mapFlag = false; }
  KFileHandle Handle() const { return m_file; }

 private:
  KFileHandle m_file;
  K::FileRecord* m_record;
  bool m_mapFlag = true;
};

class LocalityHelper {
 public:
  LocalityHelper(Source* source, int64_t offset, int64_t length)
      : m_source(source), m_offset(offset), m_length(length) {}
  virtual ~LocalityHelper() = default;

  bool Run() {
    K::FileRecord* r = m_source->Record();
    if (r == nullptr) return OnNoFile();
    if (m_offset < 0 || m_length < 0) return OnBadRange();
    m_record = r;
    const K::FileRecordFields& fields = K::Fields(r);
    if (K::IsPatchBlock(fields.block)) return OnPatchFile();
    const int64_t fileSize = static_cast<int64_t>(fields.fileSize);
    if (m_offset == 0 && m_length == fileSize) return OnWholeFile();
    if (m_offset >= fileSize) return OnPastEnd();
    m_length = std::min(m_length, fileSize - m_offset);
    if ((fields.blockFlags & kMappedStorage) != 0 && !m_source->MapRange(&m_offset, &m_length)) {
      return OnMapFailed();
    }
    return OnRange();
  }

 protected:
  virtual bool OnNoFile() { return true; }
  virtual bool OnBadRange() { return false; }
  virtual bool OnPatchFile() = 0;
  virtual bool OnWholeFile() = 0;
  virtual bool OnPastEnd() = 0;
  virtual bool OnMapFailed() { return false; }
  virtual bool OnRange() = 0;

  // The absolute position of a stored offset of the file.
  int64_t At(int64_t storedOffset) const {
    return m_source->GetArchiveFileHandle()->GetBaseOffset() + Fields().dataPosition + storedOffset;
  }
  uint32_t RawChunk() const { return K::RawChunkSizeOf(Fields().archiveHandle); }
  uint64_t StoredSize() const { return Fields().storedSize; }
  const K::FileRecordFields& Fields() const { return K::Fields(m_record); }
  // The MD5 entries covering stored bytes [m_offset, m_offset + m_length): from the chunk that
  // holds the first byte through the chunk that holds the last, as stored offsets.
  bool Md5Entries(int64_t* offset, int64_t* length) const {
    const uint32_t c = RawChunk();
    if (c == 0 || m_length == 0) return false;
    const uint64_t first = static_cast<uint64_t>(m_offset) / c;
    const uint64_t end = (static_cast<uint64_t>(m_offset + m_length) + c - 1) / c;
    *offset = static_cast<int64_t>(StoredSize() + first * 16);
    *length = static_cast<int64_t>((end - first) * 16);
    return true;
  }
  // When the range ends at the stored end, it takes the whole MD5 table with it.
  bool EndsAtStoredEnd() {
    if (static_cast<uint64_t>(m_offset + m_length) != StoredSize()) return false;
    m_length += static_cast<int64_t>(K::Md5TableBytes(StoredSize(), RawChunk()));
    return true;
  }

  Source* m_source;
  K::FileRecord* m_record = nullptr;
  int64_t m_offset;
  int64_t m_length;
};

class IsLogicalLocalHelper final : public LocalityHelper {
 public:
  using LocalityHelper::LocalityHelper;

  // The stored range given at construction, with its MD5 entries, without mapping.
  bool RunStored() {
    m_record = m_source->Record();
    if (m_record == nullptr || m_offset < 0 || m_length < 0) return false;
    return OnRange();
  }

 private:
  bool OnPatchFile() override {
    return K::IsRangeLocal(Fields().archiveHandle, Fields().name.c_str()) == 1;
  }
  bool OnWholeFile() override {
    if (m_source->GetArchiveFileHandle() == nullptr) return true;
    return KFileIsFileLocal(m_source->Handle(), true) == 1;
  }
  bool OnPastEnd() override { return true; }
  bool OnRange() override {
    K::IArchiveFile* file = m_source->GetArchiveFileHandle();
    if (file == nullptr) return true;  // plain files are not streamed
    int64_t entries = 0;
    int64_t entryBytes = 0;
    if (!EndsAtStoredEnd() && Md5Entries(&entries, &entryBytes) &&
        !file->IsRangeLocal(At(entries), entryBytes)) {
      return false;
    }
    return file->IsRangeLocal(At(m_offset), m_length);
  }
};

class AmountHelper final : public LocalityHelper {
 public:
  AmountHelper(Source* source, int64_t offset, int64_t length, int64_t* present, int64_t* asked)
      : LocalityHelper(source, offset, length), m_present(present), m_asked(asked) {}

 private:
  bool OnNoFile() override { return Add(); }
  bool OnBadRange() override { return false; }
  bool OnPatchFile() override { return Add(); }
  // The contents stand for the file's stored bytes with their MD5 table: the part of those that
  // is present, scaled to the contents' length.
  bool OnWholeFile() override {
    K::IArchiveFile* file = m_source->GetArchiveFileHandle();
    const int64_t extent =
        static_cast<int64_t>(StoredSize() + K::Md5TableBytes(StoredSize(), RawChunk()));
    const int64_t amount = file != nullptr ? K::GetHandleLocalAmount(file, At(0), extent) : -1;
    if (amount < 0 || extent <= 0) return Add();
    *m_present += static_cast<int64_t>(static_cast<__int128>(m_length) * amount / extent);
    *m_asked += m_length;
    return true;
  }
  bool OnPastEnd() override { return Add(); }
  bool OnRange() override { return Add(); }
  bool Add() {
    int64_t here = m_length;
    K::IArchiveFile* file = m_source->GetArchiveFileHandle();
    if (file != nullptr && m_record != nullptr) {
      const int64_t amount = K::GetHandleLocalAmount(file, At(m_offset), m_length);
      if (amount >= 0) here = amount;
    }
    *m_present += here;
    *m_asked += m_length;
    return true;
  }
  int64_t* m_present;
  int64_t* m_asked;
};

class MakeLogicalLocalHelper final : public LocalityHelper {
 public:
  // `secondStep`: the run of a MakeLogicalLocalCallback, whose range must map now.
  MakeLogicalLocalHelper(Source* source, int64_t offset, int64_t length, bool wait,
                         K::LocalityStatus* status, St::CompletionCallback* callback,
                         int32_t priority, bool secondStep = false)
      : LocalityHelper(source, offset, length),
        m_wait(wait),
        m_status(status),
        m_callback(callback),
        m_priority(priority),
        m_secondStep(secondStep) {}

 private:
  bool OnMapFailed() override;
  bool OnPatchFile() override {
    // The whole file, every level of its chain.
    if (m_source->GetArchiveFileHandle() == nullptr) return true;
    return K::MakeRangeLocal(m_wait, K::LocatorOf(*m_record), Fields().name.c_str(), m_status,
                             m_callback, m_priority);
  }
  bool OnWholeFile() override {
    m_length = static_cast<int64_t>(StoredSize());
    return OnRange();
  }
  bool OnPastEnd() override {
    if (!m_wait && m_callback != nullptr) {
      m_callback->AddRef();
      m_callback->Release();
    }
    return true;
  }
  bool OnRange() override {
    if (m_source->GetArchiveFileHandle() == nullptr) return true;
    int64_t entries = 0;
    int64_t entryBytes = 0;
    if (!EndsAtStoredEnd() && Md5Entries(&entries, &entryBytes) && !Fetch(entries, entryBytes)) {
      return false;
    }
    return Fetch(m_offset, m_length);
  }
  bool Fetch(int64_t storedOffset, int64_t length) {
    K::IArchiveFile* file = m_source->GetArchiveFileHandle();
    return m_wait ? K::MakeLocal(file, At(storedOffset), length, m_status, m_priority)
                  : K::MakeLocalAsync(file, At(storedOffset), length, m_callback, m_priority);
  }

  bool m_wait;
  K::LocalityStatus* m_status;
  St::CompletionCallback* m_callback;
  int32_t m_priority;
  bool m_secondStep;
};

// The second step of an asynchronous make-local whose range could not be mapped (the file's
// sector offset table was not local): once the table and the MD5 table its read loads have
// arrived, the range is mapped again and its stored bytes are queued. Holds a reference to the
// file's record and to the caller's callback, which gets the outcome; deletes itself when done.
class MakeLogicalLocalCallback final : public St::CompletionCallback {
 public:
  MakeLogicalLocalCallback(K::FileRecord* record, int64_t offset, int64_t length,
                           St::CompletionCallback* caller, int32_t priority)
      : m_record(record), m_offset(offset), m_length(length), m_caller(caller),
        m_priority(priority) {
    if (m_caller != nullptr) m_caller->AddRef();
  }

 protected:
  void OnComplete() override {
    bool ok = Succeeded();
    if (ok) {
      // The offset table is local now; mapping may read what else the tables need (the sector
      // checksum table): this step runs on the queue's side, not on a reader's.
      Source source(m_record.Get());
      source.ClearMapFlag();
      MakeLogicalLocalHelper helper(&source, m_offset, m_length, false, nullptr, m_caller,
                                    m_priority, true);
      ok = helper.Run();
    }
    if (m_caller != nullptr) {
      if (!ok) m_caller->ClearSuccess();
      m_caller->Release();
    }
    delete this;
  }

 private:
  K::FileRecordPtr m_record;
  int64_t m_offset;
  int64_t m_length;
  St::CompletionCallback* m_caller;
  int32_t m_priority;
};

bool MakeLogicalLocalHelper::OnMapFailed() {
  K::IArchiveFile* file = m_source->GetArchiveFileHandle();
  K::RecordArchive archive;
  if (m_wait || m_secondStep || file == nullptr || !K::GetRecordArchive(m_record, &archive)) {
    return false;
  }
  // The sector offset table (sector count + 3 entries, cut at the stored size) and the whole MD5
  // table, which the table's checked read loads first.
  const uint32_t sectorSize = archive.sectorSize;
  const int64_t stored = static_cast<int64_t>(StoredSize());
  const int64_t table = std::min<int64_t>(
      (static_cast<int64_t>(Fields().fileSize / std::max<uint32_t>(sectorSize, 1)) + 3) * 4,
      stored);
  const int64_t md5Table = static_cast<int64_t>(K::Md5TableBytes(StoredSize(), RawChunk()));
  auto* next = new MakeLogicalLocalCallback(m_record, m_offset, m_length, m_callback, m_priority);
  next->AddRef();  // ours, until both steps are queued
  bool ok = md5Table == 0 || K::MakeLocalAsync(file, At(stored), md5Table, next, m_priority);
  ok = ok && K::MakeLocalAsync(file, At(0), table, next, m_priority);
  if (!ok) next->ClearSuccess();
  next->Release();
  return ok;
}

}  // namespace

bool IsLogicalLocal(KFileHandle file, int64_t offset, int64_t length) {
  Source source(file);
  IsLogicalLocalHelper helper(&source, offset, length);
  return helper.Run();
}

namespace {

// Runs `call` over the named file opened for the call; false when the name is not found.
template <typename Call>
bool WithNamedFile(uint64_t archive, const char* name, Call call) {
  KFileHandle file = nullptr;
  if (name == nullptr || KFileOpenFileEx(archive, name, nullptr, 0, &file, nullptr, -1) == 0 ||
      file == nullptr) {
    return false;
  }
  const bool answer = call(file);
  KFileCloseFile(file);
  return answer;
}

}  // namespace

bool IsLogicalLocalByPath(uint64_t archive, const char* name, int64_t offset, int64_t length) {
  return WithNamedFile(archive, name,
                       [&](KFileHandle file) { return IsLogicalLocal(file, offset, length); });
}

void GetIsLogicalLocalAmountByPath(uint64_t archive, const char* name, int64_t offset,
                                   int64_t length, int64_t* present, int64_t* asked) {
  WithNamedFile(archive, name, [&](KFileHandle file) {
    GetIsLogicalLocalAmount(file, offset, length, present, asked);
    return true;
  });
}

bool MakeLogicalLocalByPath(uint64_t archive, const char* name, int64_t offset, int64_t length,
                            bool wait, K::LocalityStatus* status, St::CompletionCallback* callback,
                            int32_t priority) {
  return WithNamedFile(archive, name, [&](KFileHandle file) {
    return MakeLogicalLocal(file, offset, length, wait, status, callback, priority);
  });
}

void GetIsLogicalLocalAmount(KFileHandle file, int64_t offset, int64_t length, int64_t* present,
                             int64_t* asked) {
  Source source(file);
  AmountHelper helper(&source, offset, length, present, asked);
  helper.Run();
}

bool MakeLogicalLocal(KFileHandle file, int64_t offset, int64_t length, bool wait,
                      K::LocalityStatus* status, St::CompletionCallback* callback,
                      int32_t priority) {
  // Our reference keeps the callback from completing before every step is queued.
  if (callback != nullptr) callback->AddRef();
  Source source(file);
  if (wait) source.ClearMapFlag();
  MakeLogicalLocalHelper helper(&source, offset, length, wait, status, callback, priority);
  const bool answer = helper.Run();
  if (callback != nullptr) {
    if (!answer) callback->ClearSuccess();
    callback->Release();
  }
  return answer;
}

bool IsSectorChecksumRangeLocal(KFileHandle file) {
  K::FileRecord* record = file != nullptr ? file->record.Get() : nullptr;
  int64_t offset = 0;
  int64_t length = 0;
  if (!K::GetChecksumTableSpan(record, &offset, &length)) return true;  // no table, or empty
  Source source(record);
  IsLogicalLocalHelper helper(&source, offset, length);
  return helper.RunStored();
}
