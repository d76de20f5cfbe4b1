/*
 * Splits manifest text in place, one line per call, writing zeros over each '=' and the line ends.
 */
#include "archive/Packages/Streaming/internal/ManifestText.h"

namespace Quillmar::Streaming {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

char* TrimBlanks(char* text) {
  if (text == nullptr) return nullptr;
  while (IsBlank(*text)) ++text;
  char* end = text;
  while (*end != '\0') ++end;
  while (end > text && IsBlank(end[-1])) --end;
  *end = '\0';
  return text;
}

bool GetItemTag(char* line, ItemTag* out) {
  *out = ItemTag{};
  if (line == nullptr || *line == '\0') return false;
  char* cursor = line;
  char* value = line;
  bool hasTag = false;
  for (; *cursor != '\0' && !IsLineEnd(*cursor); ++cursor) {
    if (*cursor == '=') {
      *cursor = '\0';
      hasTag = true;
      value = cursor + 1;
    }
  }
  while (IsLineEnd(*cursor)) *cursor++ = '\0';
  // Takes in the whole run of line ends, so empty lines go with the line before: "a=1\r\n\r\nb=2"
  // consumes 7.
  out->consumed = static_cast<size_t>(cursor - line);
  out->value = TrimBlanks(value);
  if (hasTag) {
    out->tag = TrimBlanks(line);
    return true;
  }
  // Without '=' only a blank line is accepted, and its tag stays null.
  return *out->value == '\0';
}

}  // namespace Quillmar::Streaming
