/*
 * Two one-pass converters, each steered by a single flag that tells whether it is inside a
 * hexadecimal run. The writer looks one byte ahead before it closes a run; the reader has no
 * failure result and turns malformed text into bytes as well. Whatever the writer produces reads
 * back to the same bytes, since it never puts a "%" directly after the "%" that opens or closes a
 * run.
 */
#include "shared/Registry/ValueEscape.h"

namespace Quillmar::Registry {

namespace {

bool IsPrintable(unsigned char c) {
  return c >= 0x20 && c <= 0x7F;
}

// The unsigned parameter keeps both indexes within 0 to 15: C3 gives 12 and 3, written "C3".
void AppendHex(std::string& out, unsigned char c) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[c >> 4];
  out += kDigits[c & 15];
}

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  bool inRun = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (!inRun) {
      if (c == '%') {
        out += "%%";
      } else if (IsPrintable(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        AppendHex(out, c);
        inRun = true;
      }
      continue;
    }
    if (!IsPrintable(c) || c == '%') {
      AppendHex(out, c);
      continue;
    }
    const bool last = i + 1 == bytes.size();
    // The 0 is only a filler for the last byte; the test below checks "last" first and does not
    // look at it.
    const unsigned char next = last ? 0 : static_cast<unsigned char>(bytes[i + 1]);
    if (last || (IsPrintable(next) && next != '%')) {
      out += '%';
      out += static_cast<char>(c);
      inRun = false;
    } else {
      AppendHex(out, c);
    }
  }
  if (inRun) out += '%';
  return out;
}

std::string UnescapeBytes(std::string_view text) {
  std::string out;
  bool inRun = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!inRun) {
      if (c != '%') {
        out += c;
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] == '%') {
        out += '%';  // an empty run: one "%", and the second "%" ends it
        i += 2;
      } else {
        inRun = true;
        ++i;
      }
      continue;
    }
    if (c == '%') {
      inRun = false;
      ++i;
      continue;
    }
    // A pair; a "%" or the end in place of its second character counts as 0 and is not taken.
    const bool paired = i + 1 < text.size() && text[i + 1] != '%';
    // After an unpaired digit the step is one, so the "%" is met on the next turn and closes the
    // run: "%1%" yields the byte 10 and ends outside a run.
    out += static_cast<char>(HexValue(c) << 4 | (paired ? HexValue(text[i + 1]) : 0));
    i += paired ? 2 : 1;
  }
  return out;
}

}  // namespace Quillmar::Registry
