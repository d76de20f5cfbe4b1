#pragma once

// Decoder of the PKWARE Data Compression Library "implode" format
// (compression type 8, and files stored with the implode flag).
//
// Format: byte 0 is the literal mode (0: literals are raw 8-bit values,
// 1: literals are Shannon-Fano coded), byte 1 the number of low distance bits
// (4, 5 or 6: a 1, 2 or 4 KiB dictionary). Then a bit stream, least
// significant bit first, of symbols: a 0 bit before a literal, a 1 bit
// before a length/distance pair. Lengths (2..518) and the high six bits of a
// distance use fixed Shannon-Fano tables; the codes are stored with every bit
// inverted. A length of 2 takes 2 low distance bits, longer ones the
// dictionary's count. The length 519 ends the stream.
//
// The decoder keeps a 4096-byte window that it hands to the output callback
// whenever it is full, and once more at the end.

#include <cstdint>

namespace System_KComp {

// Answers the number of bytes now available at *buffer; 0 when the input is
// exhausted.
using ExplodeInputCallback = uint32_t (*)(void* context, const uint8_t** buffer);
// Takes `count` decoded bytes; answers false to refuse them (ending the decode
// with kExplodeOutputRefused).
using ExplodeOutputCallback = bool (*)(void* context, const uint8_t* data, uint32_t count);

inline constexpr int kExplodeOk = 0;
inline constexpr int kExplodeOutputRefused = 1;
inline constexpr int kExplodeInputEnded = 2;
inline constexpr int kExplodeBadLiteralMode = -1;
inline constexpr int kExplodeBadDictionary = -2;
inline constexpr int kExplodeDistanceTooFar = -3;

// Decodes one stream. Asks `input` for more whenever it has consumed all it
// was given. Returns one of the kExplode codes.
int Explode(ExplodeInputCallback input, void* inputContext, ExplodeOutputCallback output,
            void* outputContext);

}  // namespace System_KComp
