// Header texts of any bytes through admission's readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/RequestHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The explicit size keeps zero bytes in the input inside the text instead of ending it there.
  const std::string text(reinterpret_cast<const char*>(data), size);
  Vedev::FindBrowserMark(text, 1120);
  Vedev::ClientToken token = Vedev::ReadAuthorization(text);
  Vedev::ReadHeaderPid(text);
  std::string appended = text;
  // AppendAuthorization writes into its argument, so it gets a copy; the token comes from the same
  // input.
  Vedev::AppendAuthorization(appended, token);
  return 0;
}
