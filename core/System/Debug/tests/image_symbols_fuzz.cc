// Parses arbitrary bytes as a program image's symbol tables.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ImageSymbols.h"

namespace {
void Visit(void* context, const char* name, size_t length, uint64_t value) {
  // Touch every byte the parser hands over, so that a read past the tables shows.
  *static_cast<size_t*>(context) += std::strlen(name) + length + static_cast<size_t>(value & 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t total = 0;
  Quillmar::Platform::ParseImageSymbols(data, size, &Visit, &total);
  return 0;
}
