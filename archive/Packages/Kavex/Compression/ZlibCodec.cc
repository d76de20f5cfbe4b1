// zlib glue (compression type 2): one-call deflate and inflate whose working
// memory comes from the calling thread's scratch arena.

#include <zlib.h>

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
  return Z_DEFAULT_COMPRESSION;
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
  ResetScratchArena();
  z_stream stream = ArenaStream();
  if (deflateInit2(&stream, LevelFor(parameter), Z_DEFLATED, WindowBitsFor(inputLength), 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return;
  }
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = inputLength;
  stream.next_out = output;
  stream.avail_out = *length;
  if (deflate(&stream, Z_FINISH) == Z_STREAM_END) *length = static_cast<uint32_t>(stream.total_out);
  deflateEnd(&stream);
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
