// Shared support of the torrent storage tests: the storage fixture (a fresh folder and file
// stack, the archive library's preallocator and bitfield factory), a fault layer for the file
// interface, a volume whose free space a test sets, and layouts and data made by hand.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/storage/TorrentLayout.h"
#include "agent/download/storage/Volume.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileStack.h"

namespace Shared::BitTorrent::Testing {

// Faults of the file interface, armed by a test: writes to handles whose name holds
// `writePath` fail with `writeCode` once `writeBudget` bytes have gone through (-1: never);
// reads whose name holds `readPath` fail with `readCode` (0: never); flushes (and writes) of
// handles whose name ends with `heldFlushPath` (`heldWritePath`) wait until the test lets them
// go (a disk that takes its time, or is stuck).
struct Faults {
  std::mutex mutex;
  std::string writePath;  // guarded by mutex
  std::string readPath;   // guarded by mutex
  std::atomic<int64_t> writeBudget{-1};
  std::atomic<int32_t> writeCode{Quillmar::File::kErrorDiskFull};
  std::atomic<int32_t> readCode{0};
  // Every write to a handle whose name holds `slowPath` first waits this long (a slow disk).
  std::string slowPath;  // guarded by mutex
  std::atomic<int32_t> writeDelayMicroseconds{0};
  std::string heldFlushPath;  // guarded by mutex
  int heldFlushes = 0;        // guarded by mutex: flushes waiting now
  std::condition_variable flushGate;
  // Writes to handles whose name ends with `heldWritePath` wait until the test lets them go (a
  // disk that is stuck).
  std::string heldWritePath;  // guarded by mutex
  int heldWrites = 0;         // guarded by mutex: writes waiting now
  std::condition_variable writeGate;

  void Reset() {
    LetFlushesGo();
    LetWritesGo();
    std::lock_guard<std::mutex> lock(mutex);
    writePath.clear();
    readPath.clear();
    writeBudget = -1;
    writeCode = Quillmar::File::kErrorDiskFull;
    readCode = 0;
    slowPath.clear();
    writeDelayMicroseconds = 0;
  }
  void SlowWrites(const std::string& path, int32_t microseconds) {
    std::lock_guard<std::mutex> lock(mutex);
    slowPath = path;
    writeDelayMicroseconds = microseconds;
  }
  void FailWritesAfter(const std::string& path, int64_t bytes, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    writePath = path;
    writeCode = code;
    writeBudget = bytes;
  }
  void HoldFlushes(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    heldFlushPath = path;
  }
  void LetFlushesGo() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      heldFlushPath.clear();
    }
    flushGate.notify_all();
  }
  int HeldFlushes() {
    std::lock_guard<std::mutex> lock(mutex);
    return heldFlushes;
  }
  void HoldWrites(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    heldWritePath = path;
  }
  void LetWritesGo() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      heldWritePath.clear();
    }
    writeGate.notify_all();
  }
  int HeldWrites() {
    std::lock_guard<std::mutex> lock(mutex);
    return heldWrites;
  }
  void FailReads(const std::string& path, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    readPath = path;
    readCode = code;
  }
};

inline Faults& GetFaults() {
  static Faults faults;
  return faults;
}

inline bool NameHolds(const Quillmar::File::Request* request, const std::string& part) {
  return !part.empty() && request->handle != nullptr && request->handle->name != nullptr &&
         std::string(request->handle->name).find(part) != std::string::npos;
}

