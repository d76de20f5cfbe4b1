#include "agent/products/update/UpdateServices.h"

#include "agent/products/update/ConfigXml.h"
#include "agent/products/update/Downloads.h"
#include "agent/products/update/Instructions.h"
#include "agent/products/update/Repair.h"
#include "agent/products/update/SimpleUpdater.h"
#include "agent/products/update/SimpleVersioner.h"
#include "agent/products/update/UpdateEvents.h"

namespace Vedev {

void InstallUpdateServices(ProductServices& services) {
  services.makeSimpleVersioner = [](const std::string& patchUrl, const std::string& productCode,
                                    std::function<int32_t(bool)> currentBuild) {
    return Scoped<RemoteVersioner>(
        new SimpleRemoteVersioner(patchUrl, productCode, std::move(currentBuild)));
  };
  services.fetchText = &FetchProductText;
  services.fetchFile = &FetchProductFile;
  services.selectGameData = [](const json::Object& document, const std::vector<std::string>& tags,
                               json::Object& selected) {
    InstructionsRequest request(tags);
    selected = BuildInstructionsConfig(request, document);
    return !selected.Empty();
  };
  services.buildInstructionsConfig = [](const json::Object& document,
                                         const std::vector<std::string>& tags) {
    InstructionsRequest request(tags);
    return BuildInstructionsConfig(request, document);
  };
  services.fetchInstructions = [](const std::string& url, const std::string& key,
                                  const std::vector<std::string>& tags, json::Object& product,
                                  int32_t& code) {
    InstructionsRequest request(url, key, tags);
    return FetchInstructions(request, product, code);
  };
  services.parseConfigXml = &ParseProductConfigXml;
  services.makeOnUpdateEvent = &MakeOnUpdateEvent;
  services.makeSimpleUpdater = &CreateSimpleUpdater;
  services.makeRepairHandler = &MakeRepairHandler;
}

Scoped<IAsyncHandler> MakeSelfUpdater(const std::string& patchUrl, const std::string& bundlePath,
                                      const std::string& channel) {
  return CreateAgentSelfUpdater(patchUrl, bundlePath, channel);
}

}  // namespace Vedev
