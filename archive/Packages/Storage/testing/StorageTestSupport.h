// Shared fixtures of the storage tests: a fresh folder per test, a fresh default stack and the
// private bitfield factory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "archive/Packages/Storage/Bitfield.h"
#include "archive/Packages/Storage/Preallocate.h"
#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileStack.h"
#include "core/System/File/testing/FileTestSupport.h"

namespace Quillmar::Storage::Testing {

// Each test starts with a fresh folder and default stack (FileTest), the storage module's
// preallocator and its private bitfield factory.
class StorageTest : public File::Testing::FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ResetBitfieldFactoriesForTesting();
    RegisterStorageBitfieldFactories();
    InstallPreallocator();
  }
  void TearDown() override {
    ReleaseLocalityFactory();
    ResetBitfieldFactoriesForTesting();
    RegisterStorageBitfieldFactories();
    FileTest::TearDown();
  }

  int64_t SizeOf(const std::string& name) const {
    struct stat status;
    return lstat(Path(name).c_str(), &status) == 0 ? status.st_size : -1;
  }
};

// A disk that fills up: while installed on top of the default stack, a write that would end past
// `room` bytes of a file fails for lack of space (ENOSPC), as the plain layer reports it.
class FullDisk {
 public:
  explicit FullDisk(int64_t room) {
    s_room.store(room);
    File::PushLayerOnDefault(&kTable);
  }
  ~FullDisk() { File::PopLayer(&kTable); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  static int Refused() { return s_refused.load(); }

 private:
  static bool WriteAt(const File::StackRef& layer, File::Request* request) {
    if (request->value + static_cast<int64_t>(request->count) > s_room.load()) {
      ++s_refused;
      File::SetErrorCodeAndSystem(File::kErrorSystemBase + ENOSPC, ENOSPC);
      return false;
    }
    return File::Forward(layer, request);
  }
  static constexpr File::OperationTable MakeTable() {
    File::OperationTable table{};
    for (File::Operation& slot : table.slots) slot = &File::Forward;
    table.slots[File::SlotOf(File::kOpWriteAt)] = &WriteAt;
    return table;
  }
  static inline std::atomic<int64_t> s_room{0};
  static inline std::atomic<int> s_refused{0};
  static inline const File::OperationTable kTable = MakeTable();
};

// Little-endian field readers for checking layouts byte by byte.
inline uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
inline uint64_t Le64(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace Quillmar::Storage::Testing