inline bool NameEndsWith(const Quillmar::File::Request* request, const std::string& end) {
  if (end.empty() || request->handle == nullptr || request->handle->name == nullptr) return false;
  const std::string name(request->handle->name);
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

inline bool FaultyWrite(const Quillmar::File::StackRef& layer, Quillmar::File::Request* request) {
  Faults& faults = GetFaults();
  bool armed;
  bool slow;
  {
    std::unique_lock<std::mutex> lock(faults.mutex);
    if (NameEndsWith(request, faults.heldWritePath)) {
      ++faults.heldWrites;
      faults.writeGate.wait(lock, [&] { return !NameEndsWith(request, faults.heldWritePath); });
      --faults.heldWrites;
    }
    armed = faults.writeBudget >= 0 && NameHolds(request, faults.writePath);
    slow = NameHolds(request, faults.slowPath);
  }
  if (slow) usleep(static_cast<useconds_t>(faults.writeDelayMicroseconds.load()));
  if (armed) {
    const int64_t left = faults.writeBudget.load();
    if (left < static_cast<int64_t>(request->count)) {
      if (left > 0) {
        // Part of the bytes go out, as on a disk that fills up in the middle of a write.
        const uint32_t wanted = request->count;
        request->count = static_cast<uint32_t>(left);
        Quillmar::File::Forward(layer, request);
        request->count = wanted;
        faults.writeBudget = 0;
      }
      Quillmar::File::SetErrorCode(faults.writeCode);
      return false;
    }
    faults.writeBudget -= request->count;
  }
  return Quillmar::File::Forward(layer, request);
}

inline bool FaultyRead(const Quillmar::File::StackRef& layer, Quillmar::File::Request* request) {
  Faults& faults = GetFaults();
  int32_t code = 0;
  {
    std::lock_guard<std::mutex> lock(faults.mutex);
    if (NameHolds(request, faults.readPath)) code = faults.readCode;
  }
  if (code != 0) {
    Quillmar::File::SetErrorCode(code);
    return false;
  }
  return Quillmar::File::Forward(layer, request);
}

inline bool FaultyFlush(const Quillmar::File::StackRef& layer, Quillmar::File::Request* request) {
  Faults& faults = GetFaults();
  {
    std::unique_lock<std::mutex> lock(faults.mutex);
    if (NameEndsWith(request, faults.heldFlushPath)) {
      ++faults.heldFlushes;
      faults.flushGate.wait(lock, [&] { return !NameEndsWith(request, faults.heldFlushPath); });
      --faults.heldFlushes;
    }
  }
  return Quillmar::File::Forward(layer, request);
}

inline constexpr Quillmar::File::OperationTable MakeFaultTable() {
  Quillmar::File::OperationTable table{};
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpWrite)] = &FaultyWrite;
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpWriteAt)] = &FaultyWrite;
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpRead)] = &FaultyRead;
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpReadAt)] = &FaultyRead;
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpFlush)] = &FaultyFlush;
  return table;
}
inline const Quillmar::File::OperationTable kFaultTable = MakeFaultTable();

// A volume whose free space the test sets; every path is on it.
class FakeVolume final : public IVolume {
 public:
  explicit FakeVolume(uint64_t free) : m_free(free) {}
  uint64_t FreeBytes(const std::string&) override { return m_free.load(); }
  void Set(uint64_t free) { m_free = free; }

 private:
  std::atomic<uint64_t> m_free;
};

// Each test: a fresh folder and default stack with the fault layer on top (unarmed).
class TorrentStorageTest : public Quillmar::Storage::Testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    Quillmar::Streaming::SetChunkSize(Quillmar::Streaming::kDefaultChunkSize);
    GetFaults().Reset();
    Quillmar::File::PushLayerOnDefault(&kFaultTable);
  }
  void TearDown() override {
    GetFaults().Reset();
    Quillmar::Streaming::SetChunkSize(Quillmar::Streaming::kDefaultChunkSize);
    StorageTest::TearDown();
  }
};

// Deterministic bytes: the same seed gives the same bytes.
// Whether a side file of a replacement of `path` ("<name>.new-...") is beside it.
inline bool SideFileExists(const std::string& path) {
  const std::filesystem::path final(path);
  const std::string prefix = final.filename().string() + ".new-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(final.parent_path(), error))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

inline std::string Bytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

inline TorrentFileEntry Entry(const std::string& path, uint64_t size, const std::string& type = "",
                              std::vector<std::string> tags = {}) {
  TorrentFileEntry entry;
  entry.path = path;
  entry.name = OwnName(path);
  entry.size = size;
  entry.type = type;
  entry.tags = std::move(tags);
  return entry;
}

// The layout of the files one after the other.
inline TorrentLayout LayoutOf(int64_t pieceLength, std::vector<TorrentFileEntry> files) {
  TorrentLayout layout;
  layout.pieceLength = pieceLength;
  for (TorrentFileEntry& file : files) {
    file.offset = layout.totalSize;
    layout.totalSize += file.size;
  }
  layout.numPieces = static_cast<int32_t>((layout.totalSize + pieceLength - 1) / pieceLength);
  layout.files = std::move(files);
  return layout;
}

}  // namespace Shared::BitTorrent::Testing
