// Torrents from outside: the second decoding for our keys and the checks of the paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/download/internal/TorrentExtras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Shared::BitTorrent::TorrentExtras extras;
  std::string error;
  if (Shared::BitTorrent::ReadTorrentExtras(bytes, &extras, &error)) {
    for (size_t i = 0; i <= extras.files.size(); ++i) {
      (void)extras.File(static_cast<int>(i)).slashPath.size();
    }
  }
  Shared::BitTorrent::ReadInfoExtras(bytes, &extras, &error);
  return 0;
}
