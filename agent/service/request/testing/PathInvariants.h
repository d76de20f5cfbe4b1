// What the normal form of a request path promises, checked by the fuzz targets of the two
// transports on every path they read.
#pragma once

#include <strings.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/service/request/RequestPath.h"

namespace Vedev::Testing {

// Aborts when the normal form of `raw` breaks a promise: it begins with "/", holds no empty,
// "." or ".." segment, no "%2E" or "%2F", no byte that ends a path in an URL, and is its own
// normal form.
inline void CheckNormalForm(std::string_view raw) {
  std::string normal;
  if (!NormalizeRequestPath(raw, &normal)) return;
  if (normal.empty() || normal[0] != '/') abort();
  const std::string framed = normal + (normal.back() == '/' ? "" : "/");
  for (const char* bad : {"//", "/./", "/../"}) {
    if (framed.find(bad) != std::string::npos && normal != "/") abort();
  }
  for (size_t i = 0; i + 2 < normal.size(); ++i) {
    if (strncasecmp(normal.c_str() + i, "%2e", 3) == 0 ||
        strncasecmp(normal.c_str() + i, "%2f", 3) == 0) {
      abort();
    }
  }
  for (const char c : normal) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '?' || c == '#' || c == '\\') abort();
  }
  std::string again;
  if (!NormalizeRequestPath(normal, &again) || again != normal) abort();
}

}  // namespace Vedev::Testing
