#pragma once

// One compressor and one decompressor per compression method.
//
// Compressor contract: `length` holds the output capacity on entry and the
// bytes produced on return. A compressor that cannot finish within the
// capacity leaves `length` at a value not smaller than the capacity (or sets
// it to the input length); callers judge the result by the length alone.
//
// Decompressor contract: `length` holds the output capacity on entry and the
// bytes produced on success; the answer is true on success. On failure the
// output's content is undefined and nothing is ever written past the capacity.
//
// All functions are reentrant and may run on any thread at once; the zlib and
// LZMA glue use the calling thread's scratch arena (ScratchArena.h).

#include <cstdint>

namespace Quillmar::Compression {

using Compressor = void (*)(uint8_t* output, uint32_t* length, const uint8_t* input,
                            uint32_t inputLength, uint8_t parameter);
using Decompressor = bool (*)(uint8_t* output, uint32_t* length, const uint8_t* input,
                              uint32_t inputLength);

// zlib: one-call deflate. Parameter 1 asks for level 9, 2 for level 1, any
// other value for zlib's default level; the window shrinks with small inputs.
void ZlibCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                  uint8_t parameter);
bool ZlibDecompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength);

// bzip2 with block size 9. On any failure the compressor reports the input
// length.
void Bzip2Compress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                   uint8_t parameter);
bool Bzip2Decompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength);

// LZMA in the framing of Lzma.h. On any failure the compressor reports the
// input length.
void LzmaCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                  uint8_t parameter);
bool LzmaDecompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength);

// Implode: there is no encoder; it reports the input length so that the
// method is never chosen. ExplodeBuffer decodes a whole buffer.
void ImplodeCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                     uint8_t parameter);
bool ExplodeBuffer(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength);

// Decoder of the files stored with the implode flag (they carry no type
// byte): a copy when the stored length equals the expected length, else
// ExplodeBuffer.
bool DecompressImploded(uint8_t* output, uint32_t* length, const uint8_t* input,
                        uint32_t inputLength);

// Zero runs, the system's own format (Sparse.h).
void SparseCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                    uint8_t parameter);
bool SparseDecompress(uint8_t* output, uint32_t* length, const uint8_t* input,
                      uint32_t inputLength);

}  // namespace Quillmar::Compression
