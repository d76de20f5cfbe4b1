// Byte-by-byte builders of patch files for the tests, written from the file layouts alone.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/System/Hash/MD5.h"

namespace Quillmar::Patch::Testing {

using ByteVector = std::vector<uint8_t>;

inline ByteVector Text(const std::string& text) {
  return ByteVector(text.begin(), text.end());
}

// Appends little-endian fields.
class Bytes {
 public:
  Bytes& U8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // A 32-bit sign-and-magnitude word.
  Bytes& S32(int64_t v) {
    return U32(v < 0 ? 0x80000000u | static_cast<uint32_t>(-v) : static_cast<uint32_t>(v));
  }
  // A 64-bit field of which only the low word counts.
  Bytes& S64(int64_t v, uint32_t high = 0) { return S32(v).U32(high); }
  Bytes& Tag(const char* tag) { return Raw(ByteVector(tag, tag + 4)); }
  Bytes& Raw(const ByteVector& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes& Raw(std::initializer_list<uint8_t> bytes) { return Raw(ByteVector(bytes)); }
  Bytes& Fill(size_t count, uint8_t value) {
    m_bytes.insert(m_bytes.end(), count, value);
    return *this;
  }
  // The chunks of the chunked layout; a size of ~0u means the right one.
  Bytes& PatchChunk(uint32_t sourceSize, uint32_t targetSize) {
    return Tag("PTCH").U32(0).U32(sourceSize).U32(targetSize);
  }
  Bytes& MD5Chunk(const ByteVector& source, const ByteVector& target, uint32_t size = 40) {
    return Tag("MD5_").U32(size).Raw(source).Raw(target);
  }
  Bytes& TransformChunk(const char* type, const ByteVector& data, uint32_t size = ~0u) {
    return Tag("XFRM")
        .U32(size != ~0u ? size : static_cast<uint32_t>(12 + data.size()))
        .Tag(type)
        .Raw(data);
  }
  const ByteVector& Get() const { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }

 private:
  ByteVector m_bytes;
};

struct Triple {
  int64_t add;
  int64_t extra;
  int64_t seek;
};

// A "BSDIFF40" difference; the block lengths are those of the parts unless given.
inline ByteVector Difference(const std::vector<Triple>& control, const ByteVector& diff,
                             const ByteVector& extra, int64_t targetSize,
                             int64_t controlLength = -1, int64_t diffLength = -1) {
  Bytes b;
  b.Raw(Text("BSDIFF40"));
  b.S64(controlLength >= 0 ? controlLength : static_cast<int64_t>(12 * control.size()));
  b.S64(diffLength >= 0 ? diffLength : static_cast<int64_t>(diff.size()));
  b.S64(targetSize);
  for (const Triple& t : control) b.S32(t.add).S32(t.extra).S32(t.seek);
  return b.Raw(diff).Raw(extra).Get();
}

// Every byte as a literal run (runs of at most 128), with the u32 unpacked size in front.
inline ByteVector PackLiterals(const ByteVector& plain, uint32_t declaredSize) {
  Bytes b;
  b.U32(declaredSize);
  for (size_t at = 0; at < plain.size(); at += 128) {
    const size_t n = std::min<size_t>(128, plain.size() - at);
    b.U8(static_cast<uint8_t>(0x80 | (n - 1)));
    b.Raw(ByteVector(plain.begin() + at, plain.begin() + at + n));
  }
  return b.Get();
}

inline ByteVector MD5Of(const ByteVector& data) {
  ByteVector digest(16);
  Util::MD5(digest.data(), data.data(), data.size());
  return digest;
}

inline uint32_t Crc32Of(const ByteVector& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// A chunked patch: "PTCH", "MD5_", "XFRM" in that order.
inline ByteVector Chunked(uint32_t sourceSize, uint32_t targetSize, const ByteVector& sourceMD5,
                          const ByteVector& targetMD5, const char* transform,
                          const ByteVector& data) {
  return Bytes()
      .PatchChunk(sourceSize, targetSize)
      .MD5Chunk(sourceMD5, targetMD5)
      .TransformChunk(transform, data)
      .Get();
}

// An old-layout patch: the 24-byte header, then the data.
inline ByteVector Legacy(uint8_t type, uint32_t crc, uint32_t sourceSize, uint32_t targetSize,
                         const ByteVector& data, uint16_t headerSize = 24, uint8_t version = 4) {
  Bytes b;
  b.U16(headerSize).U8(version).U8(type).U32(crc).U32(sourceSize).U32(targetSize).Fill(8, 0);
  return b.Raw(data).Get();
}

// Version k of a test file: sizes and bytes differ from version to version.
inline ByteVector Version(int k) {
  ByteVector v(static_cast<size_t>(300 + 70 * k));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * (k + 3) + k * 17);
  return v;
}

// A difference turning `from` into `to`: one add run over the common length, the rest extra.
inline ByteVector DiffOf(const ByteVector& from, const ByteVector& to) {
  const size_t common = std::min(from.size(), to.size());
  ByteVector diff(common);
  for (size_t i = 0; i < common; ++i) diff[i] = static_cast<uint8_t>(to[i] - from[i]);
  const ByteVector extra(to.begin() + static_cast<long>(common), to.end());
  return Difference({{static_cast<int64_t>(common), static_cast<int64_t>(extra.size()), 0}}, diff,
                    extra, static_cast<int64_t>(to.size()));
}

// The chunked "BSDP" patch from `from` to `to`.
inline ByteVector PatchOf(const ByteVector& from, const ByteVector& to) {
  return Chunked(static_cast<uint32_t>(from.size()), static_cast<uint32_t>(to.size()),
                 MD5Of(from), MD5Of(to), "BSDP", DiffOf(from, to));
}

// The stored form of a patch file in an archive: the 28-byte header, then the patch data.
inline ByteVector Stored(const ByteVector& patch, uint32_t word = 0x80000000) {
  return Bytes()
      .U32(28)
      .U32(word)
      .U32(static_cast<uint32_t>(patch.size()))
      .Raw(MD5Of(patch))
      .Raw(patch)
      .Get();
}

}  // namespace Quillmar::Patch::Testing
