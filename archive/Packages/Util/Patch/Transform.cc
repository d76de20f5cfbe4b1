/*
 * Rebuilds a target buffer from a source buffer and a difference, which may be stored plainly or
 * packed as runs. ApplyTransform picks the method from the chunk's type word; both difference
 * forms end in ApplyDifference, which sees the bytes only through a reader's Skip and Next. It
 * opens three readers over the same bytes, because control words, difference bytes and extra bytes
 * lie in separate blocks but are used in step. The target is written as decoding proceeds, so
 * after a false result it may hold part of the output.
 */
#include "archive/Packages/Util/Patch/internal/Transform.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "archive/Packages/Util/Patch/internal/PatchDetail.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Patch {

using Kavex::Le32;

namespace {

// A 32-bit sign-and-magnitude word: bit 31 the sign, bits 0 to 30 the magnitude.
int64_t SignMagnitude(uint32_t word) {
  // Widened to 64 bits so that later sums and comparisons of these values do not overflow.
  // 0x80000005 gives -5, and 0x80000000 gives 0.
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
  // The guard matters because memcpy does not accept null pointers even for zero bytes.
  if (count > 0) std::memcpy(target, from, count);
}

// The bytes of a difference read front to back from one place on: straight from memory.
class PlainBytes {
 public:
  PlainBytes(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
  bool Skip(uint64_t n) {
    // m_at never passes m_size, so the subtraction cannot wrap, whereas adding n to m_at first
    // could. A refused skip leaves the position unchanged.
    if (n > m_size - m_at) return false;
    m_at += n;
    return true;
  }
  // Up to `n` next bytes (at least 1 unless the data is used up); null when it is.
  const uint8_t* Next(uint64_t n, uint64_t* got) {
    *got = std::min(n, m_size - m_at);
    const uint8_t* p = m_data + m_at;
    m_at += *got;
    return *got != 0 ? p : nullptr;
  }

 private:
  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_at = 0;
};

// The same from zero runs, decoded as they are read into a small window: a packed difference
// is applied without its unpacked copy. Runs are cut at the unpacked size; when they end early
// the rest reads as zeros. A literal run cut off by the end of the data fails the read.
class PackedBytes {
 public:
  PackedBytes(const uint8_t* runs, uint32_t size, uint32_t unpackedSize)
      : m_runs(runs), m_size(size), m_left(unpackedSize) {}
  bool Skip(uint64_t n) {
    while (n > 0) {
      uint64_t got = 0;
      // With a null `out` Decode answers null even on success, so `got` is what tells progress
      // from the end of the data.
      if (Decode(n, nullptr, &got) == nullptr && got == 0) return false;
      n -= got;
    }
    return true;
  }
  const uint8_t* Next(uint64_t n, uint64_t* got) {
    // The result points into the window and is overwritten by the next call, so a caller must use
    // one piece before asking for another. Requests above the window size are answered in part.
    return Decode(std::min<uint64_t>(n, sizeof m_window), m_window, got);
  }
  bool Failed() const { return m_failed; }

 private:
  // Decodes up to n bytes into `out` (null: skips them); answers `out` with *got set.
  uint8_t* Decode(uint64_t n, uint8_t* out, uint64_t* got) {
    *got = 0;
    while (*got < n && m_left > 0 && !m_failed) {
      if (m_run == 0) {
        if (m_in >= m_size) {
          m_literal = false;  // the runs ended early: the rest is zero
          m_run = m_left;
        } else {
          const uint8_t control = m_runs[m_in++];
          m_literal = (control & kRunLiteralBit) != 0;
          // The low seven bits hold the length less one: 0x04 starts a run of 5 bytes. Capping to
          // m_left comes before the literal check, so a literal run of 10 with 3 bytes still to
          // come needs only 3 bytes of input.
          m_run = std::min<uint64_t>((control & 0x7Fu) + 1, m_left);
          if (m_literal && m_size - m_in < m_run) {
            Refuse("UnpackZeroRuns - literal run at %u cut off by the end of the data", m_in - 1);
            m_failed = true;
            break;
          }
        }
      }
      // A run may span several calls: asked for 12 bytes of a 128-byte run, this takes 12 and
      // leaves 116 in m_run. m_run never exceeds m_left, so the unpacked size is kept too.
      const uint64_t take = std::min(m_run, n - *got);
      if (out != nullptr) {
        if (m_literal) {
          std::memcpy(out + *got, m_runs + m_in, static_cast<size_t>(take));
        } else {
          std::memset(out + *got, 0, static_cast<size_t>(take));
        }
      }
      // Zero runs use no input beyond their control byte; literal bytes must be stepped over even
      // when they are being skipped.
      if (m_literal) m_in += static_cast<uint32_t>(take);
      m_run -= take;
      m_left -= take;
      *got += take;
    }
    // Bytes decoded before a failure in the same call are still delivered; the next call then
    // yields nothing, which the callers take as the failure.
    return *got != 0 ? out : nullptr;
  }

