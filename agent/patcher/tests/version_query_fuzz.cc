// Reads any text as the version service's answer to an on-demand product's query: whatever the
// text, the read ends, the rows stay the four asked, and a complete answer has a configuration
// URL and a build read from the product record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/patcher/OnDemandVersioner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Vedev::OnDemandVersioner versioner("http://127.0.0.1:9/", "qor", "");
  versioner.BuildQuery("product=qor;region=EU;productvariant=1");
  if (!versioner.Query().Parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  if (versioner.Query().Rows().size() != 4) std::abort();
  versioner.Query().Rows()[1].text.clear();  // CDN names would be looked up on the network
  if (versioner.TakeAnswer() &&
      versioner.Query().Rows()[2].text.find(';') == std::string::npos) {
    std::abort();
  }
  return 0;
}
