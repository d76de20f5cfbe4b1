// Feeds arbitrary text to the reader of the install data's setup file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/flow/StartupOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Corvane::ReadExpansionLevel(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
