// The game and language preference dialogs as the player meets them: opened from the main
// window's Options menu, set, confirmed or cancelled, and opened again; the game's settings
// files in the game folder's "QTX" afterwards, and the localization reload the window asks for.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QResource>

#include <string>
#include <tuple>
#include <vector>

#include "launcher/product/GameConfig.h"
#include "launcher/product/SystemInfo.h"
#include "launcher/product/testing/ProductTestSupport.h"
#include "launcher/ui/GamePreferenceDialog.h"
#include "launcher/ui/LanguagePreferencesDialog.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/Widgets.h"
#include "launcher/ui/testing/UiTestSupport.h"
#include "platform/SystemFacts.h"
#include "platform/Testing/TempFolder.h"

namespace Corvane::Testing {
namespace {

using Localization = std::tuple<std::string, std::string, std::string>;

// Looks up a child by its object name in the form. A missing one is recorded as a failure with its
// name, so a renamed widget can be told from a wrong value.
template <class T>
T* Find(QWidget* window, const char* name) {
  T* found = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// click() runs the connected slots before it returns, so the tests can look at files and signals
// right after it.
void Click(QWidget* dialog, const char* button) { Find<QBPushButton>(dialog, button)->click(); }

// The real product rules of a code, its game in a folder of the test's own.
class PreferencesTest : public UiFixture {
 protected:
  // The registry and the cached system facts outlive a test, so both are emptied before this one
  // sets its own. A value cached earlier would otherwise hide the fake facts.
  PreferencesTest() : m_folder("launcher-prefs") {
    ProductRegistry::ResetForTesting();
    SystemInfo::ResetCachesForTesting();
    facts.is64Bit = true;
  }
  // What was cached from the fake facts must not reach the next test.
  ~PreferencesTest() override { SystemInfo::ResetCachesForTesting(); }

  // Selects a product and fills its entry so that interface, text, speech and region all start as
  // "enUS" unless the caller says otherwise. The returned reference lets a test adjust the entry
  // before it builds the window. After the registry is reset this has to be called again.
  Game& UseProduct(const std::string& code, const std::string& interfaceLocale = "enUS") {
    ProductRegistry::Instance().SetCurrentProductCode(code);
    Game& entry = CurrentProductEntry();
    entry.locale = interfaceLocale;
    entry.selectedLocale = "enUS";
    entry.assetLocale = "enUS";
    entry.regionText = "enUS";
    // Puts the game in the temporary folder, so the "QTX" files the dialogs read and write are the
    // test's own.
    entry.gamePath = m_folder.Path();
    entry.offeredInstallLanguages = {"enUS", "deDE", "frFR"};
    return entry;
  }
  std::string Qtx(const std::string& name) const { return m_folder.Path() + "/QTX/" + name; }
  void WriteQtx(const std::string& name, const std::string& text) {
    // "mkdir -p" also succeeds when the folder is there already, so a test may write several files
    // one after another.
    ASSERT_EQ(system(("mkdir -p '" + m_folder.Path() + "/QTX'").c_str()), 0);
    WriteFile(Qtx(name), text);
  }
  // A missing file reads as empty text, so tests that must tell "no file" from "empty file" ask
  // Exists() as well.
  std::string RunOnce() const { return ReadFile(Qtx(kLauncherRunOnceFile)); }

  // Records the localization reloads the window asks for.
  void Watch(MainWindow& window) {
    // The three strings are the text language, the speech language and the region, in that order;
    // an empty one means unchanged. A new speech language alone arrives as {"", "deDE", ""}. The
    // list belongs to the fixture, so windows must not outlive it.
    QObject::connect(&window, &MainWindow::requestLoadLocalization,
                     [this](const std::string& a, const std::string& b, const std::string& c) {
                       reloads.emplace_back(a, b, c);
                     });
  }
  // Takes the same way as the player, through the menu action. The dialog opens without blocking,
  // so it can be fetched from the window and operated right after trigger().
  GamePreferenceDialog* OpenGamePreferences(MainWindow& window) {
    window.GamePreferencesAction()->trigger();
    GamePreferenceDialog* dialog = window.GamePreferencesDialog();
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }

  Quillmar::Platform::FakeSystemFacts facts;
  // Holds a pointer to the facts above, so it must stay declared after them: members are destroyed
  // in reverse order, and the override is gone before the facts are.
  Quillmar::Platform::ScopedSystemFactsForTesting scopedFacts{&facts};
  std::vector<Localization> reloads;

 private:
  Quillmar::Testing::TempFolder m_folder;
};

// ---- Game preferences ----

TEST_F(PreferencesTest, WithoutSettingsFilesTheDialogShowsTheGamesDefaults) {
  // What the dialog should show for an interface language and a kind of processor. Both "zhCN" and
  // "enCN" start in windowed fullscreen, so it is not the language half of the code that decides.
  // On a 32-bit system the 32-bit client is ticked and cannot be unticked.
  struct Case {
    const char* interfaceLocale;
    bool is64Bit;
    int displayMode;
    bool client32Checked;
    bool client32Enabled;
  };
  const Case cases[] = {
      {"enUS", true, GamePreferenceDialog::kFullscreen, false, true},
      {"zhCN", true, GamePreferenceDialog::kWindowedFullscreen, false, true},
      {"enCN", true, GamePreferenceDialog::kWindowedFullscreen, false, true},
      {"deDE", false, GamePreferenceDialog::kFullscreen, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interfaceLocale);
    ProductRegistry::ResetForTesting();
    // The processor kind is cached, so the cache has to be emptied before the case's own value
    // counts. Without it the last case would still see the 64-bit system of the first three.
    SystemInfo::ResetCachesForTesting();
    facts.is64Bit = c.is64Bit;
    UseProduct("qor", c.interfaceLocale);
    MainWindow window;
    GamePreferenceDialog* dialog = OpenGamePreferences(window);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->currentIndex(), c.displayMode);
    EXPECT_FALSE(Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->isChecked());
    auto* graphics = Find<QComboBox>(dialog, "graphicsAPIcomboBox");
    // The row is hidden here, yet its value is loaded and is written again on Ok, so it is checked
    // all the same.
    EXPECT_EQ(graphics->currentText(), "DirectX 11");
    EXPECT_FALSE(graphics->isVisible());  // the graphics row is not for this platform
    auto* client32 = Find<QCheckBox>(dialog, "launch32BitCheckbox");
    EXPECT_EQ(client32->isChecked(), c.client32Checked);
    EXPECT_EQ(client32->isEnabled(), c.client32Enabled);
  }
}

TEST_F(PreferencesTest, OkWritesTheChoicesToTheLaunchersRunOnceFileAndTheDialogShowsThemAgain) {
  UseProduct("qor");
  // The file says nothing about gxWindow and names a graphics interface the dialog does not list,
  // so the test covers both a missing and an unknown value.
  WriteQtx(kGameConfigFile, "SET gxMaximize \"1\"\nSET gxApi \"OpenGL\"\n");
  MainWindow window;
  Watch(window);
  GamePreferenceDialog* dialog = OpenGamePreferences(window);
  // Windowed stands for gxWindow 1 with gxMaximize 0. The file holds gxMaximize 1 and no gxWindow,
  // so both settings differ from it and both are written below.
  Find<QComboBox>(dialog, "fullscreenComboBox")->setCurrentIndex(GamePreferenceDialog::kWindowed);
  Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->setChecked(true);
  Find<QCheckBox>(dialog, "launch32BitCheckbox")->setChecked(true);
  // The whole text of the run-once file is compared next, so the order of its lines counts too:
  // sorted by name without regard to case, which puts "Sound_EnableHardware" last.
  Click(dialog, "okButton");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->property("showWithMainWindow").toBool());
  // The hidden graphics row keeps what was loaded: any value other than D3D11 is D3D9.
  EXPECT_EQ(RunOnce(),
            "SET gxApi \"D3D9\"\n"
            "SET gxMaximize \"0\"\n"
            "SET gxWindow \"1\"\n"
            "SET launchThirtyTwoBitClient \"1\"\n"
            "SET Sound_EnableHardware \"1\"\n");
  // The game's own file is read but not written on Ok; it must be the same to the last character.
  EXPECT_EQ(ReadFile(Qtx(kGameConfigFile)), "SET gxMaximize \"1\"\nSET gxApi \"OpenGL\"\n");
  EXPECT_TRUE(reloads.empty());  // the language stayed

