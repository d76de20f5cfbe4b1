/*
 * Parses, prints, compares and edits four-part version numbers. FromString hands the text to
 * ScanVersionNumbers, which calls ReadNumber for each part and wants a dot between parts. An
 * incomplete or negative result is replaced by the shared invalid quad, so failed parses all
 * compare equal. At and ClearTo check their arguments and report a bad one before going on.
 */
#include <cctype>
#include <cstdint>
#include <string>

#include "shared/Version/Version.h"

#include "core/System/Debug/Assert.h"

namespace Version {
namespace {

bool IsSpace(char c) {
  // isspace is undefined for a negative char value, hence the cast.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one "%d" at *cursor: skips white space, takes a sign and at least one digit. A value
// outside 32 bits is refused rather than wrapped. Advances the cursor only on success.
bool ReadNumber(const char*& cursor, int32_t& value) {
  const char* at = cursor;
  while (IsSpace(*at)) {
    ++at;
  }
  bool negative = false;
  if (*at == '+' || *at == '-') {
    negative = *at == '-';
    ++at;
  }
  if (!IsDigit(*at)) {
    return false;
  }
  // The negative range reaches one further: 2147483648 is accepted after a minus sign and refused
  // without one.
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t magnitude = 0;
  for (; IsDigit(*at); ++at) {
    magnitude = magnitude * 10 + (*at - '0');
    // Testing after each digit keeps the magnitude below about ten times the limit, so the 64-bit
    // value cannot overflow however long the digits run.
    if (magnitude > limit) {
      return false;
    }
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  cursor = at;
  return true;
}

}  // namespace

const Quad& Quad::Invalid() {
  static const Quad kInvalid;
  return kInvalid;
}

int ScanVersionNumbers(const char* text, int32_t* parts, int count) {
  if (text == nullptr) {
    return 0;
  }
  const char* cursor = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // The dot must follow the digits directly: "1 .2" stops here with one number, while "1. 2"
      // goes on because ReadNumber skips the space.
      if (*cursor != '.') {
        return i;
      }
      ++cursor;
    }
    if (!ReadNumber(cursor, parts[i])) {
      return i;
    }
  }
  return count;
}

Quad Quad::FromString(const char* text) {
  if (text == nullptr || *text == '\0') {
    return Invalid();
  }
  Quad quad;
  // A short text has already filled some parts ("1.2.3" leaves 1.2.3.-1), so the partial quad is
  // dropped.
  if (ScanVersionNumbers(text, quad.m_parts.data(), Size) != Size) {
    return Invalid();
  }
  return quad.IsValid() ? quad : Invalid();
}

std::string Quad::ToString() const {
  std::string text;
  for (int i = 0; i < Size; ++i) {
    if (i > 0) {
      text += '.';
    }
    text += std::to_string(m_parts[static_cast<size_t>(i)]);
  }
  return text;
}

bool Quad::IsValid() const {
  for (int32_t part : m_parts) {
    if (part < 0) {
      return false;
    }
  }
  return true;
}

bool Quad::IndexOk(int index) const {
  bool ok = true;
  if (index < 0) {
    Quillmar::Debug::ReportAssertion("index >= 0", "", "Shared/Version/Quad", __LINE__);
    ok = false;
  }
  if (index >= Size) {
    Quillmar::Debug::ReportAssertion("index < Size()", "", "Shared/Version/Quad", __LINE__);
    ok = false;
  }
  return ok;
}

int32_t Quad::At(int index) const {
  return IndexOk(index) ? m_parts[static_cast<size_t>(index)] : k_invalidValue;
}

int32_t& Quad::At(int index) {
  // A bad index writes into a scratch part rather than beside the array.
  static thread_local int32_t scratch;
  if (!IndexOk(index)) {
    // Reset on each bad call, so a value written through an earlier bad reference is not read
    // back.
    scratch = k_invalidValue;
    return scratch;
  }
  return m_parts[static_cast<size_t>(index)];
}

void Quad::FromValues(const Quad& other) {
  for (int i = 0; i < Size; ++i) {
    At(i) = other.At(i);
  }
}

void Quad::ClearTo(int32_t value) {
  if (value < k_invalidValue) {
    Quillmar::Debug::ReportAssertion("clearTo >= 0 || clearTo == k_invalidValue", "",
                                     "Shared/Version/Quad", __LINE__);
    return;
  }
  m_parts.fill(value);
}

int Quad::Compare(const Quad& other) const {
  for (size_t i = 0; i < Size; ++i) {
    if (m_parts[i] != other.m_parts[i]) {
      return m_parts[i] < other.m_parts[i] ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace Version
