// The process-wide product registry: the current product code (from --game=) and, per product
// code, its entry (Game.h) with the product-specific object. Also the Launcher's log file and
// the small accessors through which the rest of the Launcher reaches the current product.
//
// Ownership and lifetime: the registry is made by the first accessor that needs it and owns
// its entries; the flow controller destroys it at the end (Destroy) and nothing uses it after.
//
// Threads: no lock. Start-up makes and writes it on the GUI thread before other threads exist;
// they only read it afterwards.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>

#include "launcher/product/Game.h"

namespace Corvane {

class ProductRegistry {
 public:
  static ProductRegistry& Instance();
  // Deletes the registry with its entries; the next accessor makes a new, empty one.
  static void Destroy();

  const std::string& CurrentProductCode() const { return m_currentCode; }
  void SetCurrentProductCode(const std::string& code) { m_currentCode = code; }
  // The entry of the current product code, made on first lookup with its product-specific
  // object (an unknown code ends the process, BaseProductSpecific::Create).
  Game& Lookup();

 private:
  ProductRegistry() = default;

  std::string m_currentCode;
  std::map<std::string, Game> m_entries;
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

// The Launcher's log file: "Logs/<bundle name without extension>.log" under the working folder
// of the first call; the same text afterwards. (The core log's channel 4 hands records to the
// error callback and writes no file, so the Launcher logs on the default channel.)
inline constexpr int32_t kLauncherLogChannel = 0;
const char* GetLogPath();
void ResetLogPathForTesting();

}  // namespace Corvane
