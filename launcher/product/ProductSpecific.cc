/*
 * Turns a product code into one rules object and supplies the behaviour that holds until a product
 * overrides it. `Create` parses the code into a product number and a channel, picks the class by
 * product and hands it the channel; the base methods answer title and channel questions from those
 * two stored numbers. Hosts and hooks sit in process-wide statics without a lock, so they must be
 * set before the code that reads them runs.
 */
#include "launcher/product/ProductSpecific.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

#include "launcher/product/ProductRules.h"

namespace Corvane {
namespace {

ProductHosts& Hosts() {
  static ProductHosts hosts;
  return hosts;
}

ProductHooks& Hooks() {
  static ProductHooks hooks;
  return hooks;
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// One product's titles. Both arrays are indexed directly by channel number, so their strings must
// follow the order of the kChannel constants. `context` serves the lookup of `titles` only.
struct TitleRow {
  int32_t product;
  const char* context;
  const char* titles[3];
  const char* launcherTitles[3];
};

// Indexed by channel. The third game's launcher titles carry no "Launcher" word.
constexpr TitleRow kTitles[] = {
    {kProductMainGame,
     "ProductQor",
     {"Tales of Emberfal", "Tales of Emberfal Beta", "Tales of Emberfal Public Test"},
     {"Tales of Emberfal Launcher", "Tales of Emberfal Beta Launcher",
      "Tales of Emberfal Public Test Launcher"}},
    {kProductSecondGame,
     "ProductGm3",
     {"Grimor III", "Grimor III Beta", "Grimor III Public Test"},
     {"Grimor III Launcher", "Grimor III Beta Launcher", "Grimor III Public Test Launcher"}},
    {kProductThirdGame,
     "ProductKv2",
     {"Ironspire II", "Ironspire II Beta", "Ironspire II Public Test"},
     {"Ironspire II", "Ironspire II Beta", "Ironspire II Public Test"}},
};

const TitleRow* FindTitles(int32_t product, int32_t channel) {
  // Keeps the callers' `titles[channel]` inside its three entries: channel 3 or -1 gives null even
  // for a known product.
  if (channel < kChannelRetail || channel > kChannelPublicTest) return nullptr;
  for (const TitleRow& row : kTitles) {
    if (row.product == product) return &row;
  }
  return nullptr;
}

// Replaces every match of `pattern` by its first capture followed by `suffix`.
QString ReplaceKeepingCapture(const QString& text, const QRegularExpression& pattern,
                              const QString& suffix) {
  QString out;
  // End of the previous match in `text`; the stretch from here to the next match is copied
  // unchanged. Without a match it stays 0 and the final `mid` returns the whole text.
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out += text.mid(last, match.capturedStart() - last);
    out += match.captured(1);
    // Appended as plain text, so leading digits as in "14px" cannot be read as part of a capture
    // number.
    out += suffix;
    last = match.capturedEnd();
  }
  out += text.mid(last);
  return out;
}

}  // namespace

const ProductHosts& GetProductHosts() {
  return Hosts();
}

void SetProductHosts(const ProductHosts& hosts) {
  Hosts() = hosts;
}

// All hooks are replaced together: a field left null in `hooks` removes the one installed before.
void SetProductHooks(const ProductHooks& hooks) {
  Hooks() = hooks;
}

const ProductHooks& GetProductHooks() {
  return Hooks();
}

ProductChannel ParseProductCode(const std::string& code) {
  std::string lower = code;
  // Lowers ASCII letters only, whatever the C locale. "QOR_Beta" becomes "qor_beta" and yields the
  // main game on the beta channel.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  ProductChannel answer;
  // Words match anywhere in the code, so the order of these tests decides when several occur:
  // "gm3k2" is the third game.
  if (Contains(lower, "k2") || Contains(lower, "kv2")) {
    answer.product = kProductThirdGame;
  } else if (Contains(lower, "grimor3") || Contains(lower, "gm3")) {
    answer.product = kProductSecondGame;
  } else if (Contains(lower, "qor")) {
    answer.product = kProductMainGame;
  }
  if (Contains(lower, "beta")) {
    answer.channel = kChannelBeta;
  } else if (Contains(lower, "ptr")) {
    answer.channel = kChannelPublicTest;
  }
  return answer;
}

QString ProductTitle(int32_t product, int32_t channel) {
  const TitleRow* row = FindTitles(product, channel);
  if (row == nullptr) return QStringLiteral("Unknown Product");
  // Translated at each call, so a catalogue loaded later takes effect the next time.
  return QCoreApplication::translate(row->context, row->titles[channel]);
}

QString LauncherTitle(int32_t product, int32_t channel) {
  const TitleRow* row = FindTitles(product, channel);
  if (row == nullptr) return QStringLiteral("Unknown Launcher");
  return QString::fromUtf8(row->launcherTitles[channel]);
}

QString RewriteFontSizes(const QString& styleSheet, const QString& locale) {
  if (locale != QLatin1String("zhCN") && locale != QLatin1String("zhTW") &&
      locale != QLatin1String("koKR")) {
    return styleSheet;
  }
  // The `[^\d]` before the size stops a match inside a longer number: "font-size: 18px" stays as
  // it is, while "font-size: 12px" keeps "font-size: " as its capture and becomes "font-size:
  // 14px".
  static const QRegularExpression kPixels(QStringLiteral("(font[^;}]*[^\\d])(8|9|10|11|12|13)px"));
  static const QRegularExpression kPoints(QStringLiteral("(font[^;}]*[^\\d])(8|9|10)pt"));
  QString out = ReplaceKeepingCapture(styleSheet, kPixels, QStringLiteral("14px"));
  // Runs on the result of the pixel pass. The sizes written there end in px, so this pass does not
  // match them again.
  return ReplaceKeepingCapture(out, kPoints, QStringLiteral("14px"));
}

// The first two characters of `replacement` are dropped unchecked, so it must start with `\1`. The
// `.` in the pattern stands for one character: with `\12px`, "padding: 4px" becomes "padding:
// 2px".
QString RewriteMenuPadding(const QString& styleSheet, const QString& replacement) {
  static const QRegularExpression kPadding(
      QStringLiteral("(QMenuBar::item[^\\}]*padding:\\s*).px"));
  // The replacement is written as capture 1 and a suffix ("\\12px" is capture 1, then "2px").
  return ReplaceKeepingCapture(styleSheet, kPadding, replacement.mid(2));
}

// ---- BaseProductSpecific ----

std::unique_ptr<BaseProductSpecific> BaseProductSpecific::Create(const std::string& code) {
  const ProductChannel parsed = ParseProductCode(code);
  switch (parsed.product) {
    case kProductThirdGame:
      return std::make_unique<ProductSpecific_Kv2>(parsed.channel);
    case kProductSecondGame:
      return std::make_unique<ProductSpecific_Gm3>(parsed.channel);
    case kProductMainGame:
      return std::make_unique<ProductSpecific_QOR>(parsed.channel);
    default:
      break;
  }
  // The language is loaded first because the translate calls below look their text up at once.
  if (Hooks().loadSystemLanguage != nullptr) Hooks().loadSystemLanguage();
  const char* context = "Corvane::MainWindow";
  const QString text =
      code.empty()
          ? QCoreApplication::translate(context,
                                        "Please run the game launcher from your game directory.")
          : QCoreApplication::translate(context, "Product code (%1) not recognized.")
                .arg(QString::fromStdString(code));
  if (Hooks().showUnknownProduct != nullptr) {
    Hooks().showUnknownProduct(text);
  } else {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  }
  // Does not return, which is why no return statement follows and callers need no null check.
  // Static objects are destroyed, locals on the stack are not.
  std::exit(0);
}

BaseProductSpecific::BaseProductSpecific(int32_t product, int32_t channel)
    : m_product(product), m_channel(channel) {}

BaseProductSpecific::~BaseProductSpecific() = default;

QString BaseProductSpecific::ProductTitle() const {
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // arguments.
  return Corvane::ProductTitle(m_product, m_channel);
}

ProductChannel BaseProductSpecific::ProductAndChannel() const {
  return {m_product, m_channel};
}

QString BaseProductSpecific::LinkUrl(int32_t id) const {
  return QString();
}

// A channel number outside the three is reported as "retail" here, while IsRetail is true only for
// 0. The tests are virtual calls, so overriding them changes this answer too.
QString BaseProductSpecific::ReleaseChannel() {
  if (IsPublicTest()) return QStringLiteral("ptr");
  if (IsBeta()) return QStringLiteral("beta");
  return QStringLiteral("retail");
}

QString BaseProductSpecific::MinimumSpecs(const QString& key) const {
  return QString();
}

std::string BaseProductSpecific::ProductCode() const {
  return std::string();
}

// An override replaces this step entirely and has to call RewriteFontSizes itself to keep the size
// change.
QString BaseProductSpecific::LocalizeStyleSheet(const QString& styleSheet,
                                                const QString& locale) const {
  return RewriteFontSizes(styleSheet, locale);
}

bool BaseProductSpecific::ShowUIOnAgentCheck() const {
  return true;
}

bool BaseProductSpecific::ResetGamePreferences() {
  return true;
}

bool BaseProductSpecific::IsPublicTest() const {
  return m_channel == kChannelPublicTest;
}

bool BaseProductSpecific::IsBeta() const {
  return m_channel == kChannelBeta;
}

bool BaseProductSpecific::IsRetail() const {
  return m_channel == kChannelRetail;
}

bool BaseProductSpecific::TreatInstallAsMissing(const Game& entry) const {
  return false;
}

bool BaseProductSpecific::HasPublicTest() const {
  return true;
}

bool BaseProductSpecific::ShowPublicTestPage() const {
  return IsPublicTest();
}

QString BaseProductSpecific::SetupDatabaseName() const {
  return QStringLiteral("setup.db");
}

QString BaseProductSpecific::ExternalResourcesName() const {
  return QStringLiteral("external_resources.rcc");
}

int32_t BaseProductSpecific::SlideshowIntervalSeconds() const {
  return 15;
}

QString BaseProductSpecific::IconResource() const {
  return QString();
}

bool BaseProductSpecific::LoadFonts() {
  // The East Asian scripts' faces serve every product: their family names are the ones the
  // products' Chinese and Korean style sheets ask for.
  static const char* const kScriptFonts[] = {":/fonts/QuillmarCJK-SC.otf",
                                             ":/fonts/QuillmarCJK-TC.otf",
                                             ":/fonts/QuillmarCJK-KR.otf"};
  // Works on a copy, so Fonts() keeps listing just `m_fonts` and a second call does not append the
  // script fonts again.
  std::vector<std::string> fonts = m_fonts;
  fonts.insert(fonts.end(), std::begin(kScriptFonts), std::end(kScriptFonts));
  for (const std::string& font : fonts) {
    const int id =
        Hooks().addFont != nullptr ? Hooks().addFont(QString::fromStdString(font)) : -1;
    // Without the hook the first font already gives -1. Fonts added before a failure are not taken
    // back here.
    if (id == -1) return false;
  }
  return true;
}

QString BaseProductSpecific::LauncherTitle() const {
  return Corvane::LauncherTitle(m_product, m_channel);
}

QString BaseProductSpecific::DisplayName() const {
  return QString();
}

void BaseProductSpecific::ApplyPatchListSetting() {}

void BaseProductSpecific::ClaimSingleInstance(const QString& installFolder) {}

bool BaseProductSpecific::Run64Bit() {
  return false;
}

bool BaseProductSpecific::UsesGameSettings() const {
  return false;
}

bool BaseProductSpecific::ArchiveOverrideDisabled() {
  return false;
}

// Leaves `locale` untouched, so the caller's own value stands.
void BaseProductSpecific::GameLocale(std::string& locale) {}

Corvane::GameConfig* BaseProductSpecific::GameConfig() {
  return nullptr;
}

// The "none" value is 7, not 0, because 0 is the Americas region.
int32_t BaseProductSpecific::DefaultRegionForLocale(int32_t localeIndex) const {
  return kRegionNone;
}

std::vector<int32_t> BaseProductSpecific::SupportedLocales(int32_t localeIndex) const {
  return {};
}

}  // namespace Corvane
