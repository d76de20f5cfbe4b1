/*
 * Turns URL and header text into checked or normalised forms for HTTP requests and answers. The
 * functions share no state and can be called in any order. Those that parse return false on bad
 * input and leave their output arguments untouched, so a caller must test the result first.
 */
#include "core/System/URL/HTTPText.h"

#include <cstring>
#include <limits>

namespace Quillmar::URL::Detail {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
  // Maps ASCII letters only, so the result does not depend on the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Trim(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
    --end;
  return std::string(begin, end);
}

}  // namespace

std::string EscapeURL(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // Unsigned, so that c >> 4 below stays within kHex for high bytes: 0xE9 becomes "%E9".
    unsigned char c = static_cast<unsigned char>(*p);
    bool escape = c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr;
    // p[1] is the terminator at worst, so p[2] is only read when p[1] is a digit.
    if (c == '%') escape = !(IsHex(p[1]) && IsHex(p[2]));
    if (escape) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool IsSafeHeader(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos) return false;
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool SplitHeaderLine(const char* line, size_t length, std::string* name, std::string* value) {
  // Splits at the first colon, so "Host: a:80" gives "Host" and "a:80".
  const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
  if (colon == nullptr) return false;
  *name = Trim(line, colon);
  *value = Trim(colon + 1, line + length);
  return true;
}

bool IsBlankLine(const char* line, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (line[i] != '\r' && line[i] != '\n' && line[i] != ' ' && line[i] != '\t') return false;
  }
  return true;
}

bool ParseContentLength(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined: after 922337203685477580 a 7
    // still fits, an 8 is rejected.
    if (n > (std::numeric_limits<int64_t>::max() - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace Quillmar::URL::Detail
