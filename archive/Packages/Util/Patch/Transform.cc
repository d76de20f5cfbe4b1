#include "archive/Packages/Util/Patch/Transform.h"

#include <algorithm>
#include <cstring>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Util/Patch/PatchDetail.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Patch {

using Kavex::Le32;

namespace {

// A 32-bit sign-and-magnitude word: bit 31 the sign, bits 0 to 30 the magnitude.
int64_t SignMagnitude(uint32_t word) {
  const int64_t magnitude = word & 0x7FFFFFFFu;
  return (word & 0x80000000u) != 0 ? -magnitude : magnitude;
}

// target[i] = difference[i] + source[i] (mod 256) for `count` bytes. The three ranges never
// overlap, which lets the compiler work on whole vector registers.
void AddBytes(uint8_t* __restrict target, const uint8_t* __restrict difference,
              const uint8_t* __restrict source, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    target[i] = static_cast<uint8_t>(difference[i] + source[i]);
  }
}

void CopyBytes(uint8_t* target, const uint8_t* from, size_t count) {
  if (count > 0) std::memcpy(target, from, count);
}

}  // namespace

bool BSDiffApply(const uint8_t* difference, uint32_t size, uint8_t* target, uint32_t targetSize,
                 const uint8_t* source, uint32_t sourceSize) {
  if (difference == nullptr || size < kDiffHeaderSize) {
    Refuse("BSDiffApply - difference of %u bytes is shorter than its header", size);
    return false;
  }
  if (std::memcmp(difference, kDiffMagic, sizeof kDiffMagic) != 0) {
    Refuse("BSDiffApply - bad magic");
    return false;
  }
  const int64_t controlLength = SignMagnitude(Le32(difference + kDiffControlLengthAt));
  const int64_t dataLength = SignMagnitude(Le32(difference + kDiffDataLengthAt));
  const int64_t declaredTarget = SignMagnitude(Le32(difference + kDiffTargetSizeAt));
  if (controlLength < 0 || dataLength < 0) {
    Refuse("BSDiffApply - negative block length %lld %lld", static_cast<long long>(controlLength),
           static_cast<long long>(dataLength));
    return false;
  }
  if (declaredTarget != int64_t{targetSize}) {
    Refuse("BSDiffApply - target size %lld, buffer %u", static_cast<long long>(declaredTarget),
           targetSize);
    return false;
  }
  if (kDiffHeaderSize + controlLength + dataLength > int64_t{size}) {
    Refuse("BSDiffApply - blocks %lld + %lld pass the end of %u bytes",
           static_cast<long long>(controlLength), static_cast<long long>(dataLength), size);
    return false;
  }
  const uint8_t* control = difference + kDiffHeaderSize;
  const uint8_t* data = control + controlLength;
  const uint8_t* extra = data + dataLength;
  const int64_t extraLength = int64_t{size} - kDiffHeaderSize - controlLength - dataLength;

  int64_t controlAt = 0;
  int64_t dataAt = 0;
  int64_t extraAt = 0;
  int64_t newAt = 0;
  int64_t oldAt = 0;  // may run before the source or past it; only the overlap is added
  const int64_t newSize = targetSize;
  const int64_t oldSize = sourceSize;
  while (newAt < newSize) {
    if (controlLength - controlAt < kControlTripleSize) {
      Refuse("BSDiffApply - control block ends at target offset %lld",
             static_cast<long long>(newAt));
      return false;
    }
    const int64_t x = SignMagnitude(Le32(control + controlAt));
    const int64_t y = SignMagnitude(Le32(control + controlAt + 4));
    const int64_t z = SignMagnitude(Le32(control + controlAt + 8));
    controlAt += kControlTripleSize;

    if (x < 0 || x > newSize - newAt || x > dataLength - dataAt) {
      Refuse("BSDiffApply - add length %lld at target offset %lld does not fit",
             static_cast<long long>(x), static_cast<long long>(newAt));
      return false;
    }
    // Bytes whose source position lies outside the source are taken from the difference alone.
    const int64_t lo = std::clamp<int64_t>(-oldAt, 0, x);
    const int64_t hi = std::clamp<int64_t>(oldSize - oldAt, lo, x);
    CopyBytes(target + newAt, data + dataAt, static_cast<size_t>(lo));
    if (hi > lo) {
      AddBytes(target + newAt + lo, data + dataAt + lo, source + oldAt + lo,
               static_cast<size_t>(hi - lo));
    }
    CopyBytes(target + newAt + hi, data + dataAt + hi, static_cast<size_t>(x - hi));
    newAt += x;
    dataAt += x;

    if (y < 0 || y > newSize - newAt || y > extraLength - extraAt) {
      Refuse("BSDiffApply - extra length %lld at target offset %lld does not fit",
             static_cast<long long>(y), static_cast<long long>(newAt));
      return false;
    }
    CopyBytes(target + newAt, extra + extraAt, static_cast<size_t>(y));
    newAt += y;
    extraAt += y;
    oldAt += x + z;
  }
  if (controlAt != controlLength || dataAt != dataLength || extraAt != extraLength) {
    Refuse("BSDiffApply - %lld control, %lld difference, %lld extra bytes left over",
           static_cast<long long>(controlLength - controlAt),
           static_cast<long long>(dataLength - dataAt),
           static_cast<long long>(extraLength - extraAt));
    return false;
  }
  return true;
}

