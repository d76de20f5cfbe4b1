// How the writer encodes the stored bytes of a compressed file, shared by the sector write
// handlers (which write them into an archive as the contents arrive) and by the encoding of a
// whole file's stored block for a place it already has (KFileEncodeStoredBlock): the sectors
// compressed with the archive's compression list (zlib when it is empty) or copied, each sector's
// Adler-32 checksum taken of its stored bytes (0 stored as 0xFFFFFFFF), sector i enciphered with
// the file key + i; the sector checksum table packed with zero runs; the sector offset table
// enciphered with the file key - 1.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/Compression/KComp.h"

namespace System_Kavex {

struct SectorEncoding {
  std::vector<System_KComp::CompressionMethod> compression;
  bool compress = false;   // the compression bits say "compressed"; other bits store raw
  bool checksums = false;  // a sector checksum table is kept
  bool encrypted = false;
  uint32_t fileKey = 0;
};

// The archive's compression list as pairs of {type, parameter}; zlib when it is empty.
std::vector<System_KComp::CompressionMethod> CompressionListOf(const std::vector<uint8_t>& pairs);

// Sector `index` of `length` bytes into `out` (room for `length` bytes); `*stored` gets its stored
// size and `*checksum` (when checksums are kept) its checksum. False when compression failed.
bool EncodeSector(const SectorEncoding& encoding, uint32_t index, const uint8_t* source,
                  uint32_t length, uint8_t* out, uint32_t* stored, uint32_t* checksum);

// The checksum table's stored bytes; empty for an empty array. False when packing failed.
bool EncodeChecksumTable(const std::vector<uint32_t>& checksums, std::vector<uint8_t>* bytes);

// The first `entries` offsets of the table as stored.
void EncodeOffsetTable(const std::vector<uint32_t>& table, uint32_t entries, bool encrypted,
                       uint32_t fileKey, std::vector<uint8_t>* bytes);

}  // namespace System_Kavex
