// The product-specific object: every difference between the three games the Launcher serves
// (titles, codes, fonts, resource folder, icon, web links, minimum-requirement texts, style-sheet
// fixes per locale, regions per language, the main game's settings, its per-installation claim
// and its 64-bit choice) is one virtual operation of `BaseProductSpecific`. Nothing else in the
// Launcher branches on the product.
//
// Ownership: `BaseProductSpecific::Create` makes the object of the product code the Launcher
// was started for; the product registry's entry (Game.h) owns it for the life of the process.
//
// Threads: the GUI thread and the flow's message-queue thread call it, one call chain at a time;
// the object has no lock. The main game's settings object is made on first use, which start-up
// makes on the GUI thread before the message-queue thread runs.
//
// Texts shown to the user are QString, translated through the application's catalogues
// (QCoreApplication::translate; without a catalogue the source text comes back). Codes and
// paths handed to the Vedev or the file system are 8-bit std::string.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {

class GameConfig;
struct Game;

// Product numbers.
inline constexpr int32_t kProductUnknown = 0;
inline constexpr int32_t kProductThirdGame = 1;   // ProductSpecific_Kv2
inline constexpr int32_t kProductSecondGame = 2;  // ProductSpecific_Gm3
inline constexpr int32_t kProductMainGame = 3;    // ProductSpecific_QOR

// Release channels.
inline constexpr int32_t kChannelRetail = 0;
inline constexpr int32_t kChannelBeta = 1;
inline constexpr int32_t kChannelPublicTest = 2;

struct ProductChannel {
  int32_t product = kProductUnknown;
  int32_t channel = kChannelRetail;
  bool operator==(const ProductChannel&) const = default;
};

// Web link ids of `LinkUrl`; any other id has no link.
enum LinkId : int32_t {
  kLinkSystemRequirements = 0,
  kLinkPatchNotes = 1,
  kLinkNews = 2,
  kLinkRebase = 3,
  kLinkPublicTestInfo = 4,
  kLinkManual = 5,
  kLinkGameGuide = 6,
  kLinkStorySoFar = 7,
  kLinkSupport = 8,
  kLinkForum = 9,
  kLinkCommunity = 10,
  kLinkPublicTestDownload = 11,
  kLinkParentalControls = 12,
  kLinkVideoList = 13,  // a text file on the version server; also where the driver table lives
  kLinkSupportIndex = 14,
};

// Region numbers of `DefaultRegionForLocale` and `SupportedLocales`.
inline constexpr int32_t kRegionAmericas = 0;
inline constexpr int32_t kRegionEurope = 1;
inline constexpr int32_t kRegionAsia = 2;
inline constexpr int32_t kRegionSoutheastAsia = 3;
inline constexpr int32_t kRegionKoreaTaiwan = 4;
inline constexpr int32_t kRegionChina = 5;
inline constexpr int32_t kRegionPublicTest = 6;
inline constexpr int32_t kRegionNone = 7;

// The hosts behind the default web links; settings. Each may carry a ":port".
struct ProductHosts {
  std::string linkHost = "links.quillmar.net";         // the web-link redirect service (ids 0-12)
  std::string versionHost = "version.quillmar.net";    // the version server (id 13)
  std::string webSiteHost = "www.quillmar.net";        // the maker's web site (id 14)
  std::string chinaTestPatchHost = "cn.patch.quillmar.net";  // the China public-test patch server
};
const ProductHosts& GetProductHosts();
// Set at start-up, before any link is asked for.
void SetProductHosts(const ProductHosts& hosts);

// The product code, lower-cased, searched for words: "k2" or "kv2" is the third game, else
// "grimor3" or "gm3" the second, else "qor" the main game, else unknown; "beta" is the beta
// channel, else "ptr" the public test, else retail.
ProductChannel ParseProductCode(const std::string& code);
// The translated display title ("Tales of Emberfal Beta"); "Unknown Product" outside the table.
QString ProductTitle(int32_t product, int32_t channel);
// The launcher's title, not translated ("Grimor III Launcher"); "Unknown Launcher" outside it.
QString LauncherTitle(int32_t product, int32_t channel);

