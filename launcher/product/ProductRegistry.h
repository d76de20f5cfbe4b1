// The process-wide product registry: the current product code (from --game=) and, per product
// code, its entry (Game.h) with the product-specific object; and the small accessors through
// which the rest of the Launcher reaches the current product.
//
// Lookup makes a missing entry with the rules object of the installed product factory, or,
// without one, of BaseProductSpecific::Create (an unknown code ends the process). Entries are
// never removed while the registry lives, so a reference to one stays valid; the flow
// controller drops the rules objects when it is destroyed.
//
// Threads: the map is guarded by the registry's lock, so the GUI thread and the flow's result
// thread may both look entries up. The entries' fields are not: the GUI thread writes the start
// options before the flow starts, the result thread writes what the Vedev answers and then tells
// the GUI thread through queued signals. Instance, Destroy and ResetForTesting run on the GUI
// thread while no other thread uses the registry.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/product/Game.h"

namespace Corvane {

// Makes the rules object of a product code; null leaves the choice to
// BaseProductSpecific::Create.
using ProductFactory =
    std::function<std::unique_ptr<BaseProductSpecific>(const std::string& productCode)>;

class ProductRegistry {
 public:
  // The process's registry, made on first use.
  static ProductRegistry& Instance();
  // Deletes the registry with its entries (the factory stays); the next accessor makes a new,
  // empty one.
  static void Destroy();
  // Forgets every entry, the current code and the factory.
  static void ResetForTesting();

  void SetCurrentProductCode(const std::string& code);
  std::string CurrentProductCode() const;
  // The entry of the current code, or of `code`; made when missing.
  Game& Lookup();
  Game& Lookup(const std::string& code);
  // Calls `visit` for every entry, in the order of their codes.
  void ForEachEntry(const std::function<void(Game& entry)>& visit);

  void SetProductFactory(ProductFactory factory);

 private:
  ProductRegistry() = default;

  mutable std::recursive_mutex m_lock;
  std::string m_currentCode;              // guarded by m_lock
  std::map<std::string, Game> m_entries;  // guarded by m_lock
};

Game& CurrentProductEntry();
BaseProductSpecific* CurrentProductSpecific();
// The current product's display title.
QString ProductName();
QString CurrentLinkUrl(int32_t id);
QString ProductMinimumSpecs(const QString& key);
// Titles of any product code, without touching the registry.
QString ProductTitleForCode(const std::string& code);
QString LauncherTitleForCode(const std::string& code);

}  // namespace Corvane
