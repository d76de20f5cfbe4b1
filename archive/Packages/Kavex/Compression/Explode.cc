// Implode decoder; the format note is in Explode.h.

#include "archive/Packages/Kavex/Compression/internal/Explode.h"

#include <array>
#include <cstring>

#include "archive/Packages/Kavex/Compression/Codecs.h"
#include "archive/Packages/Kavex/Compression/internal/ExplodeTables.h"
#include "core/System/Memory/Memory.h"

namespace System_KComp {
namespace {

using namespace Implode;

// Canonical code over the unpacked lengths: shorter codes first, and within a
// length the symbols in ascending order.
template <int kSymbols>
struct CodeTable {
  // Counting sort: count[] tallies the codes of each length, offset[] becomes the next free slot
  // for each length, and the last loop drops the symbols in. Lengths 2, 1, 2 for symbols 0 to 2
  // give count[1] = 1, count[2] = 2 and symbols 1, 0, 2.
  explicit constexpr CodeTable(const std::array<uint8_t, kSymbols>& lengths) {
    for (uint8_t length : lengths) ++count[length];
    // One entry more than count[], because the loop below writes offset[bits + 1] up to
    // kMaxCodeBits + 1.
    std::array<int, kMaxCodeBits + 2> offset{};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) offset[bits + 1] = offset[bits] + count[bits];
    for (int s = 0; s < kSymbols; ++s) symbols[offset[lengths[s]]++] = static_cast<uint8_t>(s);
  }

  std::array<uint16_t, kMaxCodeBits + 1> count{};
  std::array<uint8_t, kSymbols> symbols{};
};

// A complete prefix code over all its symbols: every bit pattern decodes.
template <int kSymbols>
constexpr bool IsComplete(const CodeTable<kSymbols>& table) {
  int symbols = 0;
  int space = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    symbols += table.count[bits];
    // A code of this length claims every kMaxCodeBits-bit pattern that starts with it, so the
    // claims of a full code add up to exactly 1 << kMaxCodeBits.
    space += table.count[bits] << (kMaxCodeBits - bits);
  }
  return table.count[0] == 0 && symbols == kSymbols && space == (1 << kMaxCodeBits);
}

constexpr CodeTable<256> kLiteralCode(UnpackLengths<256>(kLiteralLengths));
constexpr CodeTable<16> kLengthCode(UnpackLengths<16>(kLengthLengths));
constexpr CodeTable<64> kDistanceCode(UnpackLengths<64>(kDistanceLengths));
// Decode relies on this: with complete tables its loop finds a symbol by kMaxCodeBits at the
// latest.
static_assert(IsComplete(kLiteralCode) && IsComplete(kLengthCode) && IsComplete(kDistanceCode));

// Decodes one stream per object: Run drives, Bits pulls input through one callback, and Put fills
// the window and pushes it out through the other. Nothing resets the fields, so a second stream
// needs a new object.
class Exploder {
 public:
  Exploder(ExplodeInputCallback input, void* inputContext, ExplodeOutputCallback output,
           void* outputContext)
      : m_input(input),
        m_inputContext(inputContext),
        m_output(output),
        m_outputContext(outputContext) {}

  int Run() {
    const uint32_t literalMode = Bits(8);
    const uint32_t dictionaryBits = Bits(8);
    // Tested before the header values, because Bits answers zeros past the end and a cut-off
    // header would otherwise be reported as a bad dictionary.
    if (m_inputEnded) return kExplodeInputEnded;
    if (literalMode > 1) return kExplodeBadLiteralMode;
    if (dictionaryBits < 4 || dictionaryBits > 6) return kExplodeBadDictionary;

    for (;;) {
      // A 0 bit announces a literal, a 1 bit a copy. If the input ends right here, Bits answers 0
      // and the literal branch reports it.
      if (Bits(1) == 0) {
        const uint32_t literal = literalMode ? Decode(kLiteralCode) : Bits(8);
        if (m_inputEnded) return kExplodeInputEnded;
        if (!Put(static_cast<uint8_t>(literal))) return kExplodeOutputRefused;
        continue;
      }
      const uint32_t symbol = Decode(kLengthCode);
      const uint32_t length = kLengthBase[symbol] + Bits(kLengthExtra[symbol]);
      if (m_inputEnded) return kExplodeInputEnded;
      if (length == kEndLength) break;
      // Copies of length 2 take just two low distance bits, so they reach back at most (63 << 2) +
      // 3 + 1 = 256 bytes.
      const uint32_t lowBits = length == 2 ? 2 : dictionaryBits;
      uint32_t distance = Decode(kDistanceCode) << lowBits;
      // Distances start at 1. With 4 dictionary bits, distance symbol 5 and low bits 3 give (5 <<
      // 4) + 3 + 1 = 84.
      distance += Bits(lowBits) + 1;
      if (m_inputEnded) return kExplodeInputEnded;
      // Refuses a copy from before the first decoded byte, where the window holds nothing but its
      // initial zeros.
      if (distance > m_total) return kExplodeDistanceTooFar;
      // kWindowSize is added first so that the unsigned subtraction does not wrap when the source
      // lies before m_next.
      uint32_t from = (m_next + kWindowSize - distance) % kWindowSize;
      // Byte by byte, because a copy may read what it has just written: distance 1 with length 5
      // repeats the last byte five times.
      for (uint32_t i = 0; i < length; ++i) {
        if (!Put(m_window[from])) return kExplodeOutputRefused;
        from = (from + 1) % kWindowSize;
      }
    }
    // Put hands over full windows; this sends the partly filled last one, if there is one.
    if (m_next != 0 && !m_output(m_outputContext, m_window.data(), m_next)) {
      return kExplodeOutputRefused;
    }
    return kExplodeOk;
  }

