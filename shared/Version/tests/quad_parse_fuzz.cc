// Parses arbitrary bytes as a version text; a quad that parses writes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/Version/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Version::Quad quad = Version::Quad::FromString(text);
  if (quad.IsValid()) {
    if (Version::Quad::FromString(quad.ToString()).Compare(quad) != 0) {
      std::abort();
    }
  } else if (quad.NotEquals(Version::Quad::Invalid())) {
    std::abort();
  }
  return 0;
}
