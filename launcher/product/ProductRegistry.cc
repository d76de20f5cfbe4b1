/*
 * Keeps one entry per product code and hands out the current product's rules object to the rest of
 * the Launcher. The free accessors go through Instance and Lookup, which builds a missing entry on
 * demand, so the current code should be set before they are used. The factory lives outside the
 * registry and thus serves whichever registry exists.
 */
#include "launcher/product/ProductRegistry.h"

#include <memory>
#include <utility>


namespace Corvane {
namespace {

std::unique_ptr<ProductRegistry>& Registry() {
  static std::unique_ptr<ProductRegistry> registry;
  return registry;
}

// Kept apart from the registry: Destroy leaves the installed factory in place.
ProductFactory& Factory() {
  static ProductFactory factory;
  return factory;
}

}  // namespace

ProductRegistry& ProductRegistry::Instance() {
  std::unique_ptr<ProductRegistry>& registry = Registry();
  if (registry == nullptr) registry.reset(new ProductRegistry());
  return *registry;
}

void ProductRegistry::Destroy() {
  Registry().reset();
}

void ProductRegistry::ResetForTesting() {
  Destroy();
  Factory() = nullptr;
}

void ProductRegistry::SetCurrentProductCode(const std::string& code) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_currentCode = code;
}

std::string ProductRegistry::CurrentProductCode() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_currentCode;
}

Game& ProductRegistry::Lookup() {
  // Held across the call below, which locks again; this is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Lookup(m_currentCode);
}

Game& ProductRegistry::Lookup(const std::string& code) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto found = m_entries.find(code);
  if (found != m_entries.end()) return found->second;
  Game entry;
  entry.uid = code;
  // The factory runs under the lock. A null result falls through to the base rules below.
  if (Factory()) entry.productSpecific = Factory()(code);
  if (entry.productSpecific == nullptr) entry.productSpecific = BaseProductSpecific::Create(code);
  return m_entries.emplace(code, std::move(entry)).first->second;
}

void ProductRegistry::ForEachEntry(const std::function<void(Game& entry)>& visit) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The lock is held during the visits. A visitor may call Lookup on this thread, since inserting
  // into a std::map leaves its iterators valid.
  for (auto& [code, entry] : m_entries) visit(entry);
}

void ProductRegistry::SetProductFactory(ProductFactory factory) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Affects entries made from now on; existing ones keep their rules object.
  Factory() = std::move(factory);
}

Game& CurrentProductEntry() {
  return ProductRegistry::Instance().Lookup();
}

// The entry keeps ownership; the accessors below dereference the result unchecked, so the entry
// must still have its rules object.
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

}  // namespace Corvane