 private:
  // Next `count` bits (at most 16), least significant first. Past the end of
  // the input it answers zeros and sets m_inputEnded.
  uint32_t Bits(uint32_t count) {
    while (m_bitCount < count) {
      if (m_available == 0) {
        // The end is sticky: once the callback has answered 0 it is not asked again.
        m_available = m_inputEnded ? 0 : m_input(m_inputContext, &m_cursor);
        if (m_available == 0) {
          m_inputEnded = true;
          return 0;
        }
      }
      // At most 15 bits are held here, since count is at most 16, so the new byte ends within 23
      // bits of the 32-bit buffer.
      m_bitBuffer |= uint32_t{*m_cursor++} << m_bitCount;
      --m_available;
      m_bitCount += 8;
    }
    const uint32_t value = m_bitBuffer & ((uint32_t{1} << count) - 1);
    m_bitBuffer >>= count;
    m_bitCount -= count;
    return value;
  }

  // Walks the code lengths upward: first is the lowest code of the current length and index the
  // place of its symbol. Stream bits are stored inverted. With the code lengths 2, 1, 2, stream
  // bits 0, 1 read as code 10; at length 2 first is 2 and index is 1, so symbols[1] = 0 is the
  // answer.
  template <int kSymbols>
  uint32_t Decode(const CodeTable<kSymbols>& table) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      code |= static_cast<int>(Bits(1) ^ 1);
      const int count = table.count[bits];
      if (code - first < count) {
        // Always a symbol of the table: its counts add up to kSymbols, which the optimiser
        // cannot see (gcc's -O3 warned of a subscript past the end).
        const int at = index + code - first;
        return at < kSymbols ? table.symbols[at] : 0;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return 0;  // not reached: the tables are complete codes
  }

  bool Put(uint8_t byte) {
    m_window[m_next++] = byte;
    ++m_total;
    if (m_next < kWindowSize) return true;
    // Only the write position goes back; the content stays, as later copies still read from it.
    m_next = 0;
    return m_output(m_outputContext, m_window.data(), kWindowSize);
  }

  ExplodeInputCallback m_input;
  void* m_inputContext;
  ExplodeOutputCallback m_output;
  void* m_outputContext;

  const uint8_t* m_cursor = nullptr;
  uint32_t m_available = 0;
  uint32_t m_bitBuffer = 0;
  uint32_t m_bitCount = 0;
  bool m_inputEnded = false;

  // Serves both as the pending output and as the history that copies read from.
  std::array<uint8_t, kWindowSize> m_window{};
  uint32_t m_next = 0;
  uint64_t m_total = 0;
};

}  // namespace

int Explode(ExplodeInputCallback input, void* inputContext, ExplodeOutputCallback output,
            void* outputContext) {
  Exploder exploder(input, inputContext, output, outputContext);
  return exploder.Run();
}

}  // namespace System_KComp

namespace Quillmar::Compression {
namespace {

struct BufferInput {
  const uint8_t* data;
  uint32_t length;
  bool handedOver = false;
};

struct BufferOutput {
  uint8_t* data;
  uint32_t capacity;
  uint32_t written = 0;
};

// Hands over the whole buffer at the first request.
uint32_t ExplodeInput(void* context, const uint8_t** buffer) {
  auto* input = static_cast<BufferInput*>(context);
  // The second request answers 0, which Bits takes as the end of the input.
  if (input->handedOver) return 0;
  input->handedOver = true;
  *buffer = input->data;
  return input->length;
}

// Appends behind what was written; refuses what would pass the capacity.
bool ExplodeOutput(void* context, const uint8_t* data, uint32_t count) {
  auto* output = static_cast<BufferOutput*>(context);
  // written never exceeds capacity, so the subtraction cannot wrap, whereas written + count could.
  if (count > output->capacity - output->written) return false;
  std::memcpy(output->data + output->written, data, count);
  output->written += count;
  return true;
}

}  // namespace

// Writes nothing and answers the input's length, which Compress in KComp.cc counts as no gain. The
// type is thus accepted in a method list but never chosen.
void ImplodeCompress(uint8_t*, uint32_t* length, const uint8_t*, uint32_t inputLength, uint8_t) {
  *length = inputLength;
}

// length changes on success alone, while output may already hold earlier windows when a later step
// fails.
bool ExplodeBuffer(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength) {
  BufferInput in{input, inputLength};
  BufferOutput out{output, *length};
  if (System_KComp::Explode(ExplodeInput, &in, ExplodeOutput, &out) != System_KComp::kExplodeOk) {
    return false;
  }
  *length = out.written;
  return true;
}

bool DecompressImploded(uint8_t* output, uint32_t* length, const uint8_t* input,
                        uint32_t inputLength) {
  // Equal lengths mean stored data, so there is nothing to decode.
  if (inputLength == *length) {
    if (output != input) Memory::Move(output, input, inputLength);
    return true;
  }
  return ExplodeBuffer(output, length, input, inputLength);
}

}  // namespace Quillmar::Compression
