// zlib glue (compression type 2): one-call compression into a zlib stream by libdeflate (the
// same format, two to three times as fast as zlib's own deflate at the same level), and zlib's
// inflate, whose working memory comes from the calling thread's scratch arena.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "archive/Packages/Kavex/Compression/Codecs.h"
#include "archive/Packages/Kavex/Compression/internal/ScratchArena.h"

namespace Quillmar::Compression {
namespace {

voidpf ZlibAllocate(voidpf, uInt items, uInt size) {
  return Util::ArenaAllocate(items, size);
}
void ZlibFree(voidpf, voidpf block) {
  Util::ArenaFree(block);
}

int WindowBitsFor(uint32_t inputLength) {
  int bits = 8;
  while (bits < 15 && inputLength > (uint32_t{1} << bits)) ++bits;
  return bits;
}

int LevelFor(uint8_t parameter) {
  if (parameter == 1) return Z_BEST_COMPRESSION;
  if (parameter == 2) return Z_BEST_SPEED;
  return 6;  // zlib's default level
}

// The level field of a zlib header (FLEVEL) as zlib sets it for a level.
uint8_t LevelBitsFor(int level) {
  if (level < 2) return 0;
  if (level < 6) return 1;
  return level == 6 ? 2 : 3;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// The calling thread's compressor of a level (1 to 9), made on first use and freed with the
// thread.
libdeflate_compressor* CompressorFor(int level) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, 10> made;
  auto& compressor = made[static_cast<size_t>(level)];
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
  return compressor.get();
}

z_stream ArenaStream() {
  z_stream stream{};
  stream.zalloc = ZlibAllocate;
  stream.zfree = ZlibFree;
  return stream;
}

}  // namespace

void ZlibCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                  uint8_t parameter) {
  const int level = LevelFor(parameter);
  libdeflate_compressor* compressor = CompressorFor(level);
  if (compressor == nullptr) return;
  const size_t written = libdeflate_zlib_compress(compressor, input, inputLength, output, *length);
  // Too little room: the length stays as it was, as with deflate.
  if (written < 2) return;
  // The header names the window the input needs, as zlib's own does for that input (which
  // takes 9 bits for 8): every distance in the stream lies within the input, so the smaller
  // window holds them all.
  const int windowBits = std::max(9, WindowBitsFor(inputLength));
  output[0] = static_cast<uint8_t>(((windowBits - 8) << 4) | Z_DEFLATED);
  uint8_t flags = static_cast<uint8_t>(LevelBitsFor(level) << 6);
  flags = static_cast<uint8_t>(flags + (31 - (output[0] * 256u + flags) % 31) % 31);
  output[1] = flags;
  *length = static_cast<uint32_t>(written);
}

bool ZlibDecompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength) {
  ResetScratchArena();
  z_stream stream = ArenaStream();
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = inputLength;
  stream.next_out = output;
  stream.avail_out = *length;
  const bool ended = inflate(&stream, Z_FINISH) == Z_STREAM_END;
  if (ended) *length = static_cast<uint32_t>(stream.total_out);
  inflateEnd(&stream);
  return ended;
}

}  // namespace Quillmar::Compression
