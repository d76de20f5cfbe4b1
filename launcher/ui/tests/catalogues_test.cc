// The sixteen catalogues hold every interface text of the forms and the code, in the contexts
// the running Launcher asks for, with the source's place markers; the toolkit's catalogues are
// compiled in for every language; "allcaps" texts follow the Turkish dotted capital I.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/ProductSpecific.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {
namespace {

struct Text {
  QString context;
  QString source;
  QString comment;
};

// The translation tool names a context by the scope it sees; where that differs from the class
// name the running program translates in, the running name is given here.
QString RunningContext(const QString& listed) {
  static const std::map<QString, QString> kRunning = {
      {QStringLiteral("MainWindow"), QString::fromLatin1(MainWindow::staticMetaObject.className())},
      {QStringLiteral("FlowController"), QStringLiteral("Corvane::FlowController")},
      {QStringLiteral("Corvane::ZozuvEzaroz"), QString::fromLatin1(ZozuvEzaroz::kContext)},
      {QStringLiteral("Corvane::HardwareAndDriverCheck"), QStringLiteral("DriverCheck")},
      {QStringLiteral("Corvane"), QStringLiteral("ProgressScreen")},  // the update display's texts
  };
  const auto found = kRunning.find(listed);
  return found == kRunning.end() ? listed : found->second;
}

std::vector<Text> ReadTexts(const char* path) {
  std::vector<Text> texts;
  QFile file(QString::fromLatin1(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  QXmlStreamReader xml(&file);
  QString context;
  Text text;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("name")) {
      context = RunningContext(xml.readElementText());
    } else if (xml.name() == QLatin1String("message")) {
      text = {context, QString(), QString()};
    } else if (xml.name() == QLatin1String("source")) {
      text.source = xml.readElementText();
      texts.push_back(text);
    } else if (xml.name() == QLatin1String("comment") && !texts.empty()) {
      texts.back().comment = xml.readElementText();
    }
  }
  EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
  return texts;
}

std::vector<Text> InterfaceTexts() {
  std::vector<Text> texts = ReadTexts(LAUNCHER_TEXTS_PATH);
  for (const Text& text : ReadTexts(DYNAMIC_TEXTS_PATH)) texts.push_back(text);
  return texts;
}

std::set<QString> Markers(const QString& text) {
  std::set<QString> markers;
  static const QRegularExpression marker(QStringLiteral("%\\d"));
  auto matches = marker.globalMatch(text);
  while (matches.hasNext()) markers.insert(matches.next().captured());
  return markers;
}

const char* const kLocales[] = {"de_DE", "en_GB", "en_SG", "en_US", "es_ES", "es_MX",
                                "fr_FR", "it_IT", "ko_KR", "pl_PL", "pt_BR", "pt_PT",
                                "ru_RU", "tr_TR", "zh_CN", "zh_TW"};

using CataloguesTest = UiFixture;

// The texts of a face's name table (its Windows records are UTF-16, big-endian), run together.
QString NamesOf(const QRawFont& face) {
  const QByteArray table = face.fontTable("name");
  QString names;
  for (int at = 0; at + 1 < table.size(); at += 2) {
    const QChar c(static_cast<ushort>((static_cast<uchar>(table[at]) << 8) | static_cast<uchar>(table[at + 1])));
    if (c.isPrint()) names += c;
  }
  // The Macintosh records are single bytes.
  return names + QString::fromLatin1(table);
}

TEST_F(CataloguesTest, EveryCatalogueTranslatesEveryInterfaceTextKeepingItsMarkers) {
  const std::vector<Text> texts = InterfaceTexts();
  ASSERT_GT(texts.size(), 150u);
  for (const char* locale : kLocales) {
    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QString::fromLatin1(locale), QStringLiteral(":/loc"))) << locale;
    std::vector<std::string> missing;
    std::vector<std::string> markers;
    for (const Text& text : texts) {
      const QByteArray context = text.context.toUtf8();
      const QByteArray source = text.source.toUtf8();
      const QByteArray comment = text.comment.toUtf8();
      const QString translation = catalogue.translate(
          context.constData(), source.constData(), text.comment.isEmpty() ? nullptr : comment.constData());
      if (translation.isEmpty()) {
        missing.push_back((text.context + QStringLiteral(": ") + text.source).toStdString());
      } else if (Markers(translation) != Markers(text.source)) {
        markers.push_back((text.source + QStringLiteral(" -> ") + translation).toStdString());
      }
    }
    EXPECT_EQ(missing, std::vector<std::string>{}) << locale;
    EXPECT_EQ(markers, std::vector<std::string>{}) << locale;
  }
}

