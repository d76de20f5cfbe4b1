// Feeds outside text to the HTTP date parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/System/Time/Time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly the text and its terminator, so a read past the end is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  char* copy = new char[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = '\0';
  Quillmar::Time::ParseHTTPDate(copy);
  Quillmar::Time::ParseHourMinute(copy);
  delete[] copy;
  return 0;
}
