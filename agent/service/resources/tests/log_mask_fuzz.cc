// Masking of logged texts: any text keeps its length, masking twice changes nothing more, and no
// byte outside a masked value changes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/service/resources/LogText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = Vedev::MaskAuthorization(text.c_str());
  const std::string terminated = text.c_str();  // the mask reads up to the first zero byte
  if (masked.size() != terminated.size()) std::abort();
  for (size_t i = 0; i < masked.size(); ++i) {
    if (masked[i] != terminated[i] && masked[i] != '*') std::abort();
  }
  if (Vedev::MaskAuthorization(masked.c_str()) != masked) std::abort();
  return 0;
}
