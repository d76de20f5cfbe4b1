#include "agent/service/resources/LogText.h"

#include <strings.h>

namespace Vedev {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Masks the value that starts at `at` (after the colon and any blanks); answers where the scan
// goes on.
size_t MaskValue(std::string& text, size_t at) {
  if (at < text.size() && text[at] == '"') {
    size_t i = at + 1;
    while (i < text.size() && text[i] != '"') {
      if (text[i] == '\\' && i + 1 < text.size()) {
        text[i++] = '*';
      }
      text[i++] = '*';
    }
    return i;
  }
  size_t i = at;
  while (i < text.size() && !IsBlank(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    text[i++] = '*';
  }
  return i;
}

}  // namespace

std::string MaskAuthorization(const char* text) {
  return MaskMember(text, "authorization");
}

std::string MaskMember(const char* text, const char* name) {
  std::string masked = text != nullptr ? text : "";
  const std::string quoted = "\"" + std::string(name != nullptr ? name : "") + "\"";
  size_t at = 0;
  while (at + quoted.size() <= masked.size()) {
    if (strncasecmp(masked.c_str() + at, quoted.c_str(), quoted.size()) != 0) {
      ++at;
      continue;
    }
    size_t i = at + quoted.size();
    while (i < masked.size() && IsBlank(masked[i])) ++i;
    if (i >= masked.size() || masked[i] != ':') {
      at += quoted.size();
      continue;
    }
    ++i;
    while (i < masked.size() && IsBlank(masked[i])) ++i;
    at = MaskValue(masked, i);
  }
  return masked;
}

}  // namespace Vedev
