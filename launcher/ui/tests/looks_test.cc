// How the three products' Launchers look in en_US, de_DE and zh_CN: every screen and dialog is
// rendered offscreen with the product's own rules, faces and catalogues and kept as a
// screenshot; each text must meet the WCAG 2.1 AA contrast (4.5:1) against what lies behind it
// and fit inside its widget, and every picture the forms name must exist.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QRegularExpression>
#include <QResource>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/agent/CommandResults.h"
#include "launcher/ui/Dialogs.h"
#include "launcher/ui/FramelessDialog.h"
#include "launcher/ui/GamePreferenceDialog.h"
#include "launcher/ui/LanguagePreferencesDialog.h"
#include "launcher/ui/LanguageSelectionDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/OptionsScreen.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/tests/LooksSupport.h"
#include "launcher/ui/testing/RealDisplay.h"

namespace Corvane::Testing {
namespace {

// One run of the suite: a product and a language. The product code also names the resource folder,
// so "qor" becomes "/qor" in the fixture. Both pointers refer to string literals of the
// instantiation list, so they outlive the tests.
struct Look {
  const char* product;  // product code
  const char* locale;   // toolkit locale name
};

// googletest finds this by argument-dependent lookup and uses it in failure messages: "qor de_DE"
// instead of the raw bytes of two pointers.
void PrintTo(const Look& look, std::ostream* out) { *out << look.product << " " << look.locale; }

class LooksTest : public UiFixture, public ::testing::WithParamInterface<Look> {
 protected:
  // GetParam() already works in the constructor, and the previous hooks are saved by a member
  // initializer before this body replaces them.
  LooksTest() : m_look(GetParam()) {
    // Set before the fonts, forms and pictures are looked up, because the folder decides which
    // product's resources a name resolves to.
    m_services.resourceFolder = QStringLiteral("/") + QString::fromLatin1(m_look.product);
    ProductRegistry::ResetForTesting();
    ProductRegistry::Instance().SetCurrentProductCode(m_look.product);
    // The product's own faces, as the Launcher loads them: what the machine happens to have
    // installed must not decide whether a text fits.
    ProductHooks hooks = m_previousHooks;
    // Only the font hook is exchanged; the others stay as they were, since the struct starts as a
    // copy of the hooks in force.
    hooks.addFont = [](const QString& path) {
      return QFontDatabase::addApplicationFont(ResolveResource(path));
    };
    SetProductHooks(hooks);
    // The hooks must be in place before this call. The result is only kept here, because a
    // constructor cannot use a fatal assertion; each test asserts it first.
    m_fontsLoaded = CurrentProductSpecific()->LoadFonts();
    // Made-up but plausible figures, so that the options screen and the language dialogs have
    // texts of realistic length to fit: five languages offered, two of them chosen.
    Game& entry = CurrentProductEntry();
    entry.installFolder = "/Applications/Quillmar/Games";
    entry.defaultInstallFolderName = "Tales";
    entry.spaceRequired = 14500000000;
    entry.offeredInstallLanguages = {"enUS", "deDE", "frFR", "koKR", "zhCN"};
    entry.chosenInstallLanguages = {"enUS", "deDE"};
    entry.selectedLocale = "enUS";
    ResetOptionsScreenStateForTesting();
    m_locale = std::make_unique<LocaleInstaller>(QString::fromLatin1(m_look.locale));
  }
  // The hooks are shared by the whole process, so they are put back for the tests that follow.
  ~LooksTest() override { SetProductHooks(m_previousHooks); }

  // The middle of a screenshot's file name, for example "qor-de_DE-welcome", so that the nine
  // looks do not overwrite each other's pictures.
  QString Name(const char* what) const {
    return QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(m_look.product),
                                          QString::fromLatin1(m_look.locale), QString::fromLatin1(what));
  }

  // Keeps the picture and checks every text of it.
  void Judge(QWidget* window, const char* what) {
    SCOPED_TRACE(what);
    // Pending layout and paint work is done first; otherwise the picture and the measurements
    // could show a half-built window.
    QCoreApplication::processEvents();
    const QString path = ScreenshotFolder() + QStringLiteral("/looks-") + Name(what) + QStringLiteral(".png");
    // The picture is saved before anything is judged, so it is there to look at when a check below
    // fails.
    window->grab().save(path);
    // Offenders are gathered and compared with an empty list at the end, so one failure names all
    // the bad texts of a window rather than the first.
    std::vector<std::string> faint;
    std::vector<std::string> spilling;
    for (QWidget* widget : TextWidgets(window)) {
      const double contrast = TextContrast(window, widget);
      // A contrast of 0 or less is passed over as not measured. Of the rest, 4.49 is reported and
      // 4.5 passes.
      if (contrast > 0 && contrast < 4.5) {
        faint.push_back(widget->objectName().toStdString() + " " + std::to_string(contrast));
      }
      std::string why;
      if (!TextFits(widget, &why)) spilling.push_back(why);
    }
    EXPECT_EQ(faint, std::vector<std::string>{}) << path.toStdString();
    EXPECT_EQ(spilling, std::vector<std::string>{}) << path.toStdString();
    EXPECT_EQ(MissingPictures(window), std::vector<std::string>{});
  }

