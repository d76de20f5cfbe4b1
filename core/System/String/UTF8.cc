#include "core/System/String/UTF8.h"

#include <cstdint>

namespace Quillmar::String {
namespace {

uint8_t Byte(const char* s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}
bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Length of a well-formed sequence from its lead byte, 0 for a byte that
// cannot lead one.
size_t StrictSequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The length of the character at s for copying whole characters: the
// sequence its lead byte announces when all of it is there, else 1 (a
// malformed byte is a character of its own). Never steps over a terminator.
size_t CharLength(const char* s) {
  const size_t length = StrictSequenceLength(Byte(s, 0));
  if (length == 0) return 1;
  for (size_t k = 1; k < length; ++k) {
    if (!IsContinuation(Byte(s, k))) return 1;
  }
  return length;
}

// Runs a conversion one character at a time. `convertOne` converts the
// character at `in` (never the terminator) with `available` source units and
// `room` destination units left, and answers kConvertDone with what it
// consumed and produced, or the result code that stops the conversion.
template <typename In, typename Out, typename ConvertOne>
int Convert(Out* dest, size_t capacity, const In* src, ptrdiff_t length, size_t* outWritten,
            size_t* outRead, ConvertOne convertOne) {
  static const In kEmpty[1] = {0};
  if (dest == nullptr) capacity = 0;
  if (src == nullptr) src = kEmpty;
  const size_t limit = length >= 0 ? static_cast<size_t>(length) : SIZE_MAX;
  size_t written = 0;
  size_t read = 0;
  int result = kConvertDone;
  for (;;) {
    if (read >= limit) {
      result = kConvertSourceEnd;
      break;
    }
    if (src[read] == 0) {
      if (written < capacity) {
        dest[written++] = 0;
      } else {
        result = kConvertFull;
      }
      break;
    }
    size_t consumed = 0;
    size_t produced = 0;
    result = convertOne(src + read, limit - read, dest + written, capacity - written, &consumed,
                        &produced);
    if (result != kConvertDone) {
      // Stopped early: still terminate what was written when room is left.
      if (written < capacity) dest[written] = 0;
      break;
    }
    read += consumed;
    written += produced;
  }
  if (outWritten != nullptr) *outWritten = written;
  if (outRead != nullptr) *outRead = read;
  return result;
}

size_t EncodedLength(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  if (cp < 0x200000) return 4;
  if (cp < 0x4000000) return 5;
  return 6;
}

void Encode(uint32_t cp, size_t length, char* out) {
  static constexpr uint8_t kFirstMark[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (size_t k = length - 1; k > 0; --k) {
    out[k] = static_cast<char>(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  out[0] = static_cast<char>(kFirstMark[length] | cp);
}

size_t LooseSequenceLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

}  // namespace

bool CountUTF8Chars(const char* text, size_t n, size_t* count) {
  size_t chars = 0;
  bool wellFormed = true;
  for (size_t i = 0; text != nullptr && i < n && text[i] != '\0';) {
    const size_t length = StrictSequenceLength(Byte(text, i));
    bool complete = length > 0;
    for (size_t k = 1; complete && k < length; ++k) {
      complete = i + k < n && IsContinuation(Byte(text, i + k));
    }
    if (!complete) {
      wellFormed = false;
      break;
    }
    i += length;
    ++chars;
  }
  if (count != nullptr) *count = chars;
  return wellFormed;
}

int ConvertUTF16ToUTF8(char* dest, size_t destSize, const char16_t* src, ptrdiff_t srcUnits,
                       size_t* bytesWritten, size_t* unitsRead) {
  auto convertOne = [](const char16_t* in, size_t available, char* out, size_t room,
                       size_t* consumed, size_t* produced) {
    uint32_t cp = in[0];
    *consumed = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (available < 2) return kConvertSourceEnd;  // a low half may still follow
      const uint32_t low = in[1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = (cp - 0xD800) * 1024 + (low - 0xDC00) + 0x10000;
        *consumed = 2;
      }
    }
    const size_t length = EncodedLength(cp);
    if (length > room) return static_cast<int>(length);
    Encode(cp, length, out);
    *produced = length;
    return kConvertDone;
  };
  return Convert(dest, destSize, src, srcUnits, bytesWritten, unitsRead, convertOne);
}

int ConvertUTF8ToUTF16(char16_t* dest, size_t destUnits, const char* src, ptrdiff_t srcBytes,
                       size_t* unitsWritten, size_t* bytesRead) {
  auto convertOne = [](const char* in, size_t available, char16_t* out, size_t room,
                       size_t* consumed, size_t* produced) {
    // What the reference converter subtracts after adding up a sequence of
    // each length six bits at a time (the lead bytes' marks).
    static constexpr uint32_t kOffset[7] = {0,          0,           0x3080,     0xE2080,
                                            0x3C82080u, 0xFA082080u, 0x82082080u};
    const size_t length = LooseSequenceLength(Byte(in, 0));
    // A sequence cut by the end of the source, or by a terminator inside it,
    // stops the conversion: reading on would leave the text.
    if (length > available) return -static_cast<int>(length);
    uint32_t value = 0;
    for (size_t k = 0; k < length; ++k) {
      if (in[k] == '\0') return -static_cast<int>(length);
      value = (value << 6) + Byte(in, k);
    }
    value -= kOffset[length];
    if (value > 0x10FFFF) value = 0xFFFD;
    const size_t units = value >= 0x10000 ? 2 : 1;
    if (units > room) return kConvertFull;
    if (units == 1) {
      out[0] = static_cast<char16_t>(value);
    } else {
      value -= 0x10000;
      out[0] = static_cast<char16_t>(0xD800 + (value >> 10));
      out[1] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
    *consumed = length;
    *produced = units;
    return kConvertDone;
  };
  return Convert(dest, destUnits, src, srcBytes, unitsWritten, bytesRead, convertOne);
}

char* ElideMiddleUTF8(const char* src, char* dest, size_t destSize, size_t maxChars) {
  if (src == nullptr || dest == nullptr || destSize == 0 || maxChars < 3 || destSize < maxChars) {
    return nullptr;
  }
  size_t count = 0;
  for (const char* p = src; *p != '\0'; p += CharLength(p)) ++count;

  // Whole characters only, and never past destSize - 1 bytes: the first
  // character that does not fit ends the output.
  size_t out = 0;
  bool full = false;
  auto put = [&](const char* from, size_t length) {
    if (full || out + length > destSize - 1) {
      full = true;
      return;
    }
    for (size_t k = 0; k < length; ++k) dest[out++] = from[k];
  };

  const char* p = src;
  if (count <= maxChars) {
    for (; *p != '\0'; p += CharLength(p)) put(p, CharLength(p));
  } else {
    const size_t head = (maxChars - 3) / 2;
    const size_t tailStart = count - head - (maxChars % 2 == 0 ? 1 : 0);
    size_t index = 0;
    for (; index < head; ++index, p += CharLength(p)) put(p, CharLength(p));
    for (int dot = 0; dot < 3; ++dot) put(".", 1);
    for (; index < tailStart; ++index) p += CharLength(p);
    for (; *p != '\0'; p += CharLength(p)) put(p, CharLength(p));
  }
  dest[out] = '\0';
  return dest;
}

}  // namespace Quillmar::String