void UnpackedDeleter::operator()(uint8_t* block) const {
  Memory::Free(block);
}

UnpackedBuffer UnpackZeroRuns(const uint8_t* packed, uint32_t packedSize, uint32_t unpackedSize) {
  if (uint64_t{unpackedSize} > uint64_t{packedSize} * kMaxRunLength) {
    Refuse("UnpackZeroRuns - unpacked size %u is more than %u bytes of runs can hold", unpackedSize,
           packedSize);
    return nullptr;
  }
  UnpackedBuffer out(static_cast<uint8_t*>(
      QM_ALLOC(std::max<uint32_t>(unpackedSize, 1), Memory::kZeroFill, "patch unpack")));
  if (out == nullptr) {
    Refuse("UnpackZeroRuns - out of memory for %u bytes", unpackedSize);
    return nullptr;
  }
  uint32_t in = 0;
  uint32_t at = 0;
  while (in < packedSize && at < unpackedSize) {
    const uint8_t control = packed[in++];
    const uint32_t length = std::min<uint32_t>((control & 0x7Fu) + 1, unpackedSize - at);
    if ((control & kRunLiteralBit) != 0) {
      if (packedSize - in < length) {
        Refuse("UnpackZeroRuns - literal run at %u cut off by the end of the data", in - 1);
        return nullptr;
      }
      std::memcpy(out.get() + at, packed + in, length);
      in += length;
    }
    at += length;  // zero runs: the block is zero-filled already
  }
  return out;
}

bool ApplyPackedDifference(const uint8_t* data, uint32_t size, uint32_t headerBytes,
                           uint8_t* target, uint32_t targetSize, const uint8_t* source,
                           uint32_t sourceSize) {
  if (data == nullptr || size < kPackedSizeFieldSize) {
    Refuse("ApplyPackedDifference - %u bytes hold no unpacked size", size);
    return false;
  }
  const uint32_t declared = Le32(data);
  if (declared < headerBytes) {
    Refuse("ApplyPackedDifference - unpacked size %u below %u", declared, headerBytes);
    return false;
  }
  const uint32_t unpackedSize = declared - headerBytes;
  UnpackedBuffer unpacked =
      UnpackZeroRuns(data + kPackedSizeFieldSize, size - kPackedSizeFieldSize, unpackedSize);
  if (unpacked == nullptr) return false;
  return BSDiffApply(unpacked.get(), unpackedSize, target, targetSize, source, sourceSize);
}

bool ApplyTransform(const uint8_t* chunk, uint32_t available, uint8_t* target, uint32_t targetSize,
                    const uint8_t* source, uint32_t sourceSize) {
  if (chunk == nullptr || available < kTransformHeaderSize) {
    Refuse("ApplyTransform - transform chunk of %u bytes", available);
    return false;
  }
  const uint32_t chunkSize = Le32(chunk + 4);
  if (chunkSize < kTransformHeaderSize || chunkSize > available) {
    Refuse("ApplyTransform - transform chunk size %u, %u bytes there", chunkSize, available);
    return false;
  }
  const uint32_t type = Le32(chunk + kTransformTypeAt);
  const uint8_t* data = chunk + kTransformHeaderSize;
  const uint32_t dataSize = chunkSize - kTransformHeaderSize;
  switch (type) {
    case kTransformDiff:
      return BSDiffApply(data, dataSize, target, targetSize, source, sourceSize);
    case kTransformPackedDiff:
      return ApplyPackedDifference(data, dataSize, 0, target, targetSize, source, sourceSize);
    case kTransformCopy:
      if (targetSize != sourceSize) break;
      if (targetSize > 0 && target != source) std::memmove(target, source, targetSize);
      return true;
    case kTransformUnsupported:
      return false;
    default:
      break;
  }
  Kavex::ReportError(Kavex::KFILE_ERROR_FILE_INVALID, "%s - apply patch error %u %u %u %u",
                     "ApplyTransform", type, dataSize, targetSize, sourceSize);
  return false;
}

}  // namespace Quillmar::Patch
