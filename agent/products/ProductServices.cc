#include "agent/products/ProductServices.h"

#include <mutex>
#include <utility>

#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/status/StatusTracker.h"

namespace Vedev {
namespace {

std::mutex g_servicesMutex;
std::shared_ptr<const ProductServices> g_services;  // guarded by g_servicesMutex

}  // namespace

void SetProductServices(ProductServices services) {
  auto installed = std::make_shared<const ProductServices>(std::move(services));
  std::lock_guard<std::mutex> lock(g_servicesMutex);
  g_services = std::move(installed);
}

std::shared_ptr<const ProductServices> GetProductServices() {
  std::lock_guard<std::mutex> lock(g_servicesMutex);
  if (!g_services) {
    g_services = std::make_shared<const ProductServices>();
  }
  return g_services;
}

void ResetProductServicesForTesting() {
  std::lock_guard<std::mutex> lock(g_servicesMutex);
  g_services.reset();
}

int32_t ExecuteElevated(const std::string& path, const std::vector<std::string>& arguments) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (services->executeElevated) {
    return services->executeElevated(path, arguments);
  }
  return Admin::ExecuteBinary(path.c_str(), arguments, false, false);
}

int32_t DeleteFolderElevated(const std::string& path) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (services->deleteFolderElevated) {
    return services->deleteFolderElevated(path);
  }
  return Admin::DeleteFolder(path.c_str());
}

int32_t CreateLink(const std::string& target, const std::string& link,
                   const std::string& workingFolder) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (services->createLink) {
    return services->createLink(target, link, workingFolder);
  }
  return Admin::CreateLink(target.c_str(), link.c_str(), "", workingFolder.c_str(), nullptr,
                           nullptr);
}

void ReportProductStage(int32_t stage, int32_t code) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (services->reportStage) {
    services->reportStage(stage, code);
  } else {
    StatusTracker::Instance().ReportStage(stage, code);
  }
}

}  // namespace Vedev
