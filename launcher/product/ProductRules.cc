/*
 * Holds the rules in which the three games differ: web links, system requirement texts, product
 * codes, fonts per locale, regions, and a few settings of the main game. Links and requirement
 * texts come from shared helpers fed with a per-product table or column, while style sheets are
 * adapted by replacing font names in the text. The main game's settings go through a GameConfig
 * opened on first use from the registry's current entry, so that entry's folders have to be filled
 * in before the first such call.
 */
#include "launcher/product/ProductRules.h"

#include <QCoreApplication>

#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Log/Log.h"
#include "launcher/product/Game.h"
#include "launcher/product/GameConfig.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/Resources.h"
#include "launcher/product/SystemInfo.h"
#include "platform/KnownFolders.h"

namespace Corvane {
namespace {

// How each product builds its web links: the path prefix, the segment of links 1 to 4, the
// segment of the manual and the name of the video list.
struct LinkRules {
  // The translation context in which the finished address is looked up.
  const char* context;
  const char* prefix;
  const char* pageSegment;    // links 1 to 4
  const char* manualSegment;  // link 5
  const char* videoList;      // link 13
};

constexpr LinkRules kQorLinks = {"LinkQor", "/QOR/enUS", "/launcher2", "/launcher",
                                 "/update/Qor-video-enUS.txt"};
constexpr LinkRules kGm3Links = {"LinkGm3", "/Gm3/enUS", "/launcher", "/launcher",
                                 "/update/gm3-video-enUS.txt"};
constexpr LinkRules kKv2Links = {"LinkKv2", "/K2/enUS", "/launcher", "/installer",
                                 "/update/kv2-video-enUS.txt"};

// Builds the address from host, product prefix, segment and page. For the main game link 1 ends in
// "/QOR/enUS/launcher2/patchnotes", but link 0 in "/QOR/enUS/launcher/systemrequirements", because
// the page segment covers links 1 to 4 alone. An id outside the known ones gives a null string.
QString MakeLink(const LinkRules& rules, int32_t id) {
  static const char* const kPages[] = {
      "/systemrequirements", "/patchnotes", "/news", "/rebaseline", "/public-test", "/manual",
      "/game-guide", "/story-so-far", "/support", "/forum", "/community", "/test/download",
      "/parental-controls"};
  const ProductHosts& hosts = GetProductHosts();
  std::string url;
  if (id >= kLinkSystemRequirements && id <= kLinkParentalControls) {
    const char* segment = "/launcher";
    if (id >= kLinkPatchNotes && id <= kLinkPublicTestInfo) segment = rules.pageSegment;
    if (id == kLinkManual) segment = rules.manualSegment;
    // The id indexes kPages directly, so the link constants and the table must keep the same
    // order; a page inserted in the middle shifts those behind it.
    url = "http://" + hosts.linkHost + rules.prefix + segment + kPages[id];
  } else if (id == kLinkVideoList) {
    url = "http://" + hosts.versionHost + rules.videoList;
  } else if (id == kLinkSupportIndex) {
    url = "http://" + hosts.webSiteHost + "/support/index.xml";
  } else {
    return QString();
  }
  // The whole address serves as the translation key. A translation can thus replace it with a
  // local one; without one, translate returns the address unchanged. A change to a host or path
  // therefore also changes the key.
  return QCoreApplication::translate(rules.context, url.c_str());
}

struct SpecRow {
  const char* key;
  // The order is that of the column numbers the MinimumSpecs methods pass to Spec: 0, 1 and 2.
  const char* texts[3];  // main game, second game, third game
};

// The texts per product; each column is translated in its product's context.
constexpr SpecRow kSpecs[] = {
    {"MacOSXRequiredMemory",
     {QT_TRANSLATE_NOOP("MinSpecQor", "2GB System Memory"),
      QT_TRANSLATE_NOOP("MinSpecGm3", "2GB System Memory"),
      QT_TRANSLATE_NOOP("MinSpecKv2", "2GB System Memory")}},
    {"WindowsVistaRequiredSP",
     {QT_TRANSLATE_NOOP("MinSpecQor", "Windows Vista Service Pack 2"),
      QT_TRANSLATE_NOOP("MinSpecGm3", "Windows Vista Service Pack 2"),
      QT_TRANSLATE_NOOP("MinSpecKv2", "Windows Vista Service Pack 2")}},
    {"WindowsXPRequiredSP",
     {QT_TRANSLATE_NOOP("MinSpecQor", "Windows XP Service Pack 3"),
      QT_TRANSLATE_NOOP("MinSpecGm3", "Windows XP Service Pack 3"),
      QT_TRANSLATE_NOOP("MinSpecKv2", "Windows XP Service Pack 3")}},
    {"WindowsRequiredProcessor",
     {QT_TRANSLATE_NOOP("MinSpecQor", "Pentium D or equivalent AMD Athlon processor"),
      QT_TRANSLATE_NOOP("MinSpecGm3", "Pentium D 2.8GHz or AMD Athlon 64 X2 4400+"),
      QT_TRANSLATE_NOOP("MinSpecKv2", "2.6GHz Pentium 4 or equivalent AMD Athlon processor")}},
    {"WindowsVistaRequiredMemory",
     {QT_TRANSLATE_NOOP("MinSpecQor", "2GB System Memory"),
      QT_TRANSLATE_NOOP("MinSpecGm3", "1.5GB System Memory"),
      QT_TRANSLATE_NOOP("MinSpecKv2", "1.5GB System Memory")}},
    {"WindowsXPRequiredMemory",
     {QT_TRANSLATE_NOOP("MinSpecQor", "1GB System Memory"),
      QT_TRANSLATE_NOOP("MinSpecGm3", "1GB System Memory"),
      QT_TRANSLATE_NOOP("MinSpecKv2", "1GB System Memory")}},
    {"NewerOperatingSystem",
     {QT_TRANSLATE_NOOP("MinSpecQor",
                        "Tales of Emberfal requires a newer operating system to run."),
      QT_TRANSLATE_NOOP("MinSpecGm3", "Grimor III requires a newer operating system to run."),
      QT_TRANSLATE_NOOP("MinSpecKv2", "Ironspire II requires a newer operating system to run.")}},
};

// Column and context must belong to the same product, because the texts were marked for
// translation in that context. For "WindowsVistaRequiredMemory", column 0 gives the 2GB text and
// column 1 the 1.5GB text. An unknown key comes back as it is.
QString Spec(const QString& key, size_t column, const char* context) {
  for (const SpecRow& row : kSpecs) {
    if (key == QLatin1String(row.key)) {
      return QCoreApplication::translate(context, row.texts[column]);
    }
  }
  return key;
}

std::string CodeForChannel(int32_t channel, const char* retail, const char* beta,
                           const char* publicTest) {
  if (channel == kChannelBeta) return beta;
  if (channel == kChannelPublicTest) return publicTest;
  // A channel that is neither beta nor public test counts as retail.
  return retail;
}

void ReplaceAll(QString& text, const char* from, const char* to) {
  text.replace(QLatin1String(from), QLatin1String(to));
}

// "koKR" is compared on the first four characters by the second and third game.
bool IsKorean(const QString& locale) {
  // Accepts longer strings that begin with "koKR", which the main game's exact comparison does
  // not.
  return locale.left(4) == QLatin1String("koKR");
}

// Region of a locale index (0 "dede" ... 16 "public-test") for the third game; the second game
// differs at 2, 8 and 15.
int32_t ThirdGameRegion(int32_t index) {
  // An index outside 0 to 16, negative ones included, ends in kRegionNone.
  switch (index) {
    case 0: case 1: case 4: case 6: case 7: case 9: case 11: case 12: case 13:
      return kRegionEurope;
    case 2:
      return kRegionSoutheastAsia;
    case 3: case 5: case 10:
      return kRegionAmericas;
    case 8: case 15:
      return kRegionKoreaTaiwan;
    case 14:
      return kRegionChina;
    case 16:
      return kRegionPublicTest;
    default:
      return kRegionNone;
  }
}

// The index that ThirdGameRegion maps to kRegionChina; both SupportedLocales methods test for it.
constexpr int32_t kLocaleIndexZhCN = 14;

}  // namespace

// ---- The main game ----

ProductSpecific_QOR::ProductSpecific_QOR(int32_t channel)
    : BaseProductSpecific(kProductMainGame, channel) {
  m_fonts = {":Arial Narrow", ":Quadrant Serif TT"};
  AddResourceSearchFolder("/qor");
}

ProductSpecific_QOR::~ProductSpecific_QOR() = default;

QString ProductSpecific_QOR::LinkUrl(int32_t id) const {
  return MakeLink(kQorLinks, id);
}

QString ProductSpecific_QOR::ReleaseChannel() {
  char value[kGameValueBufferSize];
  // The game's own configuration decides here, not m_channel; without an entry the answer is
  // "retail".
  if (GameConfig()->GetValue("accountType", value)) return QString::fromUtf8(value);
  return QStringLiteral("retail");
}

QString ProductSpecific_QOR::MinimumSpecs(const QString& key) const {
  return Spec(key, 0, "MinSpecQor");
}

std::string ProductSpecific_QOR::ProductCode() const {
  return CodeForChannel(m_channel, "Qor", "QorB", "QorT");
}

QString ProductSpecific_QOR::LocalizeStyleSheet(const QString& styleSheet,
                                                const QString& locale) const {
  QString out = RewriteFontSizes(styleSheet, locale);
  if (locale == QLatin1String("zhCN")) {
    ReplaceAll(out, "Arial Narrow", "AR ZhongkaiGBK Medium");
    ReplaceAll(out, "Quadrant Serif TT", "AR CrystalzcuheiGBK Demibold");
  } else if (locale == QLatin1String("zhTW")) {
    ReplaceAll(out, "Arial Narrow", "AR Heiti2 Medium B5");
    ReplaceAll(out, "Quadrant Serif TT", "AR Kaiti Medium B5");
  } else if (locale == QLatin1String("koKR")) {
    ReplaceAll(out, "Arial Narrow", "dotum");
    ReplaceAll(out, "Quadrant Serif TT", "AppleGothic");
    // Removes the lower-case word wherever it stands in the sheet, also inside longer words: "bold
    // 12px dotum" becomes " 12px dotum".
    ReplaceAll(out, "bold", "");
  }
  return out;
}

void ProductSpecific_QOR::ApplyPatchListSetting() {
  // Asks the registry because ProductCode returns just Qor, QorB or QorT, with no locale in it.
  // The code the Launcher was given may contain "zhcn" in any case.
  const QString code = QString::fromStdString(ProductRegistry::Instance().CurrentProductCode());
  if (!code.contains(QLatin1String("zhcn"), Qt::CaseInsensitive) || IsRetail()) return;
  // Applies to non-retail Chinese codes alone; other products return above without touching the
  // configuration.
  GameConfig()->SetValue("patchlist", GetProductHosts().chinaTestPatchHost + ":1119/patch");
  GameConfig()->WriteRunOnce();
}

void ProductSpecific_QOR::ClaimSingleInstance(const QString& installFolder) {
  // Turns the install folder into one name per installation: "C:\Games\Qor" becomes
  // "C:$GAMES$QOR$QOR LAUNCHER". Replacing both kinds of slash and raising the case makes
  // different spellings of the same path give the same name.
  QString name = installFolder + QLatin1Char('/') + QStringLiteral("Qor Launcher");
  name.replace(QLatin1Char('\\'), QLatin1Char('$'));
  name.replace(QLatin1Char('/'), QLatin1Char('$'));
  name = name.toUpper();
  // The hook is optional; without it nothing is claimed.
  if (GetProductHooks().claimSingleInstance != nullptr) {
    GetProductHooks().claimSingleInstance(name.toLatin1().toStdString(), std::string());
  }
}

bool ProductSpecific_QOR::Run64Bit() {
  // Asked first, so that a machine without 64-bit support does not open the configuration at all.
  if (!SystemInfo::Is64BitCapableCached()) return false;
  std::string value;
  // Exactly "1" selects the 32-bit client; a missing setting or another value leaves the 64-bit
  // one.
  return !(GameConfig()->GetValue("launchThirtyTwoBitClient", &value) && value == "1");
}

bool ProductSpecific_QOR::ArchiveOverrideDisabled() {
  std::string value;
  // Requires the setting to be present and exactly "0"; a missing one does not disable the
  // override.
  return GameConfig()->GetValue("overridearchive", &value) && value == "0";
}

void ProductSpecific_QOR::GameLocale(std::string& locale) {
  char value[kGameValueBufferSize];
  // Without a configured locale the caller's string keeps its value, so it can be filled with a
  // default beforehand.
  if (GameConfig()->GetValue("locale", value)) locale = value;
}

// Opened on the first call and kept, so a later change of the entry's folders has no effect on it.
// Inside the class the plain name GameConfig means this method, hence the Corvane:: in front of
// the type. The object stays owned by the rules object.
Corvane::GameConfig* ProductSpecific_QOR::GameConfig() {
  if (m_gameConfig == nullptr) {
    const Game& entry = CurrentProductEntry();
    // The game's own folder wins; the install folder stands in while gamePath is empty.
    const std::string folder = entry.gamePath.empty() ? entry.installFolder : entry.gamePath;
    Quillmar::Log::Printf(kLauncherLogChannel, GetLogPath(), "Config.QTX path: %s\n",
                          folder.c_str());
    m_gameConfig = std::make_unique<Corvane::GameConfig>(folder);
  }
  return m_gameConfig.get();
}

// ---- The second game ----

ProductSpecific_Gm3::ProductSpecific_Gm3(int32_t channel)
    : BaseProductSpecific(kProductSecondGame, channel) {
  m_fonts = {":Vexillo", ":Sylfaen"};
  AddResourceSearchFolder("/gm3");
}

QString ProductSpecific_Gm3::LinkUrl(int32_t id) const {
  return MakeLink(kGm3Links, id);
}

QString ProductSpecific_Gm3::MinimumSpecs(const QString& key) const {
  return Spec(key, 1, "MinSpecGm3");
}

std::string ProductSpecific_Gm3::ProductCode() const {
  return CodeForChannel(m_channel, "Gm3", "Gm3B", "Gm3T");
}

QString ProductSpecific_Gm3::LocalizeStyleSheet(const QString& styleSheet,
                                                const QString& locale) const {
  QString out = RewriteFontSizes(styleSheet, locale);
  if (locale == QLatin1String("zhCN")) {
    // The longer name goes first. Replacing "Vexillo Quillmar OT" before it would turn the light
    // face into "Microsoft YaHei Light" and leave nothing for this line to find.
    ReplaceAll(out, "Vexillo Quillmar OT Light", "Microsoft YaHei");
    ReplaceAll(out, "Vexillo Quillmar OT", "Microsoft YaHei");
    ReplaceAll(out, "Sylfaen", "KaiTi");
    out = RewriteMenuPadding(out, QStringLiteral("\\12px"));
  } else if (locale == QLatin1String("zhTW")) {
    ReplaceAll(out, "Vexillo Quillmar OT Light", "BiauKai");
    ReplaceAll(out, "Vexillo Quillmar OT", "BiauKai");
    ReplaceAll(out, "Sylfaen", "Apple LiSung Light");
    out = RewriteMenuPadding(out, QStringLiteral("\\12px"));
  } else if (IsKorean(locale)) {
    // Unlike the two Chinese locales, and unlike Korean in the third game, this branch leaves the
    // menu padding alone.
    ReplaceAll(out, "Sylfaen", "AppleMyungjo");
    ReplaceAll(out, "Vexillo Quillmar OT Light", "AppleGothic");
    ReplaceAll(out, "Vexillo Quillmar OT", "AppleGothic");
  }
  return out;
}

bool ProductSpecific_Gm3::ResetGamePreferences() {
  std::string support;
  if (!Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kSharedData,
                                          &support)) {
    return false;
  }
  std::string path;
  Quillmar::File::PathJoinString(path, support, "Quillmar");
  Quillmar::File::PathJoinString(path, path, "Grimor III");
  Quillmar::File::PathJoinString(path, path, "Gm3Prefs.txt");
  // The result is not looked at, so a missing preferences file also counts as reset; false is
  // returned just when the shared data folder cannot be found.
  Quillmar::File::Delete(path.c_str());
  return true;
}

