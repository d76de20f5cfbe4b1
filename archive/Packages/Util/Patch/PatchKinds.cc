// The two kinds of patch: the old fixed header and the chunked layout.
#include <zlib.h>

#include <cstring>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "archive/Packages/Util/Patch/internal/PatchDetail.h"
#include "archive/Packages/Util/Patch/internal/Transform.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/String.h"

namespace Quillmar::Patch {

using Kavex::Le32;

namespace {

// Starts from 0 as LegacyHeader does, so both sides agree; an empty source gives 0.
uint32_t Crc32(const uint8_t* data, uint32_t size) {
  return static_cast<uint32_t>(crc32_z(0, data, size));
}

// Turns the type byte into the tag words of the chunked layout, so that GetTransformType answers
// alike for both kinds. Create has already refused unlisted type bytes, which leaves only
// kLegacyTypeUnsupported for the default.
uint32_t LegacyTransformTag(uint8_t type) {
  switch (type) {
    case kLegacyTypeCopy:
      return kTransformCopy;
    case kLegacyTypeDiff:
      return kTransformDiff;
    case kLegacyTypePackedDiff:
      return kTransformPackedDiff;
    case kLegacyTypeCopyOther:
      return kTransformCopyOther;
    default:
      return kTransformUnsupported;
  }
}

// Writes the high half of each byte first, so 0x3A becomes "3A", and ends the text with a null.
void UpperHex(const uint8_t* digest, char out[Util::kMD5HexSize + 1]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < Util::kMD5DigestSize; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  out[Util::kMD5HexSize] = '\0';
}

}  // namespace

// ---- LegacyPatch ------------------------------------------------------------------------------

LegacyPatch::LegacyPatch(std::unique_ptr<StreamBuffer> buffer) : Patch(std::move(buffer)) {
  // The parameter was moved into the base and is null by now, so the header is read through
  // m_buffer. The fields are copied out, which keeps them valid if a later read moves the bytes.
  const uint8_t* header = m_buffer->GetData();
  m_transform = LegacyTransformTag(header[kLegacyTypeAt]);
  m_sourceCrc = Le32(header + kLegacyCrcAt);
  m_sourceSize = Le32(header + kLegacySourceSizeAt);
  m_targetSize = Le32(header + kLegacyTargetSizeAt);
}

const uint8_t* LegacyPatch::GetTransformData(uint32_t* size) {
  *size = 0;
  const uint8_t* all = nullptr;
  // Reads the whole file, since this layout stores no length for its data: a file of 100 bytes has
  // 76 from offset 24. The subtraction below cannot wrap because Create requires the full header;
  // a file of just 24 bytes gives size 0 and a pointer that is not null.
  if (!m_buffer->EnsureRead(0, m_buffer->GetSize(), &all)) return nullptr;
  *size = m_buffer->GetSize() - kLegacyHeaderSize;
  return all + kLegacyHeaderSize;
}

uint32_t LegacyPatch::GetTransformDataOffset() {
  return kLegacyHeaderSize;
}

// Checks the sizes, then the source's CRC, and only then reads the patch data, so a wrong source
// is refused before the target is touched. The source size must match exactly, while the target
// buffer may be larger than the patch needs.
bool LegacyPatch::Apply(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                        uint32_t targetSize) {
  if (targetSize < m_targetSize || sourceSize != m_sourceSize) {
    Refuse("LegacyPatch::Apply - sizes %u -> %u, patch wants %u -> %u", sourceSize, targetSize,
           m_sourceSize, m_targetSize);
    return false;
  }
  if (const uint32_t crc = Crc32(source, sourceSize); crc != m_sourceCrc) {
    Refuse("LegacyPatch::Apply - source CRC 0x%08x, patch wants 0x%08x", crc, m_sourceCrc);
    return false;
  }
  uint32_t size = 0;
  const uint8_t* data = GetTransformData(&size);
  if (data == nullptr) {
    Refuse("LegacyPatch::Apply - cannot read the %u bytes of the patch", m_buffer->GetSize());
    return false;
  }
  switch (m_transform) {
    case kTransformDiff:
    case kTransformPackedDiff:
      if (m_buffer->GetSize() < kDiffHeaderSize) {
        Refuse("LegacyPatch::Apply - %u bytes hold no difference", m_buffer->GetSize());
        return false;
      }
      // Both difference forms get the target size from the header, not the size of the caller's
      // buffer, which may be larger.
      if (m_transform == kTransformDiff) {
        return BSDiffApply(data, size, target, m_targetSize, source, sourceSize);
      }
      return ApplyPackedDifference(data, size, kLegacyHeaderSize, target, m_targetSize, source,
                                   sourceSize);
    case kTransformCopy:
    case kTransformCopyOther:
      // The length to copy comes from the file's size, so it is held against the caller's buffer
      // before the copy.
      if (size > targetSize) {
        Refuse("LegacyPatch::Apply - %u bytes to copy into %u", size, targetSize);
        return false;
      }
      // An empty copy may come with a null target, which memcpy must not be given even for 0
      // bytes.
      if (size > 0) std::memcpy(target, data, size);
      return true;
    default:  // "COUP" is never applied
      return false;
  }
}

// Compares the CRC alone; the length is compared in Apply, which also repeats the CRC check
// itself.
bool LegacyPatch::VerifySource(const uint8_t* data, uint32_t size, std::string* error) {
  const uint32_t crc = Crc32(data, size);
  if (crc == m_sourceCrc) return true;
  if (error != nullptr) {
    // The full message takes 55 characters and its null, so it fits.
    char text[64];
    String::Format(text, sizeof text, "(CRC mismatch: expected 0x%08x, actual 0x%08x.)",
                   m_sourceCrc, crc);
    *error = text;
  }
  return false;
}

// ---- V2Patch ----------------------------------------------------------------------------------

V2Patch::V2Patch(std::unique_ptr<StreamBuffer> buffer, uint32_t patchAt, uint32_t md5At,
                 uint32_t transformAt)
    : Patch(std::move(buffer)),
      m_patchAt(patchAt),
      m_md5At(md5At),
      m_transformAt(transformAt),
      m_transformDataAt(transformAt + kTransformHeaderSize) {}

// Create made the fixed parts of the three chunks available; they stay available.
uint32_t V2Patch::Word(uint32_t at) {
  // Does no read of its own, so `at` must lie in a fixed part of a chunk. The base pointer is
  // fetched anew each time because a read may have moved the bytes.
  return Le32(m_buffer->GetData() + at);
}
// For ranges that may not have been read yet. Use the pointer before the next read, which may move
// the bytes of a stream-backed buffer.
const uint8_t* V2Patch::Bytes(uint32_t at, uint32_t count) {
  const uint8_t* bytes = nullptr;
  return m_buffer->EnsureRead(at, count, &bytes) ? bytes : nullptr;
}

uint32_t V2Patch::GetSourceSize() {
  return Word(m_patchAt + kPatchSourceSizeAt);
}
uint32_t V2Patch::GetTargetSize() {
  return Word(m_patchAt + kPatchTargetSizeAt);
}
uint32_t V2Patch::GetTransformType() {
  return Word(m_transformAt + kTransformTypeAt);
}
const uint8_t* V2Patch::GetSourceMD5() {
  // Points into the buffer, so a caller that keeps the digest across further reads must copy it.
  return m_buffer->GetData() + m_md5At + kMD5SourceAt;
}
const uint8_t* V2Patch::GetTargetMD5() {
  return m_buffer->GetData() + m_md5At + kMD5TargetAt;
}

const uint8_t* V2Patch::GetTransformData(uint32_t* size) {
  // The chunk size counts its own 12-byte header: 112 means 100 bytes of data. Create refuses
  // sizes below 12, so this cannot wrap.
  const uint32_t dataSize = Word(m_transformAt + 4) - kTransformHeaderSize;
  const uint8_t* data = Bytes(m_transformDataAt, dataSize);
  *size = data != nullptr ? dataSize : 0;
  return data;
}

// Does not compare the source with the stored MD5; a caller that needs this calls VerifySource
// first.
bool V2Patch::Apply(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                    uint32_t targetSize) {
  const uint32_t chunkSize = Word(m_transformAt + 4);
  // Create has checked that the declared chunk lies inside the file, so null here means that the
  // bytes could not be read.
  const uint8_t* chunk = Bytes(m_transformAt, chunkSize);
  if (chunk == nullptr) {
    Refuse("V2Patch::Apply - cannot read the transform chunk of %u bytes at %u", chunkSize,
           m_transformAt);
    return false;
  }
  // The chunk goes on with its header, because the transform type is stored there, at offset 8.
  return ApplyTransform(chunk, chunkSize, target, targetSize, source, sourceSize);
}

bool V2Patch::VerifySource(const uint8_t* data, uint32_t size, std::string* error) {
  uint8_t digest[Util::kMD5DigestSize];
  Util::MD5(digest, data, size);
  const uint8_t* expected = GetSourceMD5();
  if (std::memcmp(digest, expected, sizeof digest) == 0) return true;
  if (error != nullptr) {
    char want[Util::kMD5HexSize + 1];
    char have[Util::kMD5HexSize + 1];
    UpperHex(expected, want);
    UpperHex(digest, have);
    // Two digests of 32 digits bring the message to 103 characters and its null.
    char text[128];
    String::Format(text, sizeof text, "(MD5 mismatch: expected 0x%s, actual 0x%s.)", want, have);
    *error = text;
  }
  return false;
}

}  // namespace Quillmar::Patch
