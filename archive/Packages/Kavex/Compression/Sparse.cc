// Zero-run coder; the format note is in Sparse.h.

#include "archive/Packages/Kavex/Compression/internal/Sparse.h"

#include <cstring>

#include "archive/Packages/Kavex/Compression/Codecs.h"

namespace Quillmar::Compression {
namespace {

using namespace Sparse;

// Appends to the output and remembers whether anything failed to fit.
class RunWriter {
 public:
  RunWriter(uint8_t* output, uint32_t capacity) : m_output(output), m_capacity(capacity) {}

  void Put(uint8_t control, const uint8_t* bytes = nullptr, uint32_t count = 0) {
    // A control byte and its data go in together or not at all. After the first refusal everything
    // later is dropped too, even if it would fit.
    if (m_full || count + 1 > m_capacity - m_position) {
      m_full = true;
      return;
    }
    m_output[m_position++] = control;
    if (count != 0) std::memcpy(m_output + m_position, bytes, count);
    m_position += count;
  }

  void PutLiterals(const uint8_t* bytes, uint32_t count) {
    while (count > kMaxLiteralRun + 1) {
      Put(kLiteralFlag | (kMaxLiteralRun - 1), bytes, kMaxLiteralRun);
      bytes += kMaxLiteralRun;
      count -= kMaxLiteralRun;
    }
    if (count == kMaxLiteralRun + 1) {
      // A lone byte first, so that the last run is a full one.
      Put(kLiteralFlag, bytes, 1);
      ++bytes;
      --count;
    }
    // The low bits hold the count less one: five bytes give kLiteralFlag | 4.
    if (count != 0) Put(kLiteralFlag | (count - 1), bytes, count);
  }

  // Answers the zeros coded; fewer than kMinZeroRun are left to the caller.
  uint32_t PutZeros(uint32_t count) {
    uint32_t coded = 0;
    // Stops while more than kMinZeroRun zeros remain, so the rest can still be coded as runs.
    while (count > kMaxZeroRun + kMinZeroRun) {
      Put(kMaxZeroRun - kMinZeroRun);
      count -= kMaxZeroRun;
      coded += kMaxZeroRun;
    }
    if (count > kMaxZeroRun) {
      // Control 0 codes the shortest run. Taking a full run here could leave too few zeros to
      // code; taking the shortest leaves at most kMaxZeroRun for one last run.
      Put(0);
      count -= kMinZeroRun;
      coded += kMinZeroRun;
    }
    if (count >= kMinZeroRun) {
      Put(static_cast<uint8_t>(count - kMinZeroRun));
      coded += count;
    }
    return coded;
  }

  void SetPosition(uint32_t position) { m_position = position; }
  uint32_t Position() const { return m_position; }
  bool Full() const { return m_full; }

 private:
  uint8_t* m_output;
  uint32_t m_capacity;
  uint32_t m_position = 0;
  bool m_full = false;
};

}  // namespace

void SparseCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                    uint8_t) {
  const uint32_t capacity = *length;
  // Returning with length unchanged tells the caller that nothing was gained.
  if (capacity <= kHeaderSize) return;
  // The decoded length, highest byte first: 1000 is stored as 00 00 03 E8. The decoder needs it to
  // cut the last run short.
  output[0] = static_cast<uint8_t>(inputLength >> 24);
  output[1] = static_cast<uint8_t>(inputLength >> 16);
  output[2] = static_cast<uint8_t>(inputLength >> 8);
  output[3] = static_cast<uint8_t>(inputLength);
  RunWriter writer(output, capacity);
  writer.SetPosition(kHeaderSize);

  uint32_t position = 0;
  // Up to three last bytes are left to the tail code below. A full writer ends the loop early, as
  // the result is lost anyway.
  while (inputLength - position >= 4 && !writer.Full()) {
    // Find the first run of at least three zeros that ends at a non-zero byte
    // or at the end of the input.
    uint32_t zerosAt = inputLength;
    uint32_t zeros = 0;
    for (uint32_t scan = position; scan < inputLength;) {
      if (input[scan] != 0) {
        ++scan;
        continue;
      }
      uint32_t end = scan;
      while (end < inputLength && input[end] == 0) ++end;
      if (end - scan >= kMinZeroRun) {
        zerosAt = scan;
        zeros = end - scan;
        break;
      }
      // A run too short to code stays among the literals.
      scan = end;
    }
    writer.PutLiterals(input + position, zerosAt - position);
    position = zerosAt + (zeros != 0 ? writer.PutZeros(zeros) : 0);
  }

  const uint32_t rest = inputLength - position;
  if (rest != 0) {
    bool allZero = true;
    for (uint32_t i = position; i < inputLength; ++i) allZero = allZero && input[i] == 0;
    if (allZero) {
      // Claims a full run although at most three zeros remain; the decoder stops at the stored
      // length.
      writer.Put(kMaxZeroRun - kMinZeroRun);
    } else {
      // Claims a full literal run but carries just rest bytes, relying on the same cut. After a
      // full writer rest may be larger, but then Put writes nothing.
      writer.Put(kLiteralFlag | (kMaxLiteralRun - 1), input + position, rest);
    }
  }
  // On overflow length keeps the capacity, which Compress reads as no gain.
  if (!writer.Full()) *length = writer.Position();
}

bool SparseDecompress(uint8_t* output, uint32_t* length, const uint8_t* input,
                      uint32_t inputLength) {
  if (inputLength < kHeaderSize + 1) return false;
  const uint32_t decoded = (uint32_t{input[0]} << 24) | (uint32_t{input[1]} << 16) |
                           (uint32_t{input[2]} << 8) | uint32_t{input[3]};
  // Checked before any write. As each run below is cut to what is missing, this keeps all output
  // within the buffer.
  if (decoded > *length) return false;

  uint32_t produced = 0;
  uint32_t position = kHeaderSize;
  while (position < inputLength) {
    const uint8_t control = input[position++];
    const uint32_t missing = decoded - produced;
    if (control & kLiteralFlag) {
      uint32_t count = (control & 0x7F) + 1u;
      // The cut must come before the input check, because the last literal run may claim more
      // bytes than it carries: with 2 bytes missing, a claim of a full run needs just 2 bytes of
      // input.
      if (count > missing) count = missing;
      if (count > inputLength - position) return false;
      std::memcpy(output + produced, input + position, count);
      position += count;
      produced += count;
    } else {
      // The inverse of PutZeros: with a minimum run of three, control 7 stands for ten zeros.
      uint32_t count = control + kMinZeroRun;
      if (count > missing) count = missing;
      std::memset(output + produced, 0, count);
      produced += count;
    }
  }
  // Runs that stop short would hand back bytes nobody decoded.
  if (produced != decoded) return false;
  *length = decoded;
  return true;
}

}  // namespace Quillmar::Compression