int32_t ProductSpecific_Gm3::DefaultRegionForLocale(int32_t localeIndex) const {
  // Checked before the shared table, which would name finer regions that SupportedLocales below
  // does not offer: index 8 gives kRegionKoreaTaiwan there but kRegionAsia here.
  if (localeIndex == 2 || localeIndex == 8 || localeIndex == 15) return kRegionAsia;
  return ThirdGameRegion(localeIndex);
}

std::vector<int32_t> ProductSpecific_Gm3::SupportedLocales(int32_t localeIndex) const {
  // The channel is tested first, so a test build with locale index 14 gets the public test region
  // and not China.
  if (!IsRetail()) return {kRegionPublicTest};
  if (localeIndex == kLocaleIndexZhCN) return {kRegionChina};
  return {kRegionAmericas, kRegionEurope, kRegionAsia};
}

// ---- The third game ----

ProductSpecific_Kv2::ProductSpecific_Kv2(int32_t channel)
    : BaseProductSpecific(kProductThirdGame, channel) {
  m_fonts = {":WidestanceExt-Med.ttf", ":WidestanceExt-Reg.ttf", ":Widestance-Reg.ttf"};
  AddResourceSearchFolder("/kv2");
}

QString ProductSpecific_Kv2::LinkUrl(int32_t id) const {
  return MakeLink(kKv2Links, id);
}

