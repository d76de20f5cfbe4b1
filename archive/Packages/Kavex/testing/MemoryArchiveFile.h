// An archive's file held in memory, growing with writes (up to 64 MiB), for the fuzz targets that
// make and change archives without touching the disk. Not shared between threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/Packages/Kavex/ArchiveFile.h"

namespace KavexFixture {

class MemoryArchiveFile final : public Quillmar::Kavex::IArchiveFile {
 public:
  static constexpr uint64_t kMaxBytes = 64ull << 20;
  // `name` is the path the archive says it has (its backup goes beside it on disk).
  MemoryArchiveFile(std::vector<uint8_t>* bytes, const char* name) : m_bytes(bytes), m_name(name) {}
  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    const int64_t at = offset + m_base;
    uint32_t n = 0;
    if (at >= 0 && static_cast<uint64_t>(at) < m_bytes->size()) {
      n = static_cast<uint32_t>(std::min<uint64_t>(count, m_bytes->size() - at));
      std::memcpy(buffer, m_bytes->data() + at, n);
    }
    if (done != nullptr) *done = n;
    return true;
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    const int64_t at = offset + m_base;
    if (done != nullptr) *done = 0;
    if (at < 0 || static_cast<uint64_t>(at) + count > kMaxBytes) return false;
    if (m_bytes->size() < static_cast<uint64_t>(at) + count) m_bytes->resize(at + count);
    std::memcpy(m_bytes->data() + at, buffer, count);
    if (done != nullptr) *done = count;
    return true;
  }
  int64_t GetSize() override { return static_cast<int64_t>(m_bytes->size()) - m_base; }
  bool SetSize(int64_t size) override {
    if (size + m_base < 0 || static_cast<uint64_t>(size + m_base) > kMaxBytes) return false;
    m_bytes->resize(static_cast<size_t>(size + m_base));
    return true;
  }
  bool Flush() override { return true; }
  bool ReleaseBuffers() override { return true; }
  bool Reopen() override { return true; }
  void SetBaseOffset(int64_t base) override { m_base = base; }
  int64_t GetBaseOffset() const override { return m_base; }
  bool IsRangeLocal(int64_t, int64_t) override { return true; }
  const char* Name() const override { return m_name; }

 private:
  std::vector<uint8_t>* m_bytes;
  const char* m_name;
  int64_t m_base = 0;
};

}  // namespace KavexFixture
