/*
 * Turns the command line into the state the flow starts from: the web hosts, the current product
 * and its registry entry. The product code comes before the entry, since it selects it, and the
 * tome path must be stored before the setup file and resource bundle are sought beside it.
 * Translations load once the bundle is registered. Registered bundles and the detected start mode
 * live in process-wide state, the bundles until the Qt application ends.
 */
#include "launcher/flow/StartupOptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QResource>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "core/System/File/Paths.h"
#include "launcher/flow/CommandLine.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/ProductSpecific.h"

namespace Corvane {
namespace {

constexpr size_t kPathBufferSize = 1024;
constexpr const char* kExpansionKey = "expansion";
constexpr const char* kFallbackLocale = "en_US";
// A bundle bigger than this is not the install data's slideshow bundle.
constexpr qint64 kLargestResourceBundle = 256 * 1024 * 1024;

// 0 means not yet detected; DetectStartMode stores 1 or 2.
std::atomic<int32_t> g_startMode{0};
// The registered bundles' bytes, kept while the application lives (Qt reads them in place).
std::vector<std::unique_ptr<uchar[]>>* const g_bundles = new std::vector<std::unique_ptr<uchar[]>>();

// At the end of the application: nothing reads resources any more.
void UnregisterBundles() {
  // Every bundle is unregistered before the bytes are freed, because Qt reads from them without a
  // copy of its own.
  for (const std::unique_ptr<uchar[]>& bundle : *g_bundles) {
    QResource::unregisterResource(bundle.get(), QString());
  }
  g_bundles->clear();
}

// The file `name` in the folder of the tome path ("" when the tome path has no folder part).
std::string BesideTome(const std::string& tomePath, const std::string& name) {
  char folder[kPathBufferSize] = {};
  Quillmar::File::SplitPath(tomePath.c_str(), folder, sizeof folder, nullptr, 0);
  char path[kPathBufferSize];
  Quillmar::File::PathJoin(path, sizeof path, folder, name.c_str());
  return path;
}

// A std::string made from a QString keeps embedded NULs. Cutting there makes a value of "3", NUL,
// "x" read as 3 rather than fail as a number.
std::string CutAtNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.erase(nul);
  return text;
}

}  // namespace

std::string InterfaceLocaleFor(const std::string& productCode, const std::string& systemLocale) {
  // The length test also keeps the offsets below from wrapping. For "qorfrfr" (7 characters) the
  // language is taken at index 3 and the region from indexes 5 and 6, giving "frFR"; a code of
  // four characters or fewer falls through to the system locale.
  if (productCode.size() > 4) {
    const size_t size = productCode.size();
    std::string locale = productCode.substr(size - 4, 2);
    for (size_t i = size - 2; i < size; ++i) {
      locale += static_cast<char>(toupper(static_cast<unsigned char>(productCode[i])));
    }
    return locale;
  }
  // A system that names no language ("C", "POSIX") gets the catalogues' own, which is also a
  // locale the switcher and the Vedev accept.
  std::string locale = systemLocale.find('_') == std::string::npos ? kFallbackLocale : systemLocale;
  // Drops the separator after a two-letter language: "en_US" becomes "enUS".
  if (locale.size() > 2) locale.erase(2, 1);
  return locale;
}

