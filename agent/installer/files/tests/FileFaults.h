// Test support of the installer's file tests: a layer on top of the default file stack that makes
// every set-size request fail for lack of space and answers a chosen amount of free space, as a
// nearly full volume would.
#pragma once

#include <errno.h>

#include <atomic>
#include <cstdint>

#include "core/System/File/FileError.h"
#include "core/System/File/FileStack.h"

namespace Installer::Testing {

class FullVolume {
 public:
  explicit FullVolume(uint64_t freeBytes) {
    s_free.store(freeBytes);
    Quillmar::File::PushLayerOnDefault(&kTable);
  }
  ~FullVolume() { Quillmar::File::PopLayer(&kTable); }
  FullVolume(const FullVolume&) = delete;
  FullVolume& operator=(const FullVolume&) = delete;

 private:
  static bool SetEndOfFile(const Quillmar::File::StackRef& layer, Quillmar::File::Request* r) {
    Quillmar::File::SetErrorCodeAndSystem(Quillmar::File::kErrorSystemBase + ENOSPC, ENOSPC);
    return false;
  }
  static bool GetFreeSpace(const Quillmar::File::StackRef& layer, Quillmar::File::Request* r) {
    r->value = static_cast<int64_t>(s_free.load());
    return true;
  }
  static constexpr Quillmar::File::OperationTable MakeTable() {
    Quillmar::File::OperationTable table{};
    for (Quillmar::File::Operation& slot : table.slots) slot = &Quillmar::File::Forward;
    table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpSetEndOfFile)] = &SetEndOfFile;
    table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpGetFreeSpace)] = &GetFreeSpace;
    return table;
  }
  static inline std::atomic<uint64_t> s_free{0};
  static inline const Quillmar::File::OperationTable kTable = MakeTable();
};

}  // namespace Installer::Testing
