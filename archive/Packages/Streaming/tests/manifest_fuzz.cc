// Arbitrary bytes as manifest text: the reader must refuse or take them without a fault, and
// whatever it took must answer lookups and render.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "core/System/Error/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Quillmar::Streaming::ManifestInfo;
  // A manifest part is fetched from the servers named so far, whose names are looked up:
  // texts that ask for one stay out of the fuzzer's way of the network.
  std::string lower(reinterpret_cast<const char*>(data), size);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("manifest_partial") != std::string::npos) return 0;

  Quillmar::Jobs::RefPtr<ManifestInfo> manifest(new ManifestInfo);
  manifest->SetBaseFolder("/fuzz/base");
  manifest->ReadDirectFileFromBuffer(reinterpret_cast<const char*>(data), size);

  for (const auto& [id, item] : manifest->Files()) {
    if (id > 0 && !manifest->FindDisabledById(id) && !manifest->FindById(id)) {
      __builtin_trap();  // every stored entry is either enabled or not
    }
    manifest->FindFileItem(item.name.c_str());
    std::string text;
    item.Write(text);
  }
  manifest->ApplyTagFilter({"a"});
  manifest->ListFiles();
  manifest->GetDigestText();
  manifest->BuildServerStatistics();
  Quillmar::Error::SetLastInfoObject(nullptr);
  return 0;
}
