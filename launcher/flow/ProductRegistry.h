// The process's products: the current product code and, per code, its entry (Corvane::Game)
// with the product's rules object.
//
// Lookup makes a missing entry with the rules object the product factory makes for the code
// (the product layer installs its factory at start-up; until then a plain object answers every
// rule with the base answer). Entries are never removed while the process runs, so a reference
// to one stays valid; the flow controller drops the rules objects when it is destroyed.
//
// Threads: the map is guarded by the registry's lock, so the GUI thread and the flow's result
// thread may both look entries up. The entries' fields are not: the GUI thread writes the start
// options before the flow starts, the result thread writes what the Vedev answers and then tells
// the GUI thread through queued signals.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/agent/Game.h"

namespace Corvane {

using ProductFactory =
    std::function<std::unique_ptr<BaseProductSpecific>(const std::string& productCode)>;

class ProductRegistry {
 public:
  // The process's registry, made on first use.
  static ProductRegistry& Instance();

  void SetCurrentProductCode(const std::string& code);
  std::string CurrentProductCode() const;
  // The entry of the current code, or of `code`; made when missing.
  Game& Lookup();
  Game& Lookup(const std::string& code);
  // Calls `visit` for every entry, in the order of their codes.
  void ForEachEntry(const std::function<void(Game& entry)>& visit);

  void SetProductFactory(ProductFactory factory);

  // Forgets every entry, the current code and the factory.
  static void ResetForTesting();

 private:
  ProductRegistry() = default;

  mutable std::recursive_mutex m_lock;
  std::string m_currentCode;            // guarded by m_lock
  std::map<std::string, Game> m_games;  // guarded by m_lock
  ProductFactory m_factory;             // guarded by m_lock
};

// The current product's entry, and its rules object.
Game& CurrentProductEntry();
BaseProductSpecific& CurrentProductSpecific();

}  // namespace Corvane