TEST_F(CataloguesTest, TheToolkitsCatalogueOfEveryLanguageIsCompiledIn) {
  for (const char* locale : kLocales) {
    if (QString::fromLatin1(locale).startsWith(QLatin1String("en"))) continue;  // the source texts
    QTranslator toolkit;
    EXPECT_TRUE(toolkit.load(QString::fromLatin1(locale), QStringLiteral(":/loc/qt"))) << locale;
    EXPECT_FALSE(toolkit.translate("QProgressDialog", "Cancel").isEmpty()) << locale;
  }
}

TEST_F(CataloguesTest, CapitalTextsFollowTheInterfaceLocalesDottedCapitalI) {
  struct Case {
    const char* locale;
    const char* code;
    const char* context;
    const char* source;
    const char* shown;
  };
  const Case cases[] = {
      {"tr_TR", "trTR", "OptionScreenClass", "Change", "DEĞİŞTİR"},
      {"tr_TR", "trTR", "InstallScreenClass", "Install", "YÜKLE"},
      {"de_DE", "deDE", "OptionScreenClass", "Agree", "ZUSTIMMEN"},
      {"en_US", "enUS", "PromptClass", "Yes", "YES"},
  };
  for (const Case& c : cases) {
    QBTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QString::fromLatin1(c.locale), QStringLiteral(":/loc")));
    CurrentProductEntry().locale = c.code;
    EXPECT_EQ(catalogue.translate(c.context, c.source, "allcaps").toStdString(), c.shown) << c.locale;
  }
}

// Every character of a catalogue's translations is in the face that the product's style sheet,
// localised for that catalogue's language, names: the compiled-in faces hold every script the
// catalogues use, under the names the products ask for.
TEST_F(CataloguesTest, TheFacesTheStyleSheetsNameHoldEveryCharacterOfTheirLanguage) {
  ProductHooks hooks;
  hooks.addFont = [](const QString& path) {
    return QFontDatabase::addApplicationFont(ResolveResource(path));
  };
  SetProductHooks(hooks);
  struct Face {
    const char* product;
    const char* family;  // as the product's forms name it
  };
  const Face faces[] = {{"qor", "Arial Narrow"}, {"qor", "Quadrant Serif TT"},
                        {"gm3", "Sylfaen"},      {"gm3", "Vexillo Quillmar OT"},
                        {"kv2", "WidestanceExtReg"}, {"kv2", "WidestanceExtMed"}};
  for (const Face& face : faces) {
    ProductRegistry::ResetForTesting();
    ProductRegistry::Instance().SetCurrentProductCode(face.product);
    services.resourceFolder = QStringLiteral("/") + QString::fromLatin1(face.product);
    ASSERT_TRUE(CurrentProductSpecific()->LoadFonts()) << face.product;
    for (const char* locale : kLocales) {
      QString code = QString::fromLatin1(locale);
      code.remove(QLatin1Char('_'));
      const QString sheet = CurrentProductSpecific()->LocalizeStyleSheet(
          QStringLiteral("font-family: \"%1\";").arg(QString::fromLatin1(face.family)), code);
      const QString family = sheet.section(QLatin1Char('"'), 1, 1);
      const QRawFont raw = QRawFont::fromFont(QFont(family));
      ASSERT_TRUE(raw.isValid()) << family.toStdString();
      // The family resolves to a compiled-in face, not to one of the machine's: its names are
      // ours (the East Asian faces' own family name, or the product's name for a DejaVu face).
      EXPECT_TRUE(NamesOf(raw).contains(QStringLiteral("Quillmar CJK")) ||
                  (NamesOf(raw).contains(family) && NamesOf(raw).contains(QStringLiteral("Bitstream"))))
          << family.toStdString() << " is " << NamesOf(raw).left(200).toStdString();
      QTranslator catalogue;
      ASSERT_TRUE(catalogue.load(QString::fromLatin1(locale), QStringLiteral(":/loc")));
      std::set<uint> absent;
      for (const Text& text : InterfaceTexts()) {
        const QByteArray context = text.context.toUtf8();
        const QByteArray source = text.source.toUtf8();
        const QByteArray comment = text.comment.toUtf8();
        const QString translation = catalogue.translate(
            context.constData(), source.constData(),
            text.comment.isEmpty() ? nullptr : comment.constData());
        for (const uint ch : translation.toUcs4()) {
          if (ch > 0x20 && !raw.supportsCharacter(ch)) absent.insert(ch);
        }
      }
      EXPECT_TRUE(absent.empty()) << face.product << " " << locale << " " << family.toStdString()
                                  << " lacks " << absent.size() << " characters, the first U+"
                                  << std::hex << (absent.empty() ? 0 : *absent.begin());
    }
  }
  SetProductHooks(ProductHooks());
}

}  // namespace
}  // namespace Corvane::Testing