  // A later Launcher reads the files anew.
  ProductRegistry::ResetForTesting();
  // With the registry emptied, the values can come from nowhere but the files. The run-once file
  // wins over the game's own: gxMaximize is 0 in the first and 1 in the second, and the dialog
  // shows windowed.
  UseProduct("qor");
  MainWindow again;
  GamePreferenceDialog* reopened = OpenGamePreferences(again);
  EXPECT_EQ(Find<QComboBox>(reopened, "fullscreenComboBox")->currentIndex(),
            GamePreferenceDialog::kWindowed);
  EXPECT_TRUE(Find<QCheckBox>(reopened, "soundAccelerationCheckbox")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(reopened, "launch32BitCheckbox")->isChecked());
  EXPECT_EQ(Find<QComboBox>(reopened, "graphicsAPIcomboBox")->currentIndex(), 0);
}

TEST_F(PreferencesTest, EachDisplayModeWritesItsWindowSettings) {
  // The mode to pick and the one line it should leave. Starting from gxWindow 1 and gxMaximize 1,
  // fullscreen changes only gxWindow and windowed only gxMaximize, while windowed fullscreen is
  // the starting state and changes nothing.
  struct Case {
    int mode;
    const char* expected;  // the run-once file; Config.qtx holds gxWindow 1 and gxMaximize 1
  };
  const Case cases[] = {
      {GamePreferenceDialog::kFullscreen, "SET gxWindow \"0\"\n"},
      {GamePreferenceDialog::kWindowed, "SET gxMaximize \"0\"\n"},
      {GamePreferenceDialog::kWindowedFullscreen, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ProductRegistry::ResetForTesting();
    UseProduct("qor");
    // All the settings the dialog handles are given, so that the display mode is the only thing
    // that can differ and no default finds its way into the run-once file.
    WriteQtx(kGameConfigFile,
             "SET gxWindow \"1\"\nSET gxMaximize \"1\"\nSET gxApi \"D3D11\"\n"
             "SET Sound_EnableHardware \"0\"\nSET launchThirtyTwoBitClient \"0\"\n");
    // The cases share one folder. A run-once file left by the case before would be loaded and
    // change the starting mode.
    std::remove(Qtx(kLauncherRunOnceFile).c_str());
    MainWindow window;
    GamePreferenceDialog* dialog = OpenGamePreferences(window);
    EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->currentIndex(),
              GamePreferenceDialog::kWindowedFullscreen);
    Find<QComboBox>(dialog, "fullscreenComboBox")->setCurrentIndex(c.mode);
    Click(dialog, "okButton");
    // Only what differs from the game's own file is the Launcher's to write; with nothing
    // changed no run-once file is left behind.
    EXPECT_EQ(RunOnce(), c.expected);
    EXPECT_EQ(Exists(Qtx(kLauncherRunOnceFile)), *c.expected != '\0');
  }
}

TEST_F(PreferencesTest, CancelKeepsTheSettingsAndTheNextDialogShowsThem) {
  UseProduct("qor");
  MainWindow window;
  Watch(window);
  GamePreferenceDialog* dialog = OpenGamePreferences(window);
  // An odd offset from the place the window system chose, so that finding the next dialog there
  // cannot be chance.
  const QPoint corner = dialog->frameGeometry().topLeft() + QPoint(7, 5);
  dialog->move(corner);
  // While it is open the action only brings it forward.
  window.GamePreferencesAction()->trigger();
  EXPECT_EQ(window.GamePreferencesDialog(), dialog);
  // Both kinds of change are made before cancelling: one that would be written to the file and one
  // that would also reload the interface.
  Find<QComboBox>(dialog, "fullscreenComboBox")->setCurrentIndex(GamePreferenceDialog::kWindowed);
  Find<QComboBox>(dialog, "languageComboBox")->setCurrentIndex(1);
  Click(dialog, "cancelButton");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(Exists(Qtx(kLauncherRunOnceFile)));
  EXPECT_TRUE(reloads.empty());

  GamePreferenceDialog* reopened = OpenGamePreferences(window);
  // A closed dialog is not shown again. The action builds a new one, which takes over the old
  // one's place but reads the settings anew, so the cancelled choices are gone.
  EXPECT_NE(reopened, dialog);
  EXPECT_EQ(reopened->frameGeometry().topLeft(), corner);
  EXPECT_EQ(Find<QComboBox>(reopened, "fullscreenComboBox")->currentIndex(),
            GamePreferenceDialog::kFullscreen);
  EXPECT_EQ(Find<QComboBox>(reopened, "languageComboBox")->currentText(),
            "English (United States)");
}

TEST_F(PreferencesTest, AnotherGameLanguageIsWrittenAndReloadsTheInterface) {
  // A list of languages, the entry to pick and what Ok should then write. The current language is
  // "enUS" in each case, so picking index 1 of the first list gives "deDE", and a list holding
  // just "frFR" forces a change without any picking.
  struct Case {
    std::vector<std::string> offered;
    int choice;  // -1: leave the box as it opened
    const char* locale;  // the run-once "locale"; empty when none is written
    bool boxShown;
  };
  const Case cases[] = {
      {{"enUS", "deDE", "frFR"}, 1, "deDE", true},
      {{"enUS", "deDE", "frFR"}, -1, "", true},
      // One language to offer: no choice to make, yet the game takes it.
      {{"frFR"}, -1, "frFR", false},
      {{"enUS"}, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ProductRegistry::ResetForTesting();
    reloads.clear();
    std::remove(Qtx(kLauncherRunOnceFile).c_str());
    // The list is replaced before the window is built, so the dialog already opens with it.
    UseProduct("qor").offeredInstallLanguages = c.offered;
    MainWindow window;
    Watch(window);
    window.show();
    GamePreferenceDialog* dialog = OpenGamePreferences(window);
    auto* box = Find<QComboBox>(dialog, "languageComboBox");
    EXPECT_EQ(box->isVisible(), c.boxShown);
    if (c.choice >= 0) box->setCurrentIndex(c.choice);
    Click(dialog, "okButton");
    const std::string written = RunOnce();
    if (*c.locale != '\0') {
      // The line is searched for rather than the file compared, because the other settings may be
      // written beside it. The quotes and the line end keep a longer value from matching.
      EXPECT_NE(written.find(std::string("SET locale \"") + c.locale + "\"\n"), std::string::npos)
          << written;
      // The game dialog chooses a single language, so speech and region stay empty in the request.
      EXPECT_EQ(reloads, (std::vector<Localization>{{c.locale, "", ""}}));
    } else {
      EXPECT_EQ(written.find("locale"), std::string::npos) << written;
      EXPECT_TRUE(reloads.empty());
    }
  }
}

TEST_F(PreferencesTest, ResetDeletesTheSettingsOnlyWhenConfirmedAndKeepsTheGameLanguage) {
  // A language other than the default, so that the "locale" line expected after the reset can only
  // come from the entry.
  UseProduct("qor").selectedLocale = "deDE";
  const std::string config = "SET gxWindow \"1\"\nSET Sound_EnableHardware \"1\"\n";
  WriteQtx(kGameConfigFile, config);
  WriteQtx(kLauncherRunOnceFile, "SET gxApi \"D3D9\"\n");
  // A run-once file that is not the Launcher's. The reset must leave it alone, and its gxMaximize
  // still counts when the settings are loaded again.
  WriteQtx("RunOnce_Patch.qtx", "SET gxMaximize \"1\"\n");
  MainWindow window;

  // The answer is queued before the click, because the question is asked and answered while the
  // click is being handled.
  prompts->Queue(false);
  GamePreferenceDialog* dialog = OpenGamePreferences(window);
  Click(dialog, "resetButton");
  EXPECT_FALSE(dialog->isVisible());  // closed before the question
  // Fatal, since the next line reads the first element.
  ASSERT_EQ(prompts->texts.size(), 1u);
  EXPECT_EQ(prompts->texts[0], "Are you sure you want to reset all game preferences?");
  EXPECT_EQ(ReadFile(Qtx(kGameConfigFile)), config);
  EXPECT_EQ(RunOnce(), "SET gxApi \"D3D9\"\n");

  prompts->Queue(true);
  dialog = OpenGamePreferences(window);
  Click(dialog, "resetButton");
  EXPECT_FALSE(Exists(Qtx(kGameConfigFile)));
  // The old gxApi line is gone and the file holds the language alone, so the next start of the
  // game keeps its language though the settings are lost.
  EXPECT_EQ(RunOnce(), "SET locale \"deDE\"\n");
  EXPECT_EQ(ReadFile(Qtx("RunOnce_Patch.qtx")), "SET gxMaximize \"1\"\n");
  // The controls show the reloaded settings: the other game file's window mode stays.
  EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->currentIndex(),
            GamePreferenceDialog::kFullscreen);
  // The deleted file had switched this on; unticked means that the controls were loaded again
  // after the files were removed, not left as they were.
  EXPECT_FALSE(Find<QCheckBox>(dialog, "soundAccelerationCheckbox")->isChecked());
}

TEST_F(PreferencesTest, ALanguageChangeRetranslatesTheOpenDialogAndItsTitle) {
  UseProduct("qor");
  MainWindow window;
  GamePreferenceDialog* dialog = OpenGamePreferences(window);
  EXPECT_EQ(dialog->windowTitle(), "Game Preferences");
  QBTranslator german;
  ASSERT_TRUE(german.load(QStringLiteral("de_DE"), QStringLiteral(":/loc")));
  // Installing a translator sends a language change to the application and its windows. The dialog
  // may react in a later turn of the event loop, hence the wait of up to three seconds instead of
  // an immediate check.
  QCoreApplication::installTranslator(&german);
  EXPECT_TRUE(WaitUntil([&] { return dialog->windowTitle() == "Spieleinstellungen"; }, 3000))
      << dialog->windowTitle().toStdString();
  // The entries of the box are retranslated too, not just the title and the labels.
  EXPECT_EQ(Find<QComboBox>(dialog, "fullscreenComboBox")->itemText(2), "Vollbild");
  // Taken out again before the local translator goes, so that later tests read English texts.
  QCoreApplication::removeTranslator(&german);
}

// ---- Language preferences ----

class LanguagePreferencesTest : public PreferencesTest {
 protected:
  LanguagePreferencesDialog* Open(MainWindow& window) {
    // The action is null when the product has no form for this dialog, so it is checked before
    // use. The dialog itself is checked by the callers that depend on it.
    EXPECT_NE(window.LanguagePreferencesAction(), nullptr);
    window.LanguagePreferencesAction()->trigger();
    return window.LanguagePreferenceDialog();
  }
};

TEST_F(PreferencesTest, WithoutItsFormTheLanguagePreferencesAreNotOffered) {
  UseProduct("qor");
  ASSERT_TRUE(QResource::registerResource(QStringLiteral(PLAIN_BUNDLE_PATH)));
  // The folder without the form is set before the window is built, because the window decides on
  // its menu entries while it is being constructed.
  services.resourceFolder = QStringLiteral("/plain");
  MainWindow window;
  EXPECT_EQ(window.LanguagePreferencesAction(), nullptr);
  // The menu itself is searched as well, so that an entry without a matching accessor cannot slip
  // through.
  for (QAction* action : window.OptionsMenu()->actions()) {
    EXPECT_NE(action->text(), "Language Preferences");
  }
  QResource::unregisterResource(QStringLiteral(PLAIN_BUNDLE_PATH));
}

TEST_F(LanguagePreferencesTest, OkReportsOnlyTheChoicesThatChanged) {
  // The entries to pick in the three boxes and the one request that should follow. Indexes count
  // in the offered order "enUS", "deDE", "frFR", so text 2 is "frFR" and speech 1 is "deDE".
  // Region 1 is Europe, reported as "enGB", and region 2 is Asia, reported as "koKR".
  struct Case {
    const char* name;
    int text;    // entries to pick; -1 leaves the box as it opened
    int speech;
    int region;
    // Empty when nothing changed: no request is sent at all, rather than one with three empty
    // strings.
    std::vector<Localization> expected;
  };
  // The second game, retail, English: its regions are Americas, Europe and Asia, the current
  // one Americas.
  const Case cases[] = {
      {"nothing", -1, -1, -1, {}},
      {"speech", -1, 1, -1, {{"", "deDE", ""}}},
      {"text", 2, -1, -1, {{"frFR", "", ""}}},
      {"region", -1, -1, 1, {{"", "", "enGB"}}},
      {"all", 1, 2, 2, {{"deDE", "frFR", "koKR"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProductRegistry::ResetForTesting();
    reloads.clear();
    UseProduct("gm3");
    MainWindow window;
    Watch(window);
    LanguagePreferencesDialog* dialog = Open(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* region = Find<QComboBox>(dialog, "regionComboBox");
    EXPECT_EQ(region->count(), 3);
    EXPECT_EQ(region->currentText(), "Americas");
    // isVisibleTo() asks whether the row itself is hidden, whatever the state of the windows above
    // it.
    EXPECT_TRUE(Find<QWidget>(dialog, "regionBox")->isVisibleTo(dialog));
    if (c.text >= 0) Find<QComboBox>(dialog, "languageComboBox")->setCurrentIndex(c.text);
    if (c.speech >= 0) Find<QComboBox>(dialog, "assetLanguageComboBox")->setCurrentIndex(c.speech);
    if (c.region >= 0) region->setCurrentIndex(c.region);
    Click(dialog, "okButton");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->property("showWithMainWindow").toBool());
    EXPECT_EQ(reloads, c.expected);
    // The dialog writes no game settings.
    EXPECT_FALSE(Exists(Qtx(kLauncherRunOnceFile)));
  }
}

TEST_F(LanguagePreferencesTest, OneRegionHidesTheRowAndCountsAsUnchanged) {
  Game& entry = UseProduct("gm3");
  // Text, speech and region are all Chinese, and for this region the list of choices shrinks to
  // one entry.
  entry.selectedLocale = "zhCN";
  entry.assetLocale = "zhCN";
  entry.regionText = "zhCN";
  entry.offeredInstallLanguages = {"zhCN", "enUS"};
  MainWindow window;
  Watch(window);
  LanguagePreferencesDialog* dialog = Open(window);
  auto* region = Find<QComboBox>(dialog, "regionComboBox");
  EXPECT_EQ(region->count(), 1);
  EXPECT_EQ(region->currentText(), "China");
  EXPECT_FALSE(Find<QWidget>(dialog, "regionBox")->isVisibleTo(dialog));
  Find<QComboBox>(dialog, "assetLanguageComboBox")->setCurrentIndex(1);
  Click(dialog, "okButton");
  // Only the speech was changed, to the second offered language. The single region equals the
  // current one and so is not reported.
  EXPECT_EQ(reloads, (std::vector<Localization>{{"", "enUS", ""}}));
}

TEST_F(LanguagePreferencesTest, ListsWithoutTheCurrentLanguagesOfferTheirFirstAndCancelSendsNothing) {
  // The main game offers no regions: the row is hidden and the region never reported.
  Game& entry = UseProduct("qor");
  // Neither list holds the current "enUS", so each box falls back to its first entry, "deDE".
  entry.offeredInstallLanguages = {"deDE", "frFR"};
  MainWindow window;
  Watch(window);
  LanguagePreferencesDialog* dialog = Open(window);
  EXPECT_EQ(Find<QComboBox>(dialog, "languageComboBox")->currentText(), "Deutsch");
  EXPECT_EQ(Find<QComboBox>(dialog, "regionComboBox")->count(), 0);
  EXPECT_FALSE(Find<QWidget>(dialog, "regionBox")->isVisibleTo(dialog));
  // Picks French before cancelling; the next dialog must show German again, not this choice.
  Find<QComboBox>(dialog, "languageComboBox")->setCurrentIndex(1);
  Click(dialog, "cancelButton");
  EXPECT_TRUE(reloads.empty());

  dialog = Open(window);
  EXPECT_EQ(Find<QComboBox>(dialog, "languageComboBox")->currentText(), "Deutsch");
  Click(dialog, "okButton");
  // Nothing was picked, yet both languages are reported: the first entries shown differ from the
  // current "enUS", and Ok accepts what is shown.
  EXPECT_EQ(reloads, (std::vector<Localization>{{"deDE", "deDE", ""}}));
}

// A game installed on an earlier run has read no install form this run (and the third game's
// form offers no languages): the dialog offers the game's own languages, where it once showed
// two empty lists.
TEST_F(LanguagePreferencesTest, WithoutAnOfferTheGamesOwnLanguagesAreListed) {
  Game& entry = UseProduct("kv2");
  entry.offeredInstallLanguages.clear();
  // The list is put together from what the entry knows. "deDE" is both chosen and selected but
  // appears once, and the speech language "enUS" follows it, which gives the two entries expected
  // below.
  entry.chosenInstallLanguages = {"deDE"};
  entry.selectedLocale = "deDE";
  entry.assetLocale = "enUS";
  MainWindow window;
  Watch(window);
  LanguagePreferencesDialog* dialog = Open(window);
  ASSERT_NE(dialog, nullptr);
  for (const char* name : {"languageComboBox", "assetLanguageComboBox"}) {
    auto* box = Find<QComboBox>(dialog, name);
    ASSERT_EQ(box->count(), 2) << name;
    EXPECT_EQ(box->itemText(0), "Deutsch") << name;
  }
  EXPECT_EQ(Find<QComboBox>(dialog, "languageComboBox")->currentText(), "Deutsch");
  EXPECT_EQ(Find<QComboBox>(dialog, "assetLanguageComboBox")->currentIndex(), 1);
  // Nothing known at all: the interface's language.
  entry.chosenInstallLanguages.clear();
  entry.selectedLocale.clear();
  entry.assetLocale.clear();
  entry.locale = "zhCN";
  // Asked directly, without a dialog: with no offered, chosen, selected or speech language left,
  // the list still has one entry and is not empty.
  EXPECT_EQ(LanguagePreferencesDialog::LanguagesOf(entry), std::vector<std::string>{"zhCN"});
}

}  // namespace
}  // namespace Corvane::Testing