  // Pictures the style sheets of the window's widgets name that no resource holds.
  static std::vector<std::string> MissingPictures(QWidget* window) {
    std::vector<std::string> missing;
    // Captures what stands between the parentheses, up to the first closing one, so two pictures
    // in one rule give two matches. The expression is static and is therefore compiled once.
    static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    // findChildren() leaves out the widget it is called on, so the window is put in by hand.
    std::vector<QWidget*> widgets = {window};
    for (QWidget* w : window->findChildren<QWidget*>()) widgets.push_back(w);
    for (QWidget* widget : widgets) {
      // styleSheet() returns just the sheet set on that very widget, not what it inherits, which
      // is why the whole tree is walked. A picture named by two widgets is listed twice.
      auto matches = url.globalMatch(widget->styleSheet());
      while (matches.hasNext()) {
        const QString path = matches.next().captured(1);
        if (!QFile::exists(path)) missing.push_back(path.toStdString());
      }
    }
    return missing;
  }

  Look m_look;
  // Initialized before the constructor's body runs, so it holds the hooks as they were before the
  // test's own.
  ProductHooks m_previousHooks = GetProductHooks();
  ProductLookServices m_services;  // over the fixture's own: the product's rules decide the look
  bool m_fontsLoaded = false;
  // A pointer, so that the locale can be installed at the end of the constructor, after the
  // product is chosen. As the last member it is destroyed first.
  std::unique_ptr<LocaleInstaller> m_locale;
};

TEST_P(LooksTest, TheScreensAreReadableAndKeptAsScreenshots) {
  ASSERT_TRUE(m_fontsLoaded);
  ASSERT_TRUE(m_locale->Loaded());
  MainWindow window;
  window.show();
  window.EnableMenus();
  auto install = std::make_unique<InstallScreen>();
  // The window is given a bare pointer and the test keeps the ownership. So each later step sets
  // the new screen first and destroys the old one afterwards; the window is not left with a dead
  // screen.
  window.SetScreen(install.get());
  Judge(&window, "welcome");
  auto options = std::make_unique<OptionsScreen>();
  window.SetScreen(options.get());
  install.reset();
  Judge(&window, "options");
  // The install data's slideshow: its pictures, its texts in the locale, over the install.
  const QString bundle = QStringLiteral(SLIDESHOW_BUNDLE_FOLDER "/%1/external_resources.rcc")
                             .arg(QString::fromLatin1(m_look.product));
  // The bundle must be registered before the translator loads, because the slides' texts lie
  // inside it under ":/slideshow", next to the pictures.
  ASSERT_TRUE(QResource::registerResource(bundle)) << bundle.toStdString();
  QBTranslator slides;
  EXPECT_TRUE(slides.load(QStringLiteral("slideshow_") + QString::fromLatin1(m_look.locale),
                          QStringLiteral(":/slideshow")));
  // Installed before the progress screen starts its slides, so that their captions are found in
  // the locale; the check for a non-empty label below depends on it.
  QCoreApplication::installTranslator(&slides);
  auto installing = std::make_unique<ProgressScreen>(ProgressScreen::kInstalling);
  window.SetScreen(installing.get());
  options.reset();
  installing->SetupSlideshow({QStringLiteral(":/slideshow/slide01.png"),
                              QStringLiteral(":/slideshow/slide02.png"),
                              QStringLiteral(":/slideshow/slide03.png")});
  installing->StartSlideshow();
  EXPECT_FALSE(installing->findChild<QLabel*>(QStringLiteral("slideshowLabel"))->text().isEmpty());
  Judge(&window, "installing");
  auto progress = std::make_unique<ProgressScreen>(ProgressScreen::kUpdating);
  window.SetScreen(progress.get());
  installing.reset();
  QCoreApplication::removeTranslator(&slides);
  UpdateProgressData data;
  // The first stage is complete, the second has 0.9 of 2.5 GB and the third nothing of 1 GB, so
  // 2.6 GB are still to come and the screen has long figures to fit.
  data.SetStage(0, 4000000000, 4000000000, 0, 0, 0.0);
  data.SetStage(1, 2500000000, 900000000, 0, 0, 0.45);
  data.SetStage(2, 1000000000, 0, 0, 0, 0.8);
  data.SetProgress(0.56);
  data.SetRate(3400000);
  progress->onUpdateProgress(data);
  progress->onUpdateProgress(data);
  Judge(&window, "progress");
  // The same screen changes its mode, so the picture also shows whether anything of the download
  // is left behind in the ready state.
  progress->SetMode(ProgressScreen::kGameIsReady);
  Judge(&window, "ready");
}

TEST_P(LooksTest, TheDialogsAreReadableAndKeptAsScreenshots) {
  ASSERT_TRUE(m_fontsLoaded);
  ASSERT_TRUE(m_locale->Loaded());
  MainWindow window;
  // Dialogs may ask for the main window through this global pointer. It is cleared at the end of
  // the test, before the local window is destroyed.
  SetMainWindowInstance(&window);
  // Declared after the window, so the dialogs are destroyed before it.
  std::vector<std::pair<const char*, std::unique_ptr<QDialog>>> dialogs;
  dialogs.emplace_back("prompt", new Prompt(QCoreApplication::translate(
                                                "Corvane::MainWindow",
                                                "Are you sure you want to reset all game preferences?"),
                                            Prompt::kYes | Prompt::kNo));
  auto* preferences = new DownloaderPreferenceDialog;
  preferences->SetPreferences(true, false, true, false);
  dialogs.emplace_back("downloader", preferences);
  auto* connection = new ConnectionInfoDialog;
  // The figures agree with each other: 42% of 12 GB is 5.04 GB, made of 2.1 GB from peers and 2.94
  // GB direct, and the rates 1.2 and 2.2 MB/s add up to 3.4 MB/s.
  ConnectionInfo info;
  info.total = 12000000000;
  info.completed = 0.42;
  info.downloaded = 5040000000;
  info.download_rate = 3400000;
  info.local_address = "192.168.1.20";
  info.public_address = "203.0.113.7";
  info.p2p_download = 2100000000;
  info.p2p_download_rate = 1200000;
  info.direct_download = 2940000000;
  info.direct_download_rate = 2200000;
  info.uploaded = 310000000;
  info.upload_rate = 80000;
  connection->ShowInfo(info);
  dialogs.emplace_back("connection", connection);
  auto* specs = new MinimumSpecificationsDialog(true);
  specs->AddRow(QStringLiteral("MacOSXRequiredMemory"));
  specs->AddRow(QStringLiteral("NewerOperatingSystem"));
  dialogs.emplace_back("minspec", specs);
  const Game& entry = CurrentProductEntry();
  dialogs.emplace_back("languages", new LanguagePreferencesDialog(&window, entry.offeredInstallLanguages,
                                                                  "enUS", "enUS"));
  // Compared as std::string, since == on the two char pointers would compare addresses. These two
  // dialogs are judged for this product alone.
  if (std::string(m_look.product) == "qor") {
    dialogs.emplace_back("selection", new LanguageSelectionDialog({"enUS"}, entry.offeredInstallLanguages,
                                                                  entry.chosenInstallLanguages));
    dialogs.emplace_back("gameprefs", new GamePreferenceDialog(nullptr, entry.offeredInstallLanguages, "enUS"));
  }
  for (auto& [name, dialog] : dialogs) {
    dialog->setWindowModality(Qt::NonModal);
    // Makes each dialog a top-level window of its own. The flags are passed along because
    // setParent() without them would reset them, and as it also hides the widget, show() has to
    // come after it.
    dialog->setParent(nullptr, dialog->windowFlags());
    dialog->show();
    Judge(dialog.get(), name);
  }
  SetMainWindowInstance(nullptr);
}

// Three products in three languages give nine looks; with the two tests above that makes 18 runs.
INSTANTIATE_TEST_SUITE_P(
    Products, LooksTest,
    ::testing::Values(Look{"qor", "en_US"}, Look{"qor", "de_DE"}, Look{"qor", "zh_CN"},
                      Look{"gm3", "en_US"}, Look{"gm3", "de_DE"}, Look{"gm3", "zh_CN"},
                      Look{"kv2", "en_US"}, Look{"kv2", "de_DE"}, Look{"kv2", "zh_CN"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, hence "qor_de_DE" here and
      // hyphens only in the file names.
      return std::string(info.param.product) + "_" + std::string(info.param.locale);
    });

}  // namespace
}  // namespace Corvane::Testing
