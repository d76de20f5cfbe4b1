#pragma once

// Bytes in memory read as a stdio stream: the read, seek, close and tell callbacks that C
// libraries take to read their input from somewhere other than a file (vorbisfile's
// ov_callbacks, with the stream as the data source).
//
//   MemoryStream stream{bytes, size};
//   ov_callbacks callbacks{&MemoryStream::Read, &MemoryStream::Seek, &MemoryStream::Close,
//                          &MemoryStream::Tell};
//   ov_open_callbacks(&stream, &file, nullptr, 0, callbacks);
//
// The stream neither owns nor copies the bytes: they must outlive it. One reader at a time.

#include <cstddef>
#include <cstdint>

namespace Quillmar::Memory {

struct MemoryStream {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t position = 0;

  // Copies at most `count` whole items of `itemSize` bytes from the position, advances it, and
  // answers the bytes copied (the decoders read with an item size of 1, so this is the item
  // count fread would answer); 0 at the end and for an item size of 0.
  static size_t Read(void* out, size_t itemSize, size_t count, void* stream);
  // Origin SEEK_SET (0) from the start, SEEK_CUR (1) from the position, SEEK_END (2) from the
  // end: 0, or -1 with the position unchanged when the new position lies outside 0 to the
  // size. Any other origin keeps the position and answers 0.
  static int Seek(void* stream, int64_t offset, int origin);
  // Nothing to release: 0.
  static int Close(void* stream);
  // The position.
  static long Tell(void* stream);
};

}  // namespace Quillmar::Memory