  const uint8_t* m_runs;
  uint32_t m_size;
  uint32_t m_in = 0;
  uint64_t m_left;  // unpacked bytes still to come
  uint64_t m_run = 0;
  bool m_literal = false;
  bool m_failed = false;
  uint8_t m_window[65536];
};

// Exactly n bytes from a reader into `out`.
template <typename Reader>
bool ReadExact(Reader& reader, uint8_t* out, uint64_t n) {
  // Zero bytes succeed without touching the reader, so an empty extra step works even when its
  // block is used up. On failure `out` may already be partly filled.
  while (n > 0) {
    uint64_t got = 0;
    const uint8_t* p = reader.Next(n, &got);
    if (p == nullptr) return false;
    std::memcpy(out, p, static_cast<size_t>(got));
    out += got;
    n -= got;
  }
  return true;
}

// The difference read through three readers of the same bytes (made by `open`, each skipped to
// its block): the header and control block, the difference block and the extra block.
template <typename Open>
bool ApplyDifference(Open open, uint64_t size, uint8_t* target, uint32_t targetSize,
                     const uint8_t* source, uint32_t sourceSize) {
  if (size < kDiffHeaderSize) {
    Refuse("BSDiffApply - difference of %llu bytes is shorter than its header",
           static_cast<unsigned long long>(size));
    return false;
  }
  // This reader goes on from the header straight into the control block, so it needs no skip.
  auto control = open();
  uint8_t header[kDiffHeaderSize];
  if (!ReadExact(*control, header, kDiffHeaderSize)) return false;
  if (std::memcmp(header, kDiffMagic, sizeof kDiffMagic) != 0) {
    Refuse("BSDiffApply - bad magic");
    return false;
  }
  const int64_t controlLength = SignMagnitude(Le32(header + kDiffControlLengthAt));
  const int64_t dataLength = SignMagnitude(Le32(header + kDiffDataLengthAt));
  const int64_t declaredTarget = SignMagnitude(Le32(header + kDiffTargetSizeAt));
  if (controlLength < 0 || dataLength < 0) {
    Refuse("BSDiffApply - negative block length %lld %lld", static_cast<long long>(controlLength),
           static_cast<long long>(dataLength));
    return false;
  }
  // A negative declared size is refused here as well, since targetSize cannot be negative.
  if (declaredTarget != int64_t{targetSize}) {
    Refuse("BSDiffApply - target size %lld, buffer %u", static_cast<long long>(declaredTarget),
           targetSize);
    return false;
  }
  if (kDiffHeaderSize + controlLength + dataLength > static_cast<int64_t>(size)) {
    Refuse("BSDiffApply - blocks %lld + %lld pass the end of %llu bytes",
           static_cast<long long>(controlLength), static_cast<long long>(dataLength),
           static_cast<unsigned long long>(size));
    return false;
  }
  // The extra block has no length field; it is what remains. With 100 bytes, a 32-byte header, 24
  // of control and 30 of difference, it is 14 bytes long.
  const int64_t extraLength = static_cast<int64_t>(size) - kDiffHeaderSize - controlLength -
                              dataLength;
  auto data = open();
  auto extra = open();
  // Offsets count unpacked bytes, so a packed reader has to decode from the start of the runs to
  // reach its block.
  if (!data->Skip(kDiffHeaderSize + static_cast<uint64_t>(controlLength)) ||
      !extra->Skip(kDiffHeaderSize + static_cast<uint64_t>(controlLength + dataLength))) {
    return false;
  }

  int64_t controlAt = 0;
  int64_t dataAt = 0;
  int64_t extraAt = 0;
  int64_t newAt = 0;
  int64_t oldAt = 0;  // may run before the source or past it; only the overlap is added
  const int64_t newSize = targetSize;
  const int64_t oldSize = sourceSize;
  while (newAt < newSize) {
    uint8_t triple[kControlTripleSize];
    // Each step uses up one triple, so even steps that add nothing cannot keep the loop running
    // forever.
    if (controlLength - controlAt < kControlTripleSize ||
        !ReadExact(*control, triple, kControlTripleSize)) {
      Refuse("BSDiffApply - control block ends at target offset %lld",
             static_cast<long long>(newAt));
      return false;
    }
    const int64_t x = SignMagnitude(Le32(triple));
    const int64_t y = SignMagnitude(Le32(triple + 4));
    const int64_t z = SignMagnitude(Le32(triple + 8));
    controlAt += kControlTripleSize;

    // Comparing against what remains, before any write, keeps this step inside both the target and
    // the difference block.
    if (x < 0 || x > newSize - newAt || x > dataLength - dataAt) {
      Refuse("BSDiffApply - add length %lld at target offset %lld does not fit",
             static_cast<long long>(x), static_cast<long long>(newAt));
      return false;
    }
    // Bytes whose source position lies outside the source are taken from the difference alone.
    for (int64_t done = 0; done < x;) {
      uint64_t got = 0;
      const uint8_t* piece = data->Next(static_cast<uint64_t>(x - done), &got);
      if (piece == nullptr) return false;
      const int64_t n = static_cast<int64_t>(got);
      const int64_t at = oldAt + done;
      // [lo, hi) is the part of the piece that overlaps the source. With at = -3, n = 10 and a
      // 5-byte source, lo is 3 and hi is 8: bytes 0 to 2 are copied, 3 to 7 are added to source
      // bytes 0 to 4, and 8 and 9 are copied. With at = 20 both are 0 and the whole piece is
      // copied.
      const int64_t lo = std::clamp<int64_t>(-at, 0, n);
      const int64_t hi = std::clamp<int64_t>(oldSize - at, lo, n);
      uint8_t* out = target + newAt + done;
      CopyBytes(out, piece, static_cast<size_t>(lo));
      // Without this test a source pointer outside the buffer would be formed when there is no
      // overlap.
      if (hi > lo) {
        AddBytes(out + lo, piece + lo, source + at + lo, static_cast<size_t>(hi - lo));
      }
      CopyBytes(out + hi, piece + hi, static_cast<size_t>(n - hi));
      done += n;
    }
    newAt += x;
    dataAt += x;

    // newAt already includes the add step, so this measures only the room left after it.
    if (y < 0 || y > newSize - newAt || y > extraLength - extraAt) {
      Refuse("BSDiffApply - extra length %lld at target offset %lld does not fit",
             static_cast<long long>(y), static_cast<long long>(newAt));
      return false;
    }
    if (!ReadExact(*extra, target + newAt, static_cast<uint64_t>(y))) return false;
    newAt += y;
    extraAt += y;
    // Extra bytes do not move the source position. From 0, x = 10 and z = -4 lead to 6, so later
    // steps can reread earlier source bytes.
    oldAt += x + z;
  }
  // A full target is not enough: unused bytes in any block mean that the difference does not
  // belong to this target size. An empty target runs no step and so passes only with three empty
  // blocks.
  if (controlAt != controlLength || dataAt != dataLength || extraAt != extraLength) {
    Refuse("BSDiffApply - %lld control, %lld difference, %lld extra bytes left over",
           static_cast<long long>(controlLength - controlAt),
           static_cast<long long>(dataLength - dataAt),
           static_cast<long long>(extraLength - extraAt));
    return false;
  }
  return true;
}

}  // namespace

bool BSDiffApply(const uint8_t* difference, uint32_t size, uint8_t* target, uint32_t targetSize,
                 const uint8_t* source, uint32_t sourceSize) {
  // A null difference is treated as empty, so the header length check refuses it before a reader
  // is opened.
  if (difference == nullptr) size = 0;
  return ApplyDifference([&] { return std::make_unique<PlainBytes>(difference, size); }, size,
                         target, targetSize, source, sourceSize);
}

void UnpackedDeleter::operator()(uint8_t* block) const {
  Memory::Free(block);
}

UnpackedBuffer UnpackZeroRuns(const uint8_t* packed, uint32_t packedSize, uint32_t unpackedSize) {
  // Runs that end early read as zeros, so without this bound a few bytes could demand a huge
  // block. Ten bytes of runs allow at most 1280 unpacked bytes.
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
  // The reader carries its 64 KiB window inside itself, so it is put on the heap rather than the
  // stack.
  auto runs = std::make_unique<PackedBytes>(packed, packedSize, unpackedSize);
  if (!ReadExact(*runs, out.get(), unpackedSize)) return nullptr;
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
  // Keeps the unsigned subtraction below from wrapping: 100 declared with 24 header bytes leaves
  // 76, while 20 declared is refused.
  if (declared < headerBytes) {
    Refuse("ApplyPackedDifference - unpacked size %u below %u", declared, headerBytes);
    return false;
  }
  const uint32_t unpackedSize = declared - headerBytes;
  const uint8_t* runs = data + kPackedSizeFieldSize;
  const uint32_t runsSize = size - kPackedSizeFieldSize;
  if (uint64_t{unpackedSize} > uint64_t{runsSize} * kMaxRunLength) {
    Refuse("UnpackZeroRuns - unpacked size %u is more than %u bytes of runs can hold", unpackedSize,
           runsSize);
    return false;
  }
  // The size passed on is the unpacked one, because the block lengths in the header count unpacked
  // bytes. Each reader made here decodes the same runs independently with its own position.
  return ApplyDifference(
      [&] { return std::make_unique<PackedBytes>(runs, runsSize, unpackedSize); }, unpackedSize,
      target, targetSize, source, sourceSize);
}

bool ApplyTransform(const uint8_t* chunk, uint32_t available, uint8_t* target, uint32_t targetSize,
                    const uint8_t* source, uint32_t sourceSize) {
  if (chunk == nullptr || available < kTransformHeaderSize) {
    Refuse("ApplyTransform - transform chunk of %u bytes", available);
    return false;
  }
  const uint32_t chunkSize = Le32(chunk + 4);
  // The chunk's size includes its own header, so the lower bound keeps dataSize from wrapping and
  // the upper one keeps the data within the readable bytes. A 50-byte chunk with a 12-byte header
  // has 38 bytes of data.
  if (chunkSize < kTransformHeaderSize || chunkSize > available) {
    Refuse("ApplyTransform - transform chunk size %u, %u bytes there", chunkSize, available);
    return false;
  }
  const uint32_t type = Le32(chunk + kTransformTypeAt);
  const uint8_t* data = chunk + kTransformHeaderSize;
  const uint32_t dataSize = chunkSize - kTransformHeaderSize;
  switch (type) {
    // The difference cases return directly, so their failures do not reach the ReportError call
    // below and leave only their own details.
    case kTransformDiff:
      return BSDiffApply(data, dataSize, target, targetSize, source, sourceSize);
    case kTransformPackedDiff:
      return ApplyPackedDifference(data, dataSize, 0, target, targetSize, source, sourceSize);
    case kTransformCopy:
      // Unequal sizes leave the switch for the error report, before anything is copied.
      if (targetSize != sourceSize) break;
      if (targetSize > 0 && target != source) std::memmove(target, source, targetSize);
      return true;
    case kTransformUnsupported:
      // Refused quietly: neither a detail nor the last error is recorded here.
      return false;
    default:
      break;
  }
  Kavex::ReportError(Kavex::KFILE_ERROR_FILE_INVALID, "%s - apply patch error %u %u %u %u",
                     "ApplyTransform", type, dataSize, targetSize, sourceSize);
  return false;
}

}  // namespace Quillmar::Patch
