// The UI controller's longer procedures: the install states, the ticket, the optimisation
// question, errors, the play path, the requests of the windows, and the translations.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QDebug>

#include <algorithm>

#include "shared/Json/Writer.h"
#include "launcher/flow/CommandLine.h"
#include "launcher/app/UIController.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/MainWindow.h"
#include "launcher/ui/OptionsScreen.h"
#include "launcher/ui/ProgressScreen.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/Screen.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"

namespace Corvane {
namespace {

// Looks the text up in the main window's translation context. It must match the source text in the
// catalogue exactly, or it is shown untranslated.
QString MainWindowText(const char* text) {
  return QCoreApplication::translate("Corvane::MainWindow", text);
}

}  // namespace

// For an in-game repair or migration the window is not shown here and the install is requested at
// the end without a click; otherwise the request comes from the screen.
void UIController::onEnteredInstallWelcomeState() {
  if (ShowAlreadyRunning()) return;
  const Game& entry = CurrentProductEntry();
  if (!entry.inGameRepairOrMigrate) onShowUI();
  auto* screen = new InstallScreen();
  connect(screen, &InstallScreen::userRequestedInstall, this, &UIController::onInstallRequested);
  connect(screen, &InstallScreen::userRequestedExit, this, &UIController::onExitRequested);
  connect(this, &UIController::installSetupErrorOccurred, screen, &InstallScreen::onInstallSetupError);
  OpenScreen(screen);
  m_mainWindow->HideLogo();
  // However often this state is entered, the sound plays once per process.
  if (!s_startSoundPlayed) {
    GetUiServices().Play(":Startup.wav", 100);
    s_startSoundPlayed = true;
  }
  if (entry.inGameRepairOrMigrate) onInstallRequested();
}

// Blocks in a nested event loop until the box is answered. Only an accepted dialog counts as
// agreement; Escape or closing the box is a refusal.
bool UIController::AskOptimize(bool topLevel) {
  Prompt question(MainWindowText("Your installation of %1 must be optimized before you can play. "
                                 "This process takes 15-60 minutes and should not be canceled "
                                 "once it begins. Do you wish to proceed?")
                      .arg(GetUiServices().ProductTitle()),
                  Prompt::kYes | Prompt::kNo);
  question.SetButtonTexts(MainWindowText("Begin"), MainWindowText("Close Launcher"));
  if (topLevel) {
    // The main window may be hidden in this case, so the box stands alone and above other windows.
    // setParent replaces all window flags, so the present ones are passed along.
    question.setParent(nullptr, question.windowFlags() | Qt::WindowStaysOnTopHint |
                                    Qt::CustomizeWindowHint);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // move takes the top left corner, so the frame is centred first and its corner read back. On
      // a free area of 1920 by 1040 at the origin, a 400 by 200 frame is centred on (959, 519) and
      // moves to (760, 420).
      QRect frame = question.frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      question.move(frame.topLeft());
    }
  }
  return question.exec() == QDialog::Accepted;
}

// Opens the options screen once the setup has arrived. For an in-game repair or migration it also
// gives the answers a user would give: acceptance, and a folder from the command line.
void UIController::onInstallSetupAcquiredState() {
  auto* screen = new OptionsScreen();
  connect(screen, &OptionsScreen::installTicketSubmitted, this,
          &UIController::onInstallTicketSubmitted, Qt::UniqueConnection);
  connect(screen, &OptionsScreen::installFolderUpdated, this, &UIController::onInstallFolderUpdated,
          Qt::UniqueConnection);
  connect(screen, &OptionsScreen::installLanguagesSelected, this,
          &UIController::onInstallLanguagesSelected, Qt::UniqueConnection);
  FlowController* flow = m_flow.get();
  connect(flow, &FlowController::installTicketFailed, screen, &OptionsScreen::onInstallTicketFailed,
          Qt::UniqueConnection);
  connect(flow, &FlowController::installModifyHasWarning, screen,
          &OptionsScreen::onInstallModifyHasWarning, Qt::UniqueConnection);
  connect(flow, &FlowController::installModifyHasError, screen,
          &OptionsScreen::onInstallModifyHasError, Qt::UniqueConnection);
  connect(flow, &FlowController::installModifyOk, screen, &OptionsScreen::onInstallModifyOk,
          Qt::UniqueConnection);
  connect(screen, &OptionsScreen::userRequestedExit, this, &UIController::onExitRequested,
          Qt::UniqueConnection);
  OpenScreen(screen);
  const Game& entry = CurrentProductEntry();
  if (!entry.inGameRepairOrMigrate) return;
  screen->SetAccepted(true);
  // "igr" wins when both options are given; with neither, the folder stays empty and is still
  // passed on.
  std::string folder = CommandLine::OptionValue("igr", std::string());
  if (folder.empty()) folder = CommandLine::OptionValue("migrate", std::string());
  if (entry.migrate) {
    // The splash is removed for good first, because its timer could still fire inside the
    // question's event loop.
    onCancelSplash();
    if (!AskOptimize(true)) {
      m_flow->PostExitRequested();
      return;
    }
  }
  onInstallFolderUpdated(folder);
}

