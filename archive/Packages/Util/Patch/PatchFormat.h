// The constants that the patch parser and the transforms share: chunk tags, header sizes and the
// offsets of the fields they read. The layouts are described in PatchFormat.md.
#pragma once

#include <cstdint>

namespace Quillmar::Patch {

// A chunk or transform tag as the 32-bit little-endian word of its four bytes, so that the bytes
// appear in the file in the order they are written here.
constexpr uint32_t MakeTag(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// Chunks of the chunked layout.
inline constexpr uint32_t kTagPatch = MakeTag("PTCH");
inline constexpr uint32_t kTagMD5 = MakeTag("MD5_");
inline constexpr uint32_t kTagTransform = MakeTag("XFRM");

// Transform kinds.
inline constexpr uint32_t kTransformCopy = MakeTag("COPY");
inline constexpr uint32_t kTransformDiff = MakeTag("BSDP");
inline constexpr uint32_t kTransformPackedDiff = MakeTag("BSD0");
inline constexpr uint32_t kTransformCopyOther = MakeTag("CPOG");
inline constexpr uint32_t kTransformUnsupported = MakeTag("COUP");

// Chunked layout.
inline constexpr uint32_t kChunkHeaderSize = 8;    // tag, chunk size
inline constexpr uint32_t kPatchChunkSize = 16;    // "PTCH", whatever its second word says
inline constexpr uint32_t kPatchSourceSizeAt = 8;  // in "PTCH"
inline constexpr uint32_t kPatchTargetSizeAt = 12;
inline constexpr uint32_t kMD5ChunkSize = 40;
inline constexpr uint32_t kMD5SourceAt = 8;  // in "MD5_"
inline constexpr uint32_t kMD5TargetAt = 24;
inline constexpr uint32_t kTransformHeaderSize = 12;  // tag, chunk size, transform type
inline constexpr uint32_t kTransformTypeAt = 8;       // in "XFRM"

// Old layout.
inline constexpr uint32_t kLegacyHeaderSize = 24;
inline constexpr uint8_t kLegacyVersion = 4;
inline constexpr uint32_t kLegacyVersionAt = 2;  // u8
inline constexpr uint32_t kLegacyTypeAt = 3;     // u8
inline constexpr uint32_t kLegacyCrcAt = 4;
inline constexpr uint32_t kLegacySourceSizeAt = 8;
inline constexpr uint32_t kLegacyTargetSizeAt = 12;
// The type byte of the old header.
inline constexpr uint8_t kLegacyTypeCopy = 1;
inline constexpr uint8_t kLegacyTypeDiff = 2;
inline constexpr uint8_t kLegacyTypePackedDiff = 4;
inline constexpr uint8_t kLegacyTypeCopyOther = 16;
inline constexpr uint8_t kLegacyTypeUnsupported = 32;

// The difference ("BSDIFF40").
inline constexpr char kDiffMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
inline constexpr uint32_t kDiffHeaderSize = 32;
inline constexpr uint32_t kDiffControlLengthAt = 8;
inline constexpr uint32_t kDiffDataLengthAt = 16;
inline constexpr uint32_t kDiffTargetSizeAt = 24;
inline constexpr uint32_t kControlTripleSize = 12;

// The zero-run packing of "BSD0": a u32 unpacked size, then runs.
inline constexpr uint32_t kPackedSizeFieldSize = 4;
inline constexpr uint8_t kRunLiteralBit = 0x80;
// The most bytes one run stands for; a packed difference can never unpack to more than this many
// bytes per byte of runs, which bounds what a declared unpacked size may ask for.
inline constexpr uint32_t kMaxRunLength = 128;

}  // namespace Quillmar::Patch
