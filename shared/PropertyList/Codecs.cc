/*
 * Converts between the text inside property-list elements and values: base64 for raw bytes,
 * integers, reals and dates, plus a check that a string can stand in XML. The functions do not
 * call one another and share only the character helpers in the unnamed namespace. The decoders and
 * number parsers store their result as the last step before returning true, so the caller's
 * variable keeps its old value after a refusal. The Append functions add to the end of the string
 * they are given. Character tests use fixed ASCII ranges, and the number conversions come from
 * <charconv>, so the locale plays no part.
 */
#include "shared/PropertyList/Codecs.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Quillmar::PropertyList::Internal {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Only `a` is folded to lower case, so `b` must already be lower case; the callers pass literals
// such as "nan".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts through unsigned char keep a byte of 0x80 or more from being sign-extended and
    // spilling ones over its neighbours in the group.
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    const char quad[] = {kAlphabet[group >> 18], kAlphabet[(group >> 12) & 63],
                         kAlphabet[(group >> 6) & 63], kAlphabet[group & 63]};
    out.append(quad, 4);
  }
  // One or two bytes may remain and fill the high end of the group, with zero bits below. The
  // single byte 0x4D gives group 0x4D0000, hence indexes 19 and 16, and the text "TQ==".
  const size_t left = bytes.size() - i;
  if (left == 0) return;
  uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (left == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += kAlphabet[group >> 18];
  out += kAlphabet[(group >> 12) & 63];
  out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
}

bool DecodeBase64(std::string_view text, std::string* bytes) {
  std::string decoded;
  uint32_t group = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    // Once a "=" has been seen, only more "=" or white space may follow.
    if (value < 0 || padding > 0) return false;  // a character after padding is refused
    group = group << 6 | static_cast<uint32_t>(value);
    // Four characters carry 24 bits, which are exactly three bytes; the casts to char keep the low
    // eight bits of each shift.
    if (++count == 4) {
      decoded += static_cast<char>(group >> 16);
      decoded += static_cast<char>(group >> 8);
      decoded += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  // One leftover character holds only 6 bits, too few for a byte. Padding, when given, must
  // complete the last four: "TQ" and "TQ==" pass, but "TQ=" has 2 + 1 and fails, and so does
  // padding after a full group.
  if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return false;
  // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232,
  // and 1232 >> 4 is 77, the byte 0x4D. Three characters hold 18 bits with 2 of filler.
  if (count == 2) decoded += static_cast<char>(group >> 4);
  if (count == 3) {
    decoded += static_cast<char>(group >> 10);
    decoded += static_cast<char>(group >> 2);
  }
  *bytes = std::move(decoded);
  return true;
}

bool IsXmlText(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unsigned char c = *at;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++at;
      continue;
    }
    // The length of the sequence and the smallest code it may stand for (shorter forms of a
    // code are not UTF-8).
    size_t length;
    uint32_t code;
    uint32_t least;
    if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // This must come before the loop below, which would otherwise read past the end when the text
    // stops inside a sequence.
    if (static_cast<size_t>(end - at) < length) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((at[i] & 0xC0) != 0x80) return false;
      code = code << 6 | (at[i] & 0x3F);
    }
    // The range tests need the whole code. The bytes ED A0 80 are well formed bit by bit but give
    // 0xD800, a surrogate, and C0 80 gives 0, below the least code of two bytes.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF) {
      return false;
    }
    at += length;
  }
  return true;
}

bool ParseInteger(std::string_view text, int64_t* value) {
  text = Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    // The sign is taken off here because from_chars for an unsigned type accepts none. That also
    // refuses a second sign, as in "+-5" or "0x-5".
    text.remove_prefix(1);
  }
  int base = 10;
  // The size test asks for at least one character after the prefix; a bare "0x" stays decimal,
  // stops at the "x" and is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // An error code covers overflow of 64 unsigned bits; the pointer test refuses trailing
  // characters, as in "12a".
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63, which is
  // limit + 1. Negating in unsigned arithmetic avoids the signed overflow that this value would
  // cause.
  if (magnitude > limit + (negative ? 1 : 0)) return false;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool ParseReal(std::string_view text, double* value) {
  text = Trimmed(text);
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (EqualsNoCase(body, "nan")) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (EqualsNoCase(body, "inf") || EqualsNoCase(body, "infinity")) {
    *value = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return true;
  }
  // The special names were handled above, so a number must now start with a digit or a point. This
  // keeps from_chars from taking a second minus sign or its own forms, such as "nan(1)".
  if (body.empty() || !(body[0] == '.' || (body[0] >= '0' && body[0] <= '9'))) return false;
  double parsed = 0;
  const std::from_chars_result result =
      std::from_chars(body.data(), body.data() + body.size(), parsed, std::chars_format::general);
  if (result.ptr != body.data() + body.size()) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // Past the doubles: an exponent above zero overflows, one below underflows.
    const size_t e = body.find_first_of("eE");
    parsed = e != std::string_view::npos && body.substr(e + 1).find('-') == 0
                 ? 0.0
                 : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    return false;
  }
  *value = negative ? -parsed : parsed;
  return true;
}

void AppendReal(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-infinity" : "+infinity";
    return;
  }
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that round-trips, at most a couple of
  // dozen characters for a double, so the buffer always suffices. It writes no terminating zero,
  // hence the append up to result.ptr.
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

bool IsIsoDate(std::string_view text) {
  // 0123456789012345678901
  // YYYY-MM-DDTHH:MM:SSZ
  static constexpr char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  // The terminating zero of kShape is not counted, which leaves 20 characters.
  if (text.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != kShape[i]) return false;
  }
  // Reads two digits at a fixed position and relies on the loop above having proved them digits:
  // in "2011-03-04T05:06:07Z", field(5) is 3.
  auto field = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int month = field(5), day = field(8), hour = field(11), minute = field(14),
            second = field(17);
  // The day limit is 31 whatever the month, and second 60 leaves room for a leap second.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 60;
}

}  // namespace Quillmar::PropertyList::Internal