// The languages become one string of quoted codes with ", " between them: two codes give one
// separator, and an empty choice gives an empty string.
OptionMap UIController::TicketFields(const InstallTicket& ticket) {
  const Game& entry = CurrentProductEntry();
  std::string languages;
  for (const std::string& code : entry.chosenInstallLanguages) {
    if (!languages.empty()) languages += ", ";
    languages += json::Writer::Quote(code);
  }
  OptionMap fields;
  fields["game"] = ticket.productCode.toLocal8Bit().toStdString();
  // UTF-8 keeps folder names that the local 8-bit encoding, used for the product code, could not
  // express.
  fields["target_dir"] = ticket.installFolder.toUtf8().toStdString();
  fields["target_language"] = languages;
  fields["force_install"] = entry.forceInstall ? "true" : "false";
  return fields;
}

// Takes ownership of the ticket and deletes it on return, so the sender must not use it
// afterwards. A null ticket is ignored.
void UIController::onInstallTicketSubmitted(InstallTicket* ticket) {
  std::unique_ptr<InstallTicket> owned(ticket);
  if (!owned) return;
  OptionMap fields = TicketFields(*owned);
  LogPrintf("[UIController] Submitting Install Ticket with \n\tGame[%s]\n\tTarget Dir[%s]\n\t"
            "Target Language[%s]\n",
            fields["game"].c_str(), fields["target_dir"].c_str(),
            fields["target_language"].c_str());
  m_flow->SubmitInstallTicket(fields);
}

// Serves both install states; rebase changes only the mode in which the screen starts. The screen
// is new, so plain connections are single, and they are complete before OpenScreen shows it to the
// user.
void UIController::EnterInstalling(bool rebase) {
  auto* screen =
      new ProgressScreen(rebase ? ProgressScreen::kInstallingRebase : ProgressScreen::kInstalling);
  FlowController* flow = m_flow.get();
  connect(this, &UIController::gameUpdateProgressed, screen, &ProgressScreen::onUpdateProgress);
  connect(flow, &FlowController::installCompleted, screen, &ProgressScreen::onInstallCompleted);
  connect(flow, &FlowController::updateImpeded, screen, &ProgressScreen::onUpdateImpeded);
  connect(flow, &FlowController::updateNotImpeded, screen, &ProgressScreen::onUpdateNotImpeded);
  connect(flow, &FlowController::switchToUpdateUI, screen, &ProgressScreen::onSwitchToUpdateUI);
  connect(screen, &ProgressScreen::userRequestedCancelInstall, this,
          &UIController::onCancelInstallRequested);
  connect(this, &UIController::gameIsPlayable, screen, &ProgressScreen::onGameIsPlayable);
  connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested);
  connect(screen, &ProgressScreen::enableMenuBar, this, &UIController::onEnableMenuBar);
  QStringList slides;
  // Pictures come first, story guide buttons second; when the product has neither, the logo is
  // switched on instead.
  if (LoadSlideshowImages(slides)) {
    screen->SetupSlideshow(slides);
    screen->StartSlideshow();
  } else if (!screen->SetupStoryGuideButtons()) {
    m_mainWindow->SetLogoMode(true);
  }
  OpenScreen(screen);
  UiServices& services = GetUiServices();
  // Loops the track from the start at volume 50, with a fade-out of 1000 down to volume 0. The
  // fallback is tried only when this call returns false.
  if (!services.PlaySound(kInstallMusic, false, true, 0, 0, 0, 1000, 50, 50, 0)) {
    services.PlaySound(kInstallMusicFallback, false, true, 0, 0, 0, 1000, 50, 50, 0);
  }
  onShowUI();
}

