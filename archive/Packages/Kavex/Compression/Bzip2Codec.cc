// bzip2 glue (compression type 16): buffer-to-buffer calls with the library's
// own allocator.

#include <bzlib.h>

#include "archive/Packages/Kavex/Compression/Codecs.h"

namespace Quillmar::Compression {
namespace {

constexpr int kBlockSize = 9;
constexpr int kVerbosity = 0;
constexpr int kWorkFactor = 0;
constexpr int kSmallMode = 0;

// The library's prototypes predate const.
char* Bytes(const uint8_t* bytes) {
  // Dropping const is only to match the signature; the library reads its input without writing to
  // it.
  return const_cast<char*>(reinterpret_cast<const char*>(bytes));
}

}  // namespace

// The unnamed last argument exists to match the Compressor type; bzip2 ignores it here.
void Bzip2Compress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                   uint8_t) {
  // Starts as the capacity, and the library replaces it with the size produced. Output that does
  // not fit is an error like others, so the input length is reported.
  unsigned int produced = *length;
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(output), &produced, Bytes(input),
                               inputLength, kBlockSize, kVerbosity, kWorkFactor) == BZ_OK) {
    *length = produced;
  } else {
    *length = inputLength;
  }
}

bool Bzip2Decompress(uint8_t* output, uint32_t* length, const uint8_t* input,
                     uint32_t inputLength) {
  // A local count keeps `*length` unchanged when decoding fails.
  unsigned int produced = *length;
  if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(output), &produced, Bytes(input),
                                 inputLength, kSmallMode, kVerbosity) != BZ_OK) {
    return false;
  }
  *length = produced;
  return true;
}

}  // namespace Quillmar::Compression
