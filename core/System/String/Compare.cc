#include <strings.h>

#include <cstring>

#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

// The ordering rule shared by every ordering form: same pointer first, then
// null before any text, then the C library.
template <typename Compare>
int Order(const char* a, const char* b, Compare compare) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return compare(a, b);
}

}  // namespace

bool Equals(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool EqualsN(const char* a, const char* b, size_t n) {
  return a != nullptr && b != nullptr && std::strncmp(a, b, n) == 0;
}

bool EqualsNoCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool EqualsNoCaseN(const char* a, const char* b, size_t n) {
  return a != nullptr && b != nullptr && strncasecmp(a, b, n) == 0;
}

int Compare(const char* a, const char* b) {
  return Order(a, b, std::strcmp);
}

int CompareN(const char* a, const char* b, size_t n) {
  return Order(a, b, [n](const char* x, const char* y) { return std::strncmp(x, y, n); });
}

int CompareNoCase(const char* a, const char* b) {
  return Order(a, b, strcasecmp);
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  return Order(a, b, [n](const char* x, const char* y) { return strncasecmp(x, y, n); });
}

bool EqualsIndirect(const char* const* a, const char* const* b) {
  return a != nullptr && b != nullptr && Equals(*a, *b);
}

bool EqualNoCase(const char* const* a, const char* const* b) {
  return a != nullptr && b != nullptr && EqualsNoCase(*a, *b);
}

bool LessNoCaseCompare(const char* a, const char* b) {
  return CompareNoCase(a, b) < 0;
}

bool LessNoCaseThenNumber(const TextNumberPair& a, const TextNumberPair& b) {
  const int order = CompareNoCase(a.text, b.text);
  if (order != 0) return order < 0;
  return a.number < b.number;
}

}  // namespace Quillmar::String