// The window is shown before the question. A refusal leaves the Launcher, since this state offers
// no way on without the rebase.
void UIController::onEnteredUpdatingRebaseState() {
  onShowUI();
  if (AskOptimize(false)) {
    m_flow->RequestStartUpdate();
    SetMode(ProgressScreen::kUpdatingRebase);
  } else {
    m_flow->PostExitRequested();
  }
}

// Returns only when the user has closed the prompt, so callers can act on the error afterwards.
// Signals keep arriving meanwhile, and a second error may enter this method inside the first.
void UIController::ShowError(const QString& message) {
  // From here on a person has to see what happens, so later states must show the window and stop
  // answering for the user.
  CurrentProductEntry().inGameRepairOrMigrate = false;
  LogPrintf("[UIController] Error occurred %s...\n", message.toUtf8().constData());
  GetUiServices().Play(":InstallFailed.wav", 100);
  onShowUI();
  if (m_errorPrompt != nullptr) {
    // An older prompt may still be waiting in its own exec further down the stack. done ends that
    // loop, and deleteLater keeps the object alive until its exec has returned.
    m_errorPrompt->done(1);
    m_errorPrompt->deleteLater();
  }
  auto* prompt = new Prompt(message, Prompt::kOk);
  // Stored before exec, so that a nested error or the exit state can reach the prompt while it is
  // open. It is kept after closing, until the next error or the destructor.
  m_errorPrompt = prompt;
  prompt->exec();
}

void UIController::onErrorOccurred(const QString& message) { ShowError(message); }

void UIController::onFatalErrorOccurred(const QString& message) {
  ShowError(message);
  // Posted after the prompt is closed, so the user can read the message before the windows go.
  m_flow->PostExitRequested();
}

// The check shows its own prompts, so a false result needs no further message and simply ends the
// Launcher. onEnteredUpdateSkippedState comes here too, without a click.
void UIController::onPlayRequested() {
  if (!GetUiServices().CheckSystemBeforePlay()) {
    m_flow->PostExitRequested();
    return;
  }
  m_flow->PostPlayRequested();
}

// The short slots from here to onInstallLanguagesSelected keep no state: each turns one signal
// into one call of the flow.
void UIController::onInstallRequested() { m_flow->PostInstallRequested(); }
void UIController::onRepairSkipRequested() { m_flow->PostSkipRepair(); }
void UIController::onCancelInstallRequested() { m_flow->RequestCancelInstall(); }
void UIController::onRepairRequested() { m_flow->RequestRepair(); }
void UIController::onRepairCompleted() { m_flow->PostRepairExitRequested(); }
void UIController::onRequestResolveRepairConflict(const QString& uri) {
  m_flow->RequestResolveConflict(uri);
}
void UIController::onCancelResolveRepairConflict() { m_flow->PostCancelRepair(); }
void UIController::onConnectionInfoRequested() { m_flow->RequestConnectionInfo(); }
void UIController::onDownloaderPreferencesRequested() { m_flow->RequestDownloaderPreferences(); }
void UIController::onDownloaderPreferencesSet(bool p2pEnabled, bool ignoreSpeedTest,
                                              bool whilePlaying, bool afterQuitting) {
  m_flow->SetDownloaderPreferences(p2pEnabled, ignoreSpeedTest, whilePlaying, afterQuitting);
}
void UIController::onGamePreferencesResetRequested() { m_flow->RequestResetGamePreferences(); }
void UIController::onInstallFolderUpdated(const std::string& folder) {
  m_flow->RequestInstallFolder(folder);
}
void UIController::onInstallLanguagesSelected(std::vector<std::string>& languages) {
  m_flow->RequestInstallLanguages(languages);
}
void UIController::onLoadLocalizationRequested(const std::string& locale,
                                               const std::string& assetLocale,
                                               const std::string& region) {
  LoadLocalization(locale, assetLocale, region);
}
// A change made in the window has to be told to the flow as well. onLoadLocalizationRequested
// answers the flow's own signal and therefore only loads.
void UIController::onSwitchLocalizationRequested(const std::string& locale,
                                                 const std::string& assetLocale,
                                                 const std::string& region) {
  m_flow->RequestSelectLocale(locale, assetLocale, region);
  LoadLocalization(locale, assetLocale, region);
}

