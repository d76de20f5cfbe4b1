// Feeds arbitrary bytes to the client's text helpers as a header line, a URL and a header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/System/URL/HTTPText.h"

using namespace Quillmar::URL::Detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* line = reinterpret_cast<const char*>(data);
  std::string name, value;
  if (SplitHeaderLine(line, size, &name, &value)) {
    int64_t length = -1;
    if (EqualsIgnoringCase(name, "Content-Length") && ParseContentLength(value, &length) &&
        length < 0) {
      std::abort();
    }
    if (IsSafeHeader(name, value) && value.find('\n') != std::string::npos) std::abort();
  }
  IsBlankLine(line, size);

  std::string text(line, size);
  std::string escaped = EscapeURL(text.c_str());
  for (char c : escaped) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) std::abort();  // nothing that breaks a request line survives
  }
  return 0;
}