// Hooks the interface layer installs at start-up (process-wide; set before the product object
// is made, from the GUI thread).
struct ProductHooks {
  // Adds a font file to the application's font database: its id, or -1 when it failed.
  int (*addFont)(const QString& resourcePath) = nullptr;
  // Claims the per-installation single-instance name (the answer is not used).
  void (*claimSingleInstance)(const std::string& name, const std::string& message) = nullptr;
  // Tells the user that the product code is unknown (a modal box); the process then ends with
  // status 0. Without a hook the text goes to standard error.
  void (*showUnknownProduct)(const QString& text) = nullptr;
  // Loads the interface texts of the system's language, before the unknown product is told (no
  // product names a language then).
  void (*loadSystemLanguage)() = nullptr;
};
void SetProductHooks(const ProductHooks& hooks);
const ProductHooks& GetProductHooks();

class BaseProductSpecific {
 public:
  // The object of the product code: never null. An unknown code tells the user (see
  // ProductHooks) and ends the process with exit status 0.
  static std::unique_ptr<BaseProductSpecific> Create(const std::string& code);

  virtual ~BaseProductSpecific();
  BaseProductSpecific(const BaseProductSpecific&) = delete;
  BaseProductSpecific& operator=(const BaseProductSpecific&) = delete;

  virtual QString ProductTitle() const;
  virtual ProductChannel ProductAndChannel() const;
  // The default URL of the link id passed through the catalogue; empty for an unknown id.
  virtual QString LinkUrl(int32_t id) const;
  // "ptr", "beta" or "retail".
  virtual QString ReleaseChannel();
  // The requirement text of the key; the base has none.
  virtual QString MinimumSpecs(const QString& key) const;
  // The code sent to the Vedev in install requests ("QorB"); the base has none.
  virtual std::string ProductCode() const;
  // The style sheet with the font sizes and font names the locale needs.
  virtual QString LocalizeStyleSheet(const QString& styleSheet, const QString& locale) const;
  virtual bool ShowUIOnAgentCheck() const;
  // Run when the user resets the game preferences; the base does nothing and answers true.
  virtual bool ResetGamePreferences();
  virtual bool IsPublicTest() const;
  virtual bool IsBeta() const;
  virtual bool IsRetail() const;
  // True marks a game the Vedev reported present as not found.
  virtual bool TreatInstallAsMissing(const Game& entry) const;
  virtual bool HasPublicTest() const;
  virtual bool ShowPublicTestPage() const;
  virtual QString SetupDatabaseName() const;
  virtual QString ExternalResourcesName() const;
  virtual int32_t SlideshowIntervalSeconds() const;
  virtual QString IconResource() const;
  // Adds every font of the font list; false at the first that fails (or with no font database).
  virtual bool LoadFonts();
  virtual QString LauncherTitle() const;
  virtual QString DisplayName() const;
  // Called just before the game is launched.
  virtual void ApplyPatchListSetting();
  virtual void ClaimSingleInstance(const QString& installFolder);
  // The "run64bit" value of the launch request.
  virtual bool Run64Bit();
  virtual bool UsesGameSettings() const;
  virtual bool ArchiveOverrideDisabled();
  // Replaces `locale` with the game's own setting when there is one.
  virtual void GameLocale(std::string& locale);
  // The main game's settings (made on first call); null for the other products.
  virtual Corvane::GameConfig* GameConfig();
  virtual int32_t DefaultRegionForLocale(int32_t localeIndex) const;
  virtual std::vector<int32_t> SupportedLocales(int32_t localeIndex) const;

  const std::vector<std::string>& Fonts() const { return m_fonts; }

 protected:
  explicit BaseProductSpecific(int32_t product = kProductUnknown,
                               int32_t channel = kChannelRetail);

  std::vector<std::string> m_fonts;
  int32_t m_product;
  int32_t m_channel;
};

// The style-sheet rewrite every product applies first: under "zhCN", "zhTW" and "koKR", font
// sizes of 8 to 13 px and of 8 to 10 pt become 14px.
QString RewriteFontSizes(const QString& styleSheet, const QString& locale);
// The menu bar item padding set to the replacement ("\\12px": capture 1, then "2px").
QString RewriteMenuPadding(const QString& styleSheet, const QString& replacement);

}  // namespace Corvane
