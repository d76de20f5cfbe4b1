// Feeds arbitrary bytes to the patch control file reader as a downloaded patch's "patch.cmd":
// every keyword, version test and value form must be read without a crash, and an index line
// outside the product's range must stop the reading with an error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/installer/rules/patch/PatchControlFile.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "shared/Components/ComponentRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Installer::SimplePatcherSpecific patcher;
  Installer::PatchCmdRecord info;
  const Installer::InstallerStatus status =
      Installer::ApplyPatchCmd(patcher, "/nonexistent/quillmar-fuzz/", bytes, info);
  if (status.Code() < Installer::kStatusOk || status.Code() > Installer::kStatusCancelled) abort();
  Version::ComponentRegistry::Destroy();
  return 0;
}
