// Feeds downloaded-looking data to VerifyMD5Blocks: the first byte picks the
// block size, the rest is the stream. Whatever the input, the call must stay
// inside the text and, on success, leave no more bytes than it was given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/System/Hash/MD5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t blockSize = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t before = text.size();
  if (Quillmar::Util::VerifyMD5Blocks(&text, blockSize) && text.size() >= before) std::abort();
  return 0;
}
