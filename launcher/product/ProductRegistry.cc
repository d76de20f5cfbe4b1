#include "launcher/product/ProductRegistry.h"

#include <cstring>
#include <memory>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"

namespace Corvane {
namespace {

std::unique_ptr<ProductRegistry>& Registry() {
  static std::unique_ptr<ProductRegistry> registry;
  return registry;
}

char g_logPath[1024];

}  // namespace

ProductRegistry& ProductRegistry::Instance() {
  std::unique_ptr<ProductRegistry>& registry = Registry();
  if (registry == nullptr) registry.reset(new ProductRegistry());
  return *registry;
}

void ProductRegistry::Destroy() {
  Registry().reset();
}

Game& ProductRegistry::Lookup() {
  auto found = m_entries.find(m_currentCode);
  if (found != m_entries.end()) return found->second;
  Game entry;
  entry.uid = m_currentCode;
  entry.productSpecific = BaseProductSpecific::Create(m_currentCode);
  return m_entries.emplace(m_currentCode, std::move(entry)).first->second;
}

Game& CurrentProductEntry() {
  return ProductRegistry::Instance().Lookup();
}

BaseProductSpecific* CurrentProductSpecific() {
  return CurrentProductEntry().productSpecific.get();
}

QString ProductName() {
  return CurrentProductSpecific()->ProductTitle();
}

QString CurrentLinkUrl(int32_t id) {
  return CurrentProductSpecific()->LinkUrl(id);
}

QString ProductMinimumSpecs(const QString& key) {
  return CurrentProductSpecific()->MinimumSpecs(key);
}

QString ProductTitleForCode(const std::string& code) {
  const ProductChannel parsed = ParseProductCode(code);
  return ProductTitle(parsed.product, parsed.channel);
}

QString LauncherTitleForCode(const std::string& code) {
  const ProductChannel parsed = ParseProductCode(code);
  return LauncherTitle(parsed.product, parsed.channel);
}

const char* GetLogPath() {
  if (g_logPath[0] != '\0') return g_logPath;
  char working[1024] = {};
  Quillmar::File::GetWorkingDirectory(working, sizeof working);
  char bundleName[256] = {};
  Quillmar::Process::GetBundlePathParts(nullptr, 0, bundleName, sizeof bundleName, nullptr, 0);
  if (char* dot = std::strrchr(bundleName, '.')) *dot = '\0';
  char logs[1024];
  Quillmar::File::PathJoin(logs, sizeof logs, working, "Logs");
  std::string name = std::string(bundleName) + ".log";
  Quillmar::File::PathJoin(g_logPath, sizeof g_logPath, logs, name.c_str());
  return g_logPath;
}

void ResetLogPathForTesting() {
  g_logPath[0] = '\0';
}

}  // namespace Corvane
