// Opens arbitrary bytes as an archive (from memory, through the archive file interface) with
// open flags taken from the first bytes, and decodes the rest as HET and BET table data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ExtendedTables.h"

namespace {

using namespace Quillmar::Kavex;

// An archive file held in memory; reads past the end come back short.
class MemoryFile final : public IArchiveFile {
 public:
  explicit MemoryFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    const int64_t at = offset + m_base;
    uint32_t n = 0;
    // Checking the range first keeps the subtraction below from wrapping. With 10 bytes held and
    // at = 8, a count of 4 gives n = 2; a negative position, or one at or past the end, copies
    // nothing.
    if (at >= 0 && static_cast<uint64_t>(at) < m_bytes.size()) {
      n = static_cast<uint32_t>(std::min<uint64_t>(count, m_bytes.size() - at));
      std::memcpy(buffer, m_bytes.data() + at, n);
    }
    if (done != nullptr) *done = n;
    // A short read still answers true, so only the count in done tells the caller that bytes are
    // missing.
    return true;
  }
  bool WriteAt(const void*, int64_t, uint32_t, uint32_t* done) override {
    if (done != nullptr) *done = 0;
    return false;
  }
  // The size counts from the base offset: 1000 bytes with a base of 512 give 488, and a base past
  // the end gives a negative size.
  int64_t GetSize() override { return static_cast<int64_t>(m_bytes.size()) - m_base; }
  bool SetSize(int64_t) override { return false; }
  bool Flush() override { return true; }
  bool ReleaseBuffers() override { return true; }
  bool Reopen() override { return true; }
  void SetBaseOffset(int64_t base) override { m_base = base; }
  int64_t GetBaseOffset() const override { return m_base; }
  bool IsRangeLocal(int64_t, int64_t) override { return true; }
  const char* Name() const override { return "fuzz.kvx"; }

 private:
  std::vector<uint8_t> m_bytes;
  int64_t m_base = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kFlagSets[] = {0, kOpenLastArchive, kOpenNoSearch,
                                       kOpenLastArchive | kOpenNoSearch};
  // The low two bits of the first byte pick one of the four sets, so the index stays inside the
  // table for any input.
  const uint32_t flags = kFlagSets[data[0] & 3];
  std::vector<uint8_t> bytes(data + 1, data + size);
  auto* file = new MemoryFile(bytes);
  // The open call gets only the raw pointer; hold keeps the file for the rest of the function,
  // whatever that call answers.
  ArchiveFileRef hold(file);
  uint64_t handle = 0;
  if (KFileOpenArchiveInternal(file, "fuzz.kvx", 0, flags, &handle)) {
    ArchiveRecord* archive = GetArchivePtr(handle, false);
    // An accepted archive may start at the very end of the input but not behind it; the trap makes
    // the fuzzer report such an input.
    if (archive->archiveOffset > bytes.size()) __builtin_trap();
    KFileGetArchiveSize(handle);
    KFileIsArchiveFileComplete(handle);
    KFileCloseArchive(handle);
  }
  HetTable het;
  // The same bytes serve as table data whether or not they opened as an archive. The cap of 4096
  // bounds the time a huge slot count could take.
  if (ParseHetTable(bytes.data(), bytes.size(), &het)) {
    uint64_t index = 0;
    for (uint32_t s = 0; s < het.slotCount && s < 4096; ++s) het.BlockIndexOf(s, &index);
  }
  BetTable bet;
  if (ParseBetTable(bytes.data(), bytes.size(), &bet)) {
    BetTable::Entry entry;
    uint64_t hash = 0;
    for (uint32_t i = 0; i < bet.entryCount && i < 4096; ++i) {
      bet.EntryOf(i, &entry);
      bet.SecondHashOf(i, &hash);
    }
  }
  return 0;
}
