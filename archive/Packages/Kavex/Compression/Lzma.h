#pragma once

// LZMA glue (compression type 18) over the LZMA SDK's C encoder and its
// one-call decoder.
//
// Payload framing, behind the type byte:
//
//   offset  size  field
//   0       1     always 0
//   1       5     coder properties: ((pb * 5 + lp) * 9 + lc), then the
//                 dictionary size, 32-bit little-endian
//   6       8     uncompressed length, 64-bit little-endian (not read back)
//   14      ...   LZMA stream without end mark
//
// Working memory comes from caller-given hooks; the encoder's hooks are
// installed process-wide by the first call and stay (every caller in this
// system passes the same ones).

#include <cstddef>
#include <cstdint>

namespace System_KComp {

using AllocateHook = void* (*)(size_t size);
using FreeHook = void (*)(void* block);
using CopyHook = void (*)(void* destination, const void* source, size_t count);

inline constexpr uint32_t kLzmaHeaderSize = 14;
inline constexpr uint8_t kLzmaMaxProperty = 224;  // (4 * 5 + 4) * 9 + 8

// Result codes of CompressLzma.
inline constexpr int kLzmaOk = 0;
inline constexpr int kLzmaOverflow = 1;
inline constexpr int kLzmaFailed = -1;

// Encodes input into output (header and stream). `resultLength` receives the
// bytes written, or 0xFFFFFFFF when they do not fit in 32 bits. Answers
// kLzmaOk, kLzmaOverflow when the output ran out, kLzmaFailed when the
// encoder failed.
int CompressLzma(const uint8_t* input, uint64_t inputLength, uint8_t* output, uint64_t capacity,
                 uint32_t* resultLength, AllocateHook allocate, FreeHook free, CopyHook copy);

// Decodes a framed payload into at most `capacity` bytes. Fails on a payload
// shorter than the header, a first byte other than 0, a property byte above
// kLzmaMaxProperty, a refused allocation or a decoder error (corrupt or
// truncated stream).
bool DecompressLzma(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t capacity,
                    uint32_t* produced, AllocateHook allocate, FreeHook free);

// The smallest power of two above inputLength, at most 2^26.
uint32_t LzmaDictionarySize(uint64_t inputLength);

}  // namespace System_KComp