std::optional<int32_t> ReadExpansionLevel(const std::string& text) {
  // The first group is greedy, so the split falls at the last "=": "a=expansion=3" has the key
  // "a=expansion" and is skipped.
  static const QRegularExpression line(QStringLiteral("^(.*)=(.*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
  std::optional<int32_t> level;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(start, end - start);
    if (!content.empty() && content.back() == '\r') content.pop_back();
    // For a last line without a newline this passes the end of the text, which ends the loop.
    start = end + 1;
    const QRegularExpressionMatch match =
        line.match(QString::fromUtf8(content.data(), static_cast<int>(content.size())));
    if (!match.hasMatch()) continue;
    const std::string key = CutAtNul(match.captured(1).toStdString());
    const std::string value = CutAtNul(match.captured(2).toStdString());
    // The sizes are compared first because std::equal is given no end for the second range. The
    // key is not trimmed, so "expansion =3" does not count.
    if (value.empty() || key.size() != strlen(kExpansionKey) ||
        !std::equal(key.begin(), key.end(), kExpansionKey, [](char a, char b) {
          return tolower(static_cast<unsigned char>(a)) == b;
        })) {
      continue;
    }
    bool number = false;
    const int parsed = QString::fromStdString(value).toInt(&number, 10);
    // "expansion=abc" yields 0, which is a level and replaces an earlier one; an absent key leaves
    // the result empty.
    level = number ? parsed : 0;
  }
  return level;
}

void ReadSetupDatabase(Game& entry) {
  if (entry.tomePath.empty()) return;
  QFile file(QString::fromStdString(BesideTome(entry.tomePath,
                                               entry.productSpecific->SetupDatabaseName().toStdString())));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  const QByteArray text = file.readAll();
  const std::optional<int32_t> level =
      ReadExpansionLevel(std::string(text.constData(), static_cast<size_t>(text.size())));
  // Without a matching line the entry keeps the level it had.
  if (level) entry.expansionLevel = *level;
}

bool LoadExternalResources(const Game& entry) {
  if (entry.tomePath.empty()) return false;
  QFile file(QString::fromStdString(BesideTome(entry.tomePath,
                                               entry.productSpecific->ExternalResourcesName().toStdString())));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  // Checked before the allocation, so an oversized file costs no memory. The limit is 268435456
  // bytes, itself still accepted.
  if (size <= 0 || size > kLargestResourceBundle) return false;
  auto buffer = std::make_unique<uchar[]>(static_cast<size_t>(size));
  if (file.read(reinterpret_cast<char*>(buffer.get()), size) != size) return false;
  // On refusal the buffer is freed on return, and nothing has been added to the list.
  if (!QResource::registerResource(buffer.get(), QString())) return false;
  // The first bundle registers the post routine, which then covers all later ones.
  if (g_bundles->empty() && QCoreApplication::instance() != nullptr) {
    qAddPostRoutine(&UnregisterBundles);
  }
  // Moving the pointer leaves the bytes at the address Qt was given, also when the vector grows.
  g_bundles->push_back(std::move(buffer));
  return true;
}

bool IsHostOption(const std::string& value) {
  static const QRegularExpression pattern(
      QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
  // "localhost:8080" passes; "localhost/x" and "-a" do not. An empty value fails too, as the
  // pattern needs at least one character.
  return value.size() <= 255 && pattern.match(QString::fromStdString(value)).hasMatch();
}

void ReadHostOptions() {
  ProductHosts hosts = GetProductHosts();
  const struct {
    const char* option;
    std::string* host;
  } options[] = {{"linkhost", &hosts.linkHost},
                 {"versionhost", &hosts.versionHost},
                 {"websitehost", &hosts.webSiteHost}};
  for (const auto& [option, host] : options) {
    // A missing option gives an empty text, which IsHostOption refuses, so the host copied from
    // the current settings survives.
    const std::string value = CommandLine::OptionValue(option, std::string());
    if (IsHostOption(value)) *host = value;
  }
  SetProductHosts(hosts);
}

void ParseCommandLine(const LoadLocalization& loadLocalization) {
  ReadHostOptions();
  ProductRegistry& registry = ProductRegistry::Instance();
  const std::string code = CommandLine::OptionValue("game", std::string());
  registry.SetCurrentProductCode(code);
  Game& entry = registry.Lookup();
  const std::string locale = InterfaceLocaleFor(code, SystemLocaleName());
  entry.tomePath = CommandLine::OptionValue("tomePath", std::string());
  ReadSetupDatabase(entry);
  LoadExternalResources(entry);
  // The loader compares the locale with the entry's and stores it: it must not be there yet, or
  // no catalogue would ever load at start-up.
  if (loadLocalization) loadLocalization(locale, locale, locale);
  // Covers a call without a loader, or a loader that stored nothing; a locale already stored is
  // kept.
  if (entry.locale.empty()) entry.locale = locale;
  std::string gamePath = CommandLine::OptionValue("gamePath", std::string());
  std::replace(gamePath.begin(), gamePath.end(), '\\', '/');
  entry.gamePath = gamePath;
  entry.diskInstall = CommandLine::HasOption("diskinstall");
  entry.encrypted = CommandLine::HasOption("encrypted");
  entry.migrate = CommandLine::HasOption("migrate");
  // "migrate" alone sets this flag but leaves inGameRepair false; "igr" sets both.
  entry.inGameRepairOrMigrate = CommandLine::HasOption("igr") || entry.migrate;
  entry.inGameRepair = CommandLine::HasOption("igr");
}

int32_t DetectStartMode() {
  int32_t mode = g_startMode.load();
  if (mode == 0) {
    // The answer is kept, so options that change after the first call have no effect until the
    // reset.
    mode = CommandLine::HasOption("install") ? 2 : 1;
    g_startMode.store(mode);
  }
  return mode;
}

void ResetStartModeForTesting() { g_startMode.store(0); }

}  // namespace Corvane
