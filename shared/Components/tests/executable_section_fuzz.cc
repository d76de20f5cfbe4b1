// Feeds arbitrary bytes to the executable section reader as a file: whatever it answers, it
// must neither crash nor read outside the bytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "shared/Components/ExecutableSection.h"
#include "shared/System/Report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quillmar::Util::SetProblemSink([](const char*) {});
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return 0;  // fmemopen needs at least one byte
  FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  std::string text;
  ReadExecutableSection(text, file, "__TEXT", "QUILLMARCOMPONENT");
  uint64_t offset = 0;
  uint32_t length = 0;
  if (FindMachOSection(file, "__TEXT", "QUILLMARCOMPONENT", &offset, &length) &&
      (offset > size || length > size - offset))
    __builtin_trap();
  if (FindElfSection(file, "QUILLMARCOMPONENT", &offset, &length) &&
      (offset > size || length > size - offset))
    __builtin_trap();
  fclose(file);
  return 0;
}
