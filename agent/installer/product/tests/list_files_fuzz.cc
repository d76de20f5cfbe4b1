// Patch lists and digest lists from damaged archives: any bytes give a status, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/installer/product/ListFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Installer::PatchListTable table;
  Installer::ParseInstallerPatchList(std::string_view(reinterpret_cast<const char*>(data), size),
                                     table);
  Installer::MD5ListIndex index;
  if (index.Load("fuzz-md5.lst", data, size).IsOk()) {
    for (uint32_t i = 0; i < 4; ++i) {
      const Installer::Md5ListEntry entry = index.Lookup(i);
      volatile uint8_t sink = 0;
      for (uint32_t d = 0; d < entry.count * 16; ++d) sink = sink ^ entry.digests[d];
    }
  }
  return 0;
}
