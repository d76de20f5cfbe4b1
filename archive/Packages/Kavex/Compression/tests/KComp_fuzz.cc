// Feeds arbitrary bytes to every decoder of the compression layer, with an
// output buffer of exactly the announced capacity so that the sanitizers see
// any write past it, and checks that what Compress produces decodes back.
//
// Input: byte 0 picks the target (0xF0 and above: a round trip), bytes 1-2 the capacity
// (little-endian), the rest is the payload.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/Packages/Kavex/Compression/Codecs.h"
#include "archive/Packages/Kavex/Compression/KComp.h"

namespace {

namespace QC = Quillmar::Compression;

const QC::Decompressor kDecoders[] = {
    QC::ZlibDecompress,   QC::Bzip2Decompress,    QC::LzmaDecompress,       QC::ExplodeBuffer,
    QC::SparseDecompress, QC::DecompressImploded, System_KComp::Decompress,
};
constexpr size_t kDecoderCount = sizeof kDecoders / sizeof kDecoders[0];

void RoundTrip(const uint8_t* data, uint32_t size, uint8_t selector) {
  static const System_KComp::CompressionMethod kMethods[] = {
      {2, 0}, {2, 1}, {2, 2}, {8, 0}, {16, 0}, {18, 0}, {32, 0}, {34, 0}, {48, 0}};
  constexpr uint32_t kCount = sizeof kMethods / sizeof kMethods[0];
  System_KComp::CompressionMethod methods[3];
  uint32_t count = selector % 4;
  for (uint32_t i = 0; i < count; ++i) methods[i] = kMethods[(selector / 4 + i * 5) % kCount];

  auto packed = std::make_unique<uint8_t[]>(size + 1);
  uint32_t packedLength = size;
  uint8_t needsChecksum = 0;
  if (!System_KComp::Compress(packed.get(), &packedLength, &needsChecksum, data, size, count,
                              methods)) {
    std::abort();
  }
  if (packedLength > size || size == 0) return;
  auto back = std::make_unique<uint8_t[]>(size);
  uint32_t backLength = size;
  if (!System_KComp::Decompress(back.get(), &backLength, packed.get(), packedLength) ||
      backLength != size || std::memcmp(back.get(), data, size) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  const uint8_t selector = data[0];
  const uint32_t capacity = data[1] | (uint32_t{data[2]} << 8);
  const uint8_t* payload = data + 3;
  const auto payloadLength = static_cast<uint32_t>(size - 3);

  if (selector >= 0xF0) {  // compressing is slow: bzip2 alone sets up 7 MB
    RoundTrip(payload, payloadLength, selector);
    return 0;
  }
  // An exact-size heap block: one byte past it is a reported overflow.
  auto output = std::make_unique<uint8_t[]>(capacity == 0 ? 1 : capacity);
  uint32_t length = capacity;
  kDecoders[selector % kDecoderCount](output.get(), &length, payload, payloadLength);
  if (length > capacity) std::abort();
  return 0;
}
