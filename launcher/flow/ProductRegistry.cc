/*
 * Keeps one entry per product code in a map and makes it, together with its rules object, on the
 * first lookup. The current code merely selects which entry the shorthand functions return, so
 * changing it leaves the entries untouched.
 */
#include "launcher/flow/ProductRegistry.h"

namespace Corvane {
namespace {

// The rules object of a product the product layer does not know (or before it is installed):
// every rule answers as the base class does.
class PlainProduct final : public BaseProductSpecific {
 public:
  std::string ProductCode() const override { return std::string(); }
};

}  // namespace

ProductRegistry& ProductRegistry::Instance() {
  static ProductRegistry* registry = new ProductRegistry();
  return *registry;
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
  // Held across the nested Lookup, which locks again; this needs the recursive mutex and keeps the
  // code from changing in between.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Lookup(m_currentCode);
}

Game& ProductRegistry::Lookup(const std::string& code) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto found = m_games.find(code);
  if (found != m_games.end()) return found->second;
  // std::map does not move its elements on insertion, so references to other entries survive this.
  Game& entry = m_games[code];
  entry.uid = code;
  if (m_factory) entry.productSpecific = m_factory(code);
  // Covers both a missing factory and one that answers null, so a new entry starts with a rules
  // object that can be dereferenced.
  if (!entry.productSpecific) entry.productSpecific = std::make_unique<PlainProduct>();
  return entry;
}

void ProductRegistry::ForEachEntry(const std::function<void(Game& entry)>& visit) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // `visit` runs with the lock held: it may call Lookup on this thread, but other threads wait
  // until the whole walk ends.
  for (auto& [code, entry] : m_games) visit(entry);
}

void ProductRegistry::SetProductFactory(ProductFactory factory) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_factory = std::move(factory);
}

void ProductRegistry::ResetForTesting() {
  ProductRegistry& registry = Instance();
  std::lock_guard<std::recursive_mutex> lock(registry.m_lock);
  // Destroys the entries, so no reference from an earlier Lookup may be used afterwards.
  registry.m_games.clear();
  registry.m_currentCode.clear();
  registry.m_factory = nullptr;
}

Game& CurrentProductEntry() { return ProductRegistry::Instance().Lookup(); }

BaseProductSpecific& CurrentProductSpecific() { return *CurrentProductEntry().productSpecific; }

}  // namespace Corvane
