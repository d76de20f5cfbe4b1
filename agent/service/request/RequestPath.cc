#include "agent/service/request/RequestPath.h"

#include <strings.h>

#include <vector>

namespace Vedev {
namespace {

// Bytes that end a path or change its meaning in a URL, and bytes no path of ours holds.
bool IsRefused(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '\\';
}

// "%2E" / "%2F" at `at` (either case): the byte they stand for, else 0.
char EncodedDotOrSlash(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != '%' || text[at + 1] != '2') return 0;
  const char c = text[at + 2];
  if (c == 'E' || c == 'e') return '.';
  if (c == 'F' || c == 'f') return '/';
  return 0;
}

}  // namespace

bool NormalizeRequestPath(std::string_view raw, std::string* out) {
  std::string decoded;
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (IsRefused(static_cast<unsigned char>(raw[i]))) return false;
    const char encoded = EncodedDotOrSlash(raw, i);
    if (encoded != 0) {
      decoded += encoded;
      i += 2;
    } else {
      decoded += raw[i];
    }
  }
  if (decoded.empty() || decoded[0] != '/') return false;

  // Segments between slashes; empty ones (doubled slashes) are dropped.
  std::vector<std::string_view> kept;
  bool endsInFolder = false;
  size_t at = 1;
  while (at <= decoded.size()) {
    size_t end = decoded.find('/', at);
    if (end == std::string::npos) end = decoded.size();
    const std::string_view segment(decoded.data() + at, end - at);
    const bool last = end == decoded.size();
    if (segment == ".") {
      endsInFolder = last;
    } else if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      endsInFolder = last;
    } else if (!segment.empty()) {
      kept.push_back(segment);
      endsInFolder = false;
    } else if (last) {
      endsInFolder = true;  // a path that ends in "/"
    }
    at = end + 1;
  }

  std::string normal = "/";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) normal += '/';
    normal.append(kept[i]);
  }
  if (endsInFolder && !kept.empty()) normal += '/';
  *out = std::move(normal);
  return true;
}

bool IsPathAtOrUnder(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size() ||
      strncasecmp(path.data(), prefix.data(), prefix.size()) != 0) {
    return false;
  }
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace Vedev
