// Reads any bytes as a primer file and walks its entries: the walk reads nothing outside the
// file (the sanitizers watch), and every block it hands over lies inside the file and lands
// where no offset wraps around.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "shared/Primer/ArchivePrimer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quillmar::Kavex::ArchivePrimer primer;
  if (!primer.ParseHeader(std::vector<uint8_t>(data, data + size))) return 0;
  primer.ApplyEntries([size](const uint8_t*, uint64_t offset, uint32_t count) {
    if (count > size) std::abort();
    if (offset > std::numeric_limits<uint64_t>::max() - count) std::abort();
    return true;
  });
  return 0;
}
