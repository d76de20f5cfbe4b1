// Reads any text as configuration XML; whatever it is, reading ends with a result and every value
// found is a plain text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "agent/service/settings/SettingsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> values;
  std::string error;
  const bool parsed =
      Vedev::ReadSettingsXml(std::string(reinterpret_cast<const char*>(data), size), &values,
                             &error);
  if (parsed && !error.empty()) __builtin_trap();
  return 0;
}
