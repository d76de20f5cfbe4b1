// Feeds outside bytes to the string routines that parse them: the UTF-8 and
// UTF-16 converters, counting and elision, the "%I64" rewrite of the format
// front end, replacing, wildcard matching and line splitting. Sources live in
// exactly sized buffers so that the sanitizer sees any read past them; the
// checks below stop on any write past a destination size.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/System/String/String.h"
#include "core/System/String/UTF8.h"

namespace {

using namespace Quillmar::String;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Input layout: one byte choosing the routine, two parameter bytes, then data.
struct Input {
  uint8_t op, p1, p2;
  const uint8_t* data;
  size_t size;
};

std::vector<char> Text(const Input& in) {
  std::vector<char> text(in.data, in.data + in.size);
  text.push_back('\0');
  return text;
}

void FuzzUTF8ToUTF16(const Input& in) {
  std::vector<char> src(in.data, in.data + in.size);  // no terminator unless the data has one
  const size_t capacity = in.p1;
  std::vector<char16_t> dest(capacity + 1, 0xBEEF);
  size_t written = 0, read = 0;
  const ptrdiff_t length = (in.p2 & 1) != 0 ? static_cast<ptrdiff_t>(src.size()) : -1;
  if (length < 0) src.push_back('\0');
  const int result = ConvertUTF8ToUTF16(dest.data(), capacity, src.data(), length, &written, &read);
  Check(written <= capacity && read <= src.size() && dest[capacity] == 0xBEEF);
  Check(result >= -6 && result <= 1);
  if (result != kConvertDone) return;
  // Back to UTF-8: at most three bytes per unit, and the terminator.
  std::vector<char> back(3 * written + 1);
  size_t bytes = 0;
  Check(ConvertUTF16ToUTF8(back.data(), back.size(), dest.data(), -1, &bytes, nullptr) ==
        kConvertDone);
}

void FuzzUTF16ToUTF8(const Input& in) {
  std::vector<char16_t> src(in.size / 2);
  for (size_t i = 0; i < src.size(); ++i) {
    src[i] = static_cast<char16_t>(in.data[2 * i] | in.data[2 * i + 1] << 8);
  }
  const size_t capacity = in.p1;
  std::vector<char> dest(capacity + 1, '\x5A');
  size_t written = 0, read = 0;
  const int result = ConvertUTF16ToUTF8(dest.data(), capacity, src.data(),
                                        static_cast<ptrdiff_t>(src.size()), &written, &read);
  Check(written <= capacity && read <= src.size() && dest[capacity] == '\x5A');
  Check(result >= -1 && result <= 4);
}

void FuzzCountAndElide(const Input& in) {
  const std::vector<char> text = Text(in);
  size_t count = 0;
  CountUTF8Chars(text.data(), in.p1, &count);
  Check(count <= in.p1);
  const size_t maxChars = in.p1 % 64;
  const size_t destSize = maxChars + in.p2 % 64;
  std::vector<char> dest(destSize + 1, '\x5A');
  if (ElideMiddleUTF8(text.data(), dest.data(), destSize, maxChars) != nullptr) {
    Check(std::strlen(dest.data()) < destSize && dest[destSize] == '\x5A');
  }
}

void FuzzFormatRewrite(const Input& in) {
  const std::vector<char> format = Text(in);
  char scratch[2048];
  const char* used = ReplaceAll(format.data(), scratch, sizeof scratch, "%I64", "%ll", true, false);
  if (used == scratch) Check(std::strstr(scratch, "%I64") == nullptr);
}

void FuzzReplace(const Input& in) {
  // Data: pattern, NUL, replacement, NUL, source.
  const std::vector<char> all = Text(in);
  const char* pattern = all.data();
  const char* replacement = pattern + std::strlen(pattern) + 1;
  if (replacement >= all.data() + all.size()) return;
  const char* src = replacement + std::strlen(replacement) + 1;
  if (src >= all.data() + all.size()) return;
  const size_t size = in.p1;
  std::vector<char> dest(size + 1, '\x5A');
  ReplaceAll(src, dest.data(), size, pattern, replacement, (in.p2 & 1) != 0, (in.p2 & 2) != 0);
  Check(dest[size] == '\x5A');
  if (size > 0) Check(std::strlen(dest.data()) < size);
}

void FuzzWildcard(const Input& in) {
  const std::vector<char> all = Text(in);
  const char* pattern = all.data();
  const char* text = pattern + std::strlen(pattern) + 1;
  if (text >= all.data() + all.size()) return;
  MatchWildcardNoCase(text, pattern);
}

void FuzzSplitLines(const Input& in) {
  std::vector<char> bytes(in.data, in.data + in.size);
  std::vector<char*> lines;
  SplitLines(lines, bytes.data(), bytes.size());
  for (char* line : lines) Check(line >= bytes.data() && line < bytes.data() + bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Input in{data[0], data[1], data[2], data + 3, size - 3};
  switch (in.op % 7) {
    case 0:
      FuzzUTF8ToUTF16(in);
      break;
    case 1:
      FuzzUTF16ToUTF8(in);
      break;
    case 2:
      FuzzCountAndElide(in);
      break;
    case 3:
      FuzzFormatRewrite(in);
      break;
    case 4:
      FuzzReplace(in);
      break;
    case 5:
      FuzzWildcard(in);
      break;
    case 6:
      FuzzSplitLines(in);
      break;
  }
  return 0;
}
