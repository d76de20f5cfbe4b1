// Reads arbitrary bytes as driver table lines; a valid row holds at most five conditions and
// every requirement test answers without reading outside its texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/product/DriverTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : Corvane::HardwareAndDriverCheck::Tokenize(text, '\n')) {
    const Corvane::DriverTableRow row(line);
    if (!row.valid) continue;
    if (row.count > Corvane::kMaxDriverConditions) std::abort();
    for (uint32_t i = 0; i < row.count; ++i) {
      Corvane::HardwareAndDriverCheck::VersionRequirementFails(row.conditions[i],
                                                               Version::Quad(1, 2, 3, 4));
      Corvane::HardwareAndDriverCheck::NumericRequirementFails(row.conditions[i], 512, "%d");
      Corvane::HardwareAndDriverCheck::NumericRequirementFails(row.conditions[i], 0x10DE, "%X");
    }
  }
  return 0;
}
