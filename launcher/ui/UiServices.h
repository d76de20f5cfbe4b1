// What the Launcher's windows ask of the rest of the Launcher: the interface sounds, the system
// browser, and the current product's rules (titles, links, channel, fonts, style sheets, the check
// before a game starts).
//
// The windows never call the sound player or the product objects directly: they go through the
// process's services object, so that tests install a recording one and the program installs the
// one bound to the product layer (SetUiServices). Without one installed, GetUiServices answers
// a quiet default: sounds do nothing, links are handed to QDesktopServices, product texts come
// from the current product entry's rules object where it has one.
//
// Threads: the GUI thread only. The installed object is not owned; it must outlive its use.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <string>

class QWidget;

namespace Corvane {

// Web link ids of LinkUrl.
enum UiLinkId : int32_t {
  kUiLinkPatchNotes = 1,
  kUiLinkNews = 2,
  kUiLinkRebase = 3,
  kUiLinkPublicTestInfo = 4,
  kUiLinkManual = 5,
  kUiLinkGameGuide = 6,
  kUiLinkStorySoFar = 7,
  kUiLinkSupport = 8,
  kUiLinkForum = 9,
  kUiLinkCommunity = 10,
  kUiLinkPublicTestDownload = 11,
  kUiLinkParentalControls = 12,
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // ---- Sounds (resource names such as ":Startup.wav"; volumes in percent) ----
  virtual bool PlaySound(const std::string& name, bool flag, bool loop, int32_t startDelay,
                         int32_t fadeIn, int32_t endDelay, int32_t fadeOut, int32_t startVolume,
                         int32_t playVolume, int32_t endVolume);
  virtual bool Play(const std::string& name, int32_t volume);
  virtual bool StopSound(const std::string& name);
  virtual void MuteAll() {}
  virtual void ToggleMute() {}
  virtual bool IsMuted() { return false; }
  virtual void ShutdownSound() {}

  // ---- The system browser ----
  virtual void OpenUrl(const QUrl& url);

  // ---- The current product's rules ----
  virtual QString ProductTitle();
  virtual QString LauncherTitle();
  // The product's link of the id; empty for an id without one.
  virtual QString LinkUrl(int32_t id) { return QString(); }
  // "retail", "beta" or "ptr".
  virtual QString ReleaseChannel();
  virtual bool IsBeta() { return false; }
  virtual bool IsPublicTest() { return false; }
  virtual bool IsRetail();
  virtual bool HasPublicTest() { return false; }
  virtual bool ShowPublicTestPage() { return false; }
  virtual bool ShowUIOnAgentCheck() { return true; }
  virtual QString IconResource() { return QString(); }
  virtual int32_t SlideshowIntervalSeconds() { return 8; }
  // Adds the product's fonts; false when one failed.
  virtual bool LoadFonts() { return true; }
  // The style sheet with the font fixes the locale ("de_DE") needs.
  virtual QString LocalizeStyleSheet(const QString& styleSheet, const QString& locale) {
    return styleSheet;
  }
  // The product's text of a minimum requirement key ("MacOSXRequiredMemory").
  virtual QString MinimumSpecs(const QString& key) { return key; }
  // The display title of any product code (the other Launcher's product).
  virtual QString ProductTitleForCode(const std::string& code) {
    return QString::fromStdString(code);
  }
  // Starts the public-test game's Launcher.
  virtual void LaunchPublicTest() {}
  // The product's resource folder ("/qor"): forms and pictures are looked up there first.
  virtual QString ResourceFolder() { return QStringLiteral("/qor"); }

  // The address prefixes of the regional launcher content servers: their links open inside the
  // progress screen, every other link in the system browser.
  virtual QStringList ContentServerPrefixes();

  // ---- Choices the user makes in system dialogs ----
  // An existing folder picked in the system's chooser; empty when the user cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);

  // ---- Before a game starts ----
  // Runs the hardware and driver check and, when it warns, asks the user: true to go on and
  // play, false when the user chose to leave (the support page).
  virtual bool CheckSystemBeforePlay() { return true; }
};

// Opens the product's link of the id in the system browser.
void OpenWebLink(int32_t id);

// The installed services, or the default one.
UiServices& GetUiServices();
// Installs `services` (null: the default again); answers the one installed before.
UiServices* SetUiServices(UiServices* services);

// The resource a name such as ":MainWindow.ui" or ":Eula.wav" stands for: the name inside the
// product's resource folder (":/qor/MainWindow.ui") when that exists, else the name as given.
QString ResolveResource(const QString& name);
bool ResourceExists(const QString& name);

}  // namespace Corvane
