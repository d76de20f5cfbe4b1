// Hostile trailers, meta headers and file tails.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/Packages/Storage/PartialFileFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quillmar::Storage;
  if (size >= kTrailerSize) {
    PartialHeader header;
    if (DecodeTrailer(data, &header)) {
      uint8_t again[kTrailerSize];
      EncodeTrailer(header, again);
      // A trailer that decodes must encode back to the same bytes, so a field the decoder accepts
      // but loses or alters traps here.
      if (std::memcmp(again, data, kTrailerSize) != 0) __builtin_trap();
    }
    PeekTrailer(data, &header);
    DecodeMetaHeader(data, &header);
  }
  uint64_t end = 0;
  if (size >= 8) std::memcpy(&end, data, 8);
  // The modulus keeps the claimed size below 2^40; it stays 0 for inputs under 8 bytes.
  IsTailCompleteBytes(data, size, end % (uint64_t{1} << 40));
  IsTailCompleteBytes(data, size, size);
  return 0;
}
