#include "archive/Packages/Kavex/internal/SectorEncoding.h"

#include <cstring>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/internal/IOChecksum.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;

std::vector<System_KComp::CompressionMethod> CompressionListOf(const std::vector<uint8_t>& pairs) {
  std::vector<System_KComp::CompressionMethod> list;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) list.push_back({pairs[i], pairs[i + 1]});
  if (list.empty()) list.push_back({System_KComp::kTypeZlib, 0});
  return list;
}

bool EncodeSector(const SectorEncoding& encoding, uint32_t index, const uint8_t* source,
                  uint32_t length, uint8_t* out, uint32_t* stored, uint32_t* checksum) {
  *stored = length;
  if (encoding.compress) {
    uint8_t needsChecksum = 1;
    if (!System_KComp::Compress(out, stored, &needsChecksum, source, length,
                                static_cast<uint32_t>(encoding.compression.size()),
                                encoding.compression.data())) {
      return false;
    }
  } else {
    // Other compression bits are stored raw: the reader copies sectors whose stored size is
    // their size.
    std::memcpy(out, source, length);
  }
  // Every sector gets its checksum, whatever its compression says of its own checks: LZMA has
  // none, and a damaged sector could decode to other bytes of the right length. A stored 0
  // still means "not checked" to the reader.
  if (encoding.checksums && checksum != nullptr) {
    const uint32_t sum = Adler32Of(out, *stored, 0);
    *checksum = sum == 0 ? 0xFFFFFFFF : sum;
  }
  if (encoding.encrypted) K::EncipherBytes(out, *stored, encoding.fileKey + index);
  return true;
}

bool EncodeChecksumTable(const std::vector<uint32_t>& checksums, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (checksums.empty()) return true;
  bytes->resize(checksums.size() * 4);
  for (size_t i = 0; i < checksums.size(); ++i) K::PutLe32(bytes->data() + 4 * i, checksums[i]);
  uint32_t length = static_cast<uint32_t>(bytes->size());
  uint8_t needs = 0;
  const System_KComp::CompressionMethod sparse{System_KComp::kTypeSparse, 0};
  if (!System_KComp::Compress(bytes->data(), &length, &needs, bytes->data(),
                              static_cast<uint32_t>(bytes->size()), 1, &sparse)) {
    bytes->clear();
    return false;
  }
  bytes->resize(length);
  return true;
}

void EncodeOffsetTable(const std::vector<uint32_t>& table, uint32_t entries, bool encrypted,
                       uint32_t fileKey, std::vector<uint8_t>* bytes) {
  bytes->assign(size_t{entries} * 4, 0);
  for (uint32_t i = 0; i < entries; ++i) K::PutLe32(bytes->data() + 4 * i, table[i]);
  if (encrypted) K::EncipherBytes(bytes->data(), bytes->size(), fileKey - 1);
}

}  // namespace System_Kavex
