#pragma once

// The compression type byte of Kavex archives and the two calls that own it.
//
// Every compressed sector, table and checksum table starts with one type byte
// naming the method, followed by the method's payload. A buffer whose stored
// length equals its decoded length is stored as is and carries no type byte.
//
//   type  method                 decode stages, in order
//   2     zlib                   inflate
//   8     implode                explode
//   16    bzip2                  bzip2 decompress
//   18    LZMA (Lzma.h)          LZMA decode
//   32    zero runs (Sparse.h)   zero-run decode
//   34    zero runs, then zlib   inflate, then zero-run decode
//   48    zero runs, then bzip2  bzip2 decompress, then zero-run decode
//
// Nothing here knows about archives. Both calls may run on any thread at once.
// Failures answer false and leave an error detail for the calling thread.

#include <cstdint>

#include "archive/Packages/Kavex/Compression/Codecs.h"

namespace System_KComp {

inline constexpr uint8_t kTypeZlib = 2;
inline constexpr uint8_t kTypeImplode = 8;
inline constexpr uint8_t kTypeBzip2 = 16;
inline constexpr uint8_t kTypeLzma = 18;
inline constexpr uint8_t kTypeSparse = 32;
inline constexpr uint8_t kTypeSparseZlib = kTypeSparse | kTypeZlib;
inline constexpr uint8_t kTypeSparseBzip2 = kTypeSparse | kTypeBzip2;

// Error code of a size error. Details are recorded with the archive library's
// area tag (Quillmar::Error::kAreaArchive).
inline constexpr uint32_t kSizeErrorCode = 87;

// One candidate of a compression list. The parameter matters to zlib only
// (1: best compression, 2: fastest).
struct CompressionMethod {
  uint8_t type;
  uint8_t parameter;
};

struct CompressionEntry {
  uint8_t type;
  Quillmar::Compression::Compressor compress;
};

// The compressors, in this order: zero runs, zlib, implode, bzip2, LZMA.
extern const CompressionEntry CompressionTable[5];

// Decodes `input` into `output`. `length` is the capacity (the expected
// decoded length) on entry and the decoded length on success. An input as long
// as the capacity is stored data and is copied. Input and output may be the
// same buffer. On failure the output's content is undefined and `length` is
// unchanged.
bool Decompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength);

// Tries each method of `methods` on `input` and keeps the smallest result (a
// later one on a tie); when none gains, the output is the input unchanged
// with no type byte. `length` is the output capacity on entry and the result
// length on success. `needsChecksum` is set unless the chosen format checks
// itself (zlib, bzip2, LZMA). Input and output may be the same buffer. Fails
// on an unrecognised type in the list, and when the output capacity cannot
// hold the result.
bool Compress(uint8_t* output, uint32_t* length, uint8_t* needsChecksum, const uint8_t* input,
              uint32_t inputLength, uint32_t methodCount, const CompressionMethod* methods);

}  // namespace System_KComp
