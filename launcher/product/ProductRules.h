// The three products' rules objects. Made only through `BaseProductSpecific::Create`; declared
// here for the product layer's own use and its tests.
#pragma once

#include <memory>

#include "launcher/product/ProductSpecific.h"

namespace Corvane {

// The main game. Owns its settings object (GameConfig.h), made on first use.
class ProductSpecific_QOR final : public BaseProductSpecific {
 public:
  explicit ProductSpecific_QOR(int32_t channel);
  ~ProductSpecific_QOR() override;

  QString LinkUrl(int32_t id) const override;
  QString ReleaseChannel() override;
  QString MinimumSpecs(const QString& key) const override;
  std::string ProductCode() const override;
  QString LocalizeStyleSheet(const QString& styleSheet, const QString& locale) const override;
  int32_t SlideshowIntervalSeconds() const override { return 8; }
  QString IconResource() const override { return QStringLiteral(":qor.png"); }
  QString DisplayName() const override { return QStringLiteral("Qor"); }
  void ApplyPatchListSetting() override;
  void ClaimSingleInstance(const QString& installFolder) override;
  bool Run64Bit() override;
  bool UsesGameSettings() const override { return true; }
  bool ArchiveOverrideDisabled() override;
  void GameLocale(std::string& locale) override;
  Corvane::GameConfig* GameConfig() override;

 private:
  std::unique_ptr<Corvane::GameConfig> m_gameConfig;
};

// The second game.
class ProductSpecific_Gm3 final : public BaseProductSpecific {
 public:
  explicit ProductSpecific_Gm3(int32_t channel);

  QString LinkUrl(int32_t id) const override;
  QString MinimumSpecs(const QString& key) const override;
  std::string ProductCode() const override;
  QString LocalizeStyleSheet(const QString& styleSheet, const QString& locale) const override;
  // Deletes "Quillmar/Grimor III/Gm3Prefs.txt" in the user's application data folder; false
  // only when that folder cannot be found.
  bool ResetGamePreferences() override;
  QString IconResource() const override { return QStringLiteral(":gm3-Mac.png"); }
  QString DisplayName() const override { return QStringLiteral("Grimor III"); }
  int32_t DefaultRegionForLocale(int32_t localeIndex) const override;
  std::vector<int32_t> SupportedLocales(int32_t localeIndex) const override;
};

// The third game.
class ProductSpecific_Kv2 final : public BaseProductSpecific {
 public:
  explicit ProductSpecific_Kv2(int32_t channel);

  QString LinkUrl(int32_t id) const override;
  QString MinimumSpecs(const QString& key) const override;
  std::string ProductCode() const override;
  QString LocalizeStyleSheet(const QString& styleSheet, const QString& locale) const override;
  bool TreatInstallAsMissing(const Game& entry) const override;
  bool HasPublicTest() const override { return false; }
  QString IconResource() const override { return QStringLiteral(":kv2.png"); }
  QString DisplayName() const override { return QStringLiteral("Ironspire II"); }
  int32_t DefaultRegionForLocale(int32_t localeIndex) const override;
  std::vector<int32_t> SupportedLocales(int32_t localeIndex) const override;
};

}  // namespace Corvane
