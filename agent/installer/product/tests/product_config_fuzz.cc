// Configuration documents from the network: any bytes give an answer, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/installer/product/ProductConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Installer::ProductConfigData config(Version::ProgramCode::FromText("Qor"));
  Installer::ReadProductConfigXml(std::string(reinterpret_cast<const char*>(data), size), config);
  config.GetServerUrl();
  config.GetPortRange();
  config.GetManifestName();
  return 0;
}
