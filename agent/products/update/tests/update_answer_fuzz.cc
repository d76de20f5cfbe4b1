// The version service's answers and the configuration XML as outside input: any text read as
// either leaves a versioner and a configuration that can be asked for everything they hold.
#include <cstdint>
#include <cstdio>
#include <string>

#include "agent/products/ProductConfig.h"
#include "agent/products/update/ConfigXml.h"
#include "agent/products/update/SimpleVersioner.h"
#include "core/System/Log/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, 1);
  return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Vedev::Scoped<Vedev::SimpleRemoteVersioner> versioner(
      new Vedev::SimpleRemoteVersioner("", "qor", [](bool) { return 100; }));
  std::string query;
  versioner->Format("", query);
  versioner->Vedev::Versioning::LdapXml::Parse(text);
  const Vedev::SimpleVersionAnswer* answer = versioner->GetSimpleAnswer();
  if (answer->gameBlob.size() > 4096) __builtin_trap();

  Vedev::ProductConfig config;
  config.configXml = text;
  Vedev::ParseProductConfigXml(config, "qor");
  std::vector<int32_t> pair;
  config.GetThresholdPair(1000, false, pair);
  config.GetBaselineUrl("OSX");
  for (size_t i = 1; i < config.thresholds.size(); ++i) {
    if (config.thresholds[i - 1].speed < config.thresholds[i].speed) __builtin_trap();
  }
  return 0;
}
