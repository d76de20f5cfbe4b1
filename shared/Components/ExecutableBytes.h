// Reading an executable's records: bounded reads at offsets of a stream, and fields of fixed
// width in either byte order. Internal to the section readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Version::Internal {

// The stream's size; false when it cannot be told.
bool StreamSize(FILE* file, uint64_t* size);
// Reads exactly `count` bytes at `offset`; false for a short read or a seek that fails.
bool ReadAt(FILE* file, uint64_t offset, void* bytes, size_t count);

inline uint16_t Field16(const uint8_t* at, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>(at[0] << 8 | at[1])
                   : static_cast<uint16_t>(at[1] << 8 | at[0]);
}
inline uint32_t Field32(const uint8_t* at, bool bigEndian) {
  return bigEndian ? uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]
                   : uint32_t(at[3]) << 24 | uint32_t(at[2]) << 16 | uint32_t(at[1]) << 8 | at[0];
}
inline uint64_t Field64(const uint8_t* at, bool bigEndian) {
  const uint64_t high = Field32(at + (bigEndian ? 0 : 4), bigEndian);
  const uint64_t low = Field32(at + (bigEndian ? 4 : 0), bigEndian);
  return high << 32 | low;
}

// Appends the text of the section's bytes at `offset`: trailing zero bytes dropped, then up to
// the first zero byte. The caller has checked that the bytes lie inside the file.
bool AppendSectionText(std::string& out, FILE* file, uint64_t offset, uint32_t size);

// True when [offset, offset + count) lies inside a file of `fileSize` bytes (no overflow).
inline bool Inside(uint64_t offset, uint64_t count, uint64_t fileSize) {
  return offset <= fileSize && count <= fileSize - offset;
}

}  // namespace Version::Internal