QString ProductSpecific_Kv2::MinimumSpecs(const QString& key) const {
  return Spec(key, 2, "MinSpecKv2");
}

std::string ProductSpecific_Kv2::ProductCode() const {
  return CodeForChannel(m_channel, "K2", "K2B", "K2T");
}

QString ProductSpecific_Kv2::LocalizeStyleSheet(const QString& styleSheet,
                                                const QString& locale) const {
  QString out = RewriteFontSizes(styleSheet, locale);
  // Font and padding are set together, so a null font below also means there is no padding to
  // apply.
  const char* font = nullptr;
  const char* padding = nullptr;
  if (locale == QLatin1String("zhCN")) {
    font = "AR Crystal Gothic GBK Medium";
    padding = "\\11px";
  } else if (locale == QLatin1String("zhTW")) {
    font = "AR Heiti Light B5";
    padding = "\\11px";
  } else if (IsKorean(locale)) {
    font = "dotum";
    padding = "\\12px";
  }
  if (font == nullptr) return out;
  // "Widestance" is the beginning of the other two names and must come last; replaced first, it
  // would turn "WidestanceExtMed" into "dotumExtMed" for Korean.
  for (const char* name : {"WidestanceExtMed", "WidestanceExtReg", "Widestance"}) {
    ReplaceAll(out, name, font);
  }
  return RewriteMenuPadding(out, QString::fromLatin1(padding));
}

bool ProductSpecific_Kv2::TreatInstallAsMissing(const Game& entry) const {
  // With an expansion level the two levels alone decide: level 1 against an installed 1 gives
  // true, against an installed 2 false. At level 0 it takes a disk install that is also encrypted.
  if (entry.expansionLevel > 0) return entry.expansionLevel >= entry.installedExpansionLevel;
  return entry.diskInstall && entry.encrypted;
}

int32_t ProductSpecific_Kv2::DefaultRegionForLocale(int32_t localeIndex) const {
  // Uses the table as it stands, without the second game's merging of 2, 8 and 15 into Asia.
  return ThirdGameRegion(localeIndex);
}

std::vector<int32_t> ProductSpecific_Kv2::SupportedLocales(int32_t localeIndex) const {
  if (!IsRetail()) return {kRegionPublicTest};
  if (localeIndex == kLocaleIndexZhCN) return {kRegionChina};
  // A retail launcher outside China gets an empty list here, where the second game names three
  // regions; callers have to cope with that.
  return {};
}

}  // namespace Corvane