// The list is emptied first, so a false result leaves no old paths behind. A missing or unreadable
// folder counts as having no pictures.
bool UIController::LoadSlideshowImages(QStringList& paths) {
  paths.clear();
  const QDir folder(QStringLiteral(":slideshow"));
  if (!folder.exists() || !folder.isReadable()) return false;
  const QStringList names =
      folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")},
                       QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) paths << folder.absolutePath() + QLatin1Char('/') + name;
  return !paths.isEmpty();
}

void UIController::LoadSlideshow(const std::string& locale) {
  const QString name = QStringLiteral("slideshow_") + LocaleToQtLocale(locale);
  // The catalogue of an earlier locale goes: its texts must not show through where the new
  // one has none.
  RemoveTranslator(m_slideshowTranslator);
  // The translator is kept and installed even when loading fails; the next change of locale
  // removes it in the same way.
  m_slideshowTranslator = new QBTranslator();
  if (m_slideshowTranslator->load(name, QStringLiteral(":slideshow"))) {
    qDebug() << "Loaded" << name << "slideshow";
  }
  QCoreApplication::installTranslator(m_slideshowTranslator);
}

// Works with two codes: the requested one is remembered as the user's selection, and the one
// derived from it chooses the catalogues. "enTW" is stored as selectedLocale, while "zhTW" is
// loaded and stored as locale.
bool UIController::LoadLocalization(const std::string& requested, const std::string& assetLocale,
                                    const std::string& region) {
  std::string code = requested;
  if (code == "enCN") code = "zhCN";
  else if (code == "enTW") code = "zhTW";
  std::string product = ProductRegistry::Instance().CurrentProductCode();
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char may hold.
  std::transform(product.begin(), product.end(), product.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Applies to the requested "enUS" only; a product code containing "ensg" in either case then
  // loads "enSG".
  if (code == "enUS" && product.find("ensg") != std::string::npos) code = "enSG";
  Game& entry = CurrentProductEntry();
  // An empty code or the locale already in use skips the loading, but the fields at the end are
  // still updated.
  if (code != entry.locale && !code.empty()) {
    LogPrintf("[UIController] Detected new selected locale. Reloading localization for %s \n",
              code.c_str());
    const QString name = LocaleToQtLocale(code);
    auto* interface = new QBTranslator();
    if (interface->load(name, QStringLiteral(":/loc"))) {
      qDebug() << "Loaded" << name << "locale table";
    } else {
      qDebug() << "Failed to load the" << name << "localization database. Defaulting to en_US";
      if (!interface->load(QStringLiteral("en_US"), QStringLiteral(":/loc"))) {
        qDebug("Failed to load the English as well!");
        // Nothing has been replaced yet, so the earlier translators and the entry stay as they
        // were.
        delete interface;
        return false;
      }
    }
    // The pair of an earlier locale goes: a text the new catalogue lacks must show in the
    // source language, not in the previous one.
    RemoveTranslator(m_interfaceTranslator);
    RemoveTranslator(m_toolkitTranslator);
    m_interfaceTranslator = interface;
    // Qt asks the translator installed last first, so the slideshow catalogue comes before the
    // toolkit's, and this one is asked last.
    QCoreApplication::installTranslator(interface);
    auto* toolkit = new QBTranslator();
    if (toolkit->load(name, QStringLiteral(":/loc/qt"))) {
      m_toolkitTranslator = toolkit;
      QCoreApplication::installTranslator(toolkit);
    } else {
      // The toolkit catalogue is optional: without it the pointer stays null and Qt's own texts
      // appear in their source language.
      delete toolkit;
    }
    // Number and date formats follow the chosen locale, even when the texts fell back to en_US.
    QLocale::setDefault(QLocale(name));
    LoadSlideshow(code);
  }
  // An empty argument means "leave as it is", so a caller can change the region alone.
  if (!requested.empty()) entry.selectedLocale = requested;
  if (!assetLocale.empty()) entry.assetLocale = assetLocale;
  if (!code.empty()) entry.locale = code;
  if (!region.empty()) entry.regionText = region;
  return true;
}

}  // namespace Corvane
