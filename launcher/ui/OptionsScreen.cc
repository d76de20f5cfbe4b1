/*
 * Shows the licence and the install choices, and turns the player's agreement into an install
 * ticket. Folder and language changes leave as signals, and the answer to a folder change comes
 * back through the onInstallModify slots. Until that answer arrives m_folderChangePending is set,
 * and an agreement given meanwhile is only remembered in m_accepted, to be submitted once the
 * change is accepted. The agree button depends on a file-wide flag that is set when the licence
 * has been scrolled to its end.
 */
#include "launcher/ui/OptionsScreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResource>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebPage>

#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/ui/FramelessDialog.h"
#include "launcher/ui/LabelFitting.h"
#include "launcher/ui/LanguageSelectionDialog.h"
#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/Widgets.h"

namespace Corvane {
namespace {
// Outlives the screen: once the end of the licence has been reached, a screen built later starts
// with the agree button enabled.
bool g_licenceRead = false;
// Shared by all instances, so a second chooser is refused while one is open, whichever screen
// opened it.
bool g_folderChooserOpen = false;

QByteArray ResourceBytes(const QString& name) {
  QFile file(ResolveResource(name));
  // A resource that cannot be opened gives empty bytes, the same as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();  // the resource system decompresses
}
}  // namespace

bool LicenceReadFlag() { return g_licenceRead; }
void ResetOptionsScreenStateForTesting() {
  g_licenceRead = false;
  g_folderChooserOpen = false;
}

}  // namespace Corvane

using namespace Corvane;

OptionsScreen::OptionsScreen() : Screen(0) {
  // The form must be loaded before the lookups below, which find the widgets by object name. A
  // widget the form lacks stays null, hence the null checks throughout.
  QBUiLoader::Load(this, QBUiLoader::FormNameOf(this), false);
  m_agreeButton = findChild<QBPushButton*>(QStringLiteral("acceptEulaButton"));
  m_changeFolderButton = findChild<QBPushButton*>(QStringLiteral("changeFolderButton"));
  m_changeLanguagesButton = findChild<QBPushButton*>(QStringLiteral("changeLanguagesButton"));
  m_spaceLabel = findChild<QLabel*>(QStringLiteral("spaceRequiredLabel"));
  m_agreeLabel = findChild<QLabel*>(QStringLiteral("agreeLabel"));
  m_licenceView = findChild<QBWebView*>(QStringLiteral("eulaBrowser"));
  m_frontLicence = findChild<QWidget*>(QStringLiteral("frontEulaWidget"));
  m_folderEdit = findChild<QLineEdit*>(QStringLiteral("installLocationLineEdit"));
  m_languagesEdit = findChild<QLineEdit*>(QStringLiteral("installLanguagesLineEdit"));
  Game& entry = CurrentProductEntry();
  if (entry.forceInstall && m_changeFolderButton != nullptr) m_changeFolderButton->hide();
  ApplyLocaleFonts(this);
  if (m_languagesEdit != nullptr) {
    connect(m_languagesEdit, &QLineEdit::selectionChanged, this, &OptionsScreen::deselectLineEdits);
  }
  if (m_folderEdit != nullptr) {
    connect(m_folderEdit, &QLineEdit::selectionChanged, this, &OptionsScreen::deselectLineEdits);
  }
  // Lets mouse events pass through this widget to whatever lies beneath it.
  if (m_frontLicence != nullptr) m_frontLicence->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (m_agreeButton != nullptr) {
    // The click handler plays a sound of its own.
    m_agreeButton->DisableReleaseSound();
    m_agreeButton->setEnabled(g_licenceRead);
  }
  SetDefaultButton(m_agreeButton);
  if (m_folderEdit != nullptr) {
    m_folderEdit->setText(QDir::toNativeSeparators(QString::fromStdString(entry.installFolder)));
  }
  SetLanguagesText(entry.chosenInstallLanguages);
  if (m_changeLanguagesButton != nullptr) {
    // With a single offered language there is nothing to choose, so the button is shown from two
    // upwards.
    m_changeLanguagesButton->setVisible(entry.offeredInstallLanguages.size() > 1);
    connect(m_changeLanguagesButton, &QAbstractButton::clicked, this,
            &OptionsScreen::onChangeLanguagesButton_clicked);
  }
  if (m_licenceView != nullptr) {
    m_licenceView->setHtml(QString::fromUtf8(LicenceText()), QUrl());
    // linkClicked is emitted only for delegated links; without this policy an external link would
    // load inside the licence view.
    m_licenceView->page()->setLinkDelegationPolicy(QWebPage::DelegateExternalLinks);
    connect(m_licenceView, &QWebView::linkClicked, this, &OptionsScreen::onWebLinkClicked);
    m_licenceView->page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOn);
  }
  connect(this, &OptionsScreen::eulaRead, this, &OptionsScreen::onEulaRead, Qt::QueuedConnection);
  Retranslate();
  // A licence that needs no scrolling counts as read at once, and agreeLabel is emptied. This
  // follows Retranslate(), which still works on that label's text. Otherwise the scroll position
  // is polled every 100 ms.
  if (LicenceAtEnd()) {
    onEulaRead();
    if (m_agreeLabel != nullptr) m_agreeLabel->clear();
  } else {
    connect(&m_licenceWatch, &QTimer::timeout, this, &OptionsScreen::CheckLicencePosition);
    m_licenceWatch.start(100);
  }
}

OptionsScreen::~OptionsScreen() { m_licenceWatch.stop(); }

// Picks the licence by locale and build kind, falling back step by step. In a beta with locale
// frFR it tries :eula_frFR_beta.html, then :eula_frFR.html, then :eula_enUS.html. The player's
// selected locale wins over the entry's own, and beta is tested before public test.
QByteArray OptionsScreen::LicenceText() {
  UiServices& services = GetUiServices();
  const QString code = QString::fromStdString(CurrentProductEntry().selectedLocale.empty()
                                                  ? CurrentProductEntry().locale
                                                  : CurrentProductEntry().selectedLocale);
  const QString plain = QStringLiteral(":eula_%1.html").arg(code);
  QString name = plain;
  if (services.IsBeta()) name = QStringLiteral(":eula_%1_beta.html").arg(code);
  else if (services.IsPublicTest()) name = QStringLiteral(":eula_%1_ptr.html").arg(code);
  if (!ResourceExists(name)) name = plain;
  if (!ResourceExists(name)) name = QStringLiteral(":eula_enUS.html");
  QByteArray text = ResourceBytes(name);
  if (ResourceExists(QStringLiteral(":eula_style.css"))) {
    text = "<head><style>" + ResourceBytes(QStringLiteral(":eula_style.css")) +
           "</style></head>" + text;
  }
  return "<html>" + text + "</html>";
}

// Compares the scroll bar's value with its maximum: 300 of 1200 is not the end, while text that
// fits has 0 of 0 and is. Without a licence view it answers true, so that the agree button cannot
// stay locked.
bool OptionsScreen::LicenceAtEnd() const {
  if (m_licenceView == nullptr) return true;
  const QWebFrame* frame = m_licenceView->page()->mainFrame();
  return frame->scrollBarValue(Qt::Vertical) == frame->scrollBarMaximum(Qt::Vertical);
}

void OptionsScreen::CheckLicencePosition() {
  if (!LicenceAtEnd()) return;
  // Stopped before the signal goes out, so that later ticks do not report the end again. Scrolling
  // back up does not disable the button.
  m_licenceWatch.stop();
  Q_EMIT eulaRead();
}

void OptionsScreen::onEulaRead() {
  g_licenceRead = true;
  if (m_agreeButton != nullptr) m_agreeButton->setEnabled(true);
}

// Keeps both fields free of any selection. Deselecting emits selectionChanged again when it
// removes one, but the next pass finds nothing selected and the recursion ends.
void OptionsScreen::deselectLineEdits() {
  if (m_languagesEdit != nullptr) m_languagesEdit->deselect();
  if (m_folderEdit != nullptr) m_folderEdit->deselect();
}

void OptionsScreen::onWebLinkClicked(const QUrl& url) { GetUiServices().OpenUrl(url); }

void OptionsScreen::SetLanguagesText(const std::vector<std::string>& codes) {
  if (m_languagesEdit == nullptr) return;
  QStringList names;
  for (const std::string& code : codes) {
    names << LocaleDisplayTable(QLocale(LocaleToQtLocale(code)), code);
  }
  m_languagesEdit->setText(names.join(QStringLiteral(", ")));
}

void OptionsScreen::onChangeLanguagesButton_clicked() {
  Game& entry = CurrentProductEntry();
  LanguageSelectionDialog dialog(entry.lockedInstallLanguages, entry.offeredInstallLanguages,
                                 entry.chosenInstallLanguages, this);
  // Cancelling leaves both the field and the chosen languages as they were.
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> selection = dialog.SelectedLocales();
  SetLanguagesText(selection);
  // The product entry is not written here; the new choice leaves only through this signal.
  Q_EMIT installLanguagesSelected(selection);
}

void OptionsScreen::on_changeFolderButton_clicked() {
  // After agreement the folder is fixed, until an error or an accepted change clears m_accepted.
  if (m_accepted || g_folderChooserOpen) return;
  g_folderChooserOpen = true;
  // Set before the chooser opens and left set after a folder is picked, until an onInstallModify
  // slot answers. Cancelling clears it, since no request goes out.
  m_folderChangePending = true;
  // The chooser can take the mouse away without the button getting a leave event, which would
  // leave it drawn as hovered.
  if (m_changeFolderButton != nullptr) m_changeFolderButton->setAttribute(Qt::WA_UnderMouse, false);
  const Game& entry = CurrentProductEntry();
  // Starts in the parent of the current install folder: for C:/Games/Foo the chooser opens at
  // C:/Games.
  const QString start =
      QFileInfo(QString::fromStdString(entry.installFolder)).absolutePath();
  const QString chosen = GetUiServices().ChooseFolder(this, tr("Choose a Folder"), start);
  if (chosen.isEmpty()) {
    m_folderChangePending = false;
  } else {
    // The player picks a parent and the product's translated folder name is appended: D:/Games
    // with the name Foo gives D:/Games/Foo. The field shows native separators, and the signal
    // carries the path as UTF-8.
    const QString name = QCoreApplication::translate(
        "OptionsScreen", entry.defaultInstallFolderName.c_str(), "Install folder name");
    const QString folder =
        QFileInfo(chosen + QDir::separator() + name).absoluteFilePath();
    if (m_folderEdit != nullptr) m_folderEdit->setText(QDir::toNativeSeparators(folder));
    Q_EMIT installFolderUpdated(folder.toUtf8().toStdString());
  }
  g_folderChooserOpen = false;
}

void OptionsScreen::on_acceptEulaButton_clicked() {
  GetUiServices().Play(":BeginInstall.wav", 100);
  m_accepted = true;
  // With a folder change unanswered the ticket waits; onInstallModifyOk() sends it.
  if (!m_folderChangePending) SubmitTicket();
}

void OptionsScreen::SubmitTicket() {
  // The folder is read from the product entry, not from the line edit, so the entry must already
  // hold the accepted folder when this runs.
  const Game& entry = CurrentProductEntry();
  auto* ticket = new InstallTicket{
      QString::fromStdString(CurrentProductSpecific()->ProductCode()),
      QDir::toNativeSeparators(QString::fromStdString(entry.installFolder))};
  // The ticket is heap allocated and no pointer to it is kept here, so this class cannot free it
  // later.
  Q_EMIT installTicketSubmitted(ticket);
}

// A warning does not stop the installation; its code is ignored.
void OptionsScreen::onInstallModifyHasWarning(int) { onInstallModifyOk(); }

void OptionsScreen::onInstallModifyOk() {
  LogPrintf("[Options Screen] Install modification ok!\n");
  // m_accepted has to be tested before it is cleared below, or an agreement given during the check
  // would be lost.
  if (m_accepted) SubmitTicket();
  m_folderChangePending = false;
  m_accepted = false;
}

void OptionsScreen::onInstallModifyHasError(int errorCode, const QString&,
                                            const std::string& path) {
  LogPrintf("[Options Screen] Install modification failed with error [%d]\n", errorCode);
  // False means the player agreed to the replacement question and the folder was sent again, so
  // the field keeps its text.
  if (!OnInstallError(errorCode, path, false)) {
    m_folderChangePending = false;
    return;
  }
  const Game& entry = CurrentProductEntry();
  if (m_folderEdit != nullptr) {
    // The field has shown the rejected folder since it was picked; this puts back the one in the
    // entry.
    m_folderEdit->setText(QDir::toNativeSeparators(QString::fromStdString(entry.installFolder)));
  }
  if (entry.inGameRepairOrMigrate) {
    Q_EMIT userRequestedExit();
  } else {
    m_folderChangePending = false;
    // Offers the chooser again straight away. OnInstallError() has already cleared m_accepted,
    // without which this call would return at its first check.
    on_changeFolderButton_clicked();
  }
}

void OptionsScreen::onInstallTicketFailed(int errorCode, const QString&,
                                          const std::string& detail) {
  LogPrintf("[Options Screen] Install ticket failed with error [%d]\n", errorCode);
  // The result is not needed: with the last argument true, a Yes to code 805 submits the ticket
  // again from inside the call.
  OnInstallError(errorCode, detail, true);
}

// Turns an error code into a message and withdraws the agreement, so the player has to agree
// again. Code 805 is a question rather than a failure: on Yes it repeats the ticket or the folder
// update and returns false. A No, and every other code, returns true.
bool OptionsScreen::OnInstallError(int code, const std::string& path, bool fromTicket) {
  namespace Texts = Corvane::ZozuvEzaroz;
  if (m_agreeButton != nullptr) m_agreeButton->setEnabled(g_licenceRead);
  m_accepted = false;
  const Game& entry = CurrentProductEntry();
  const QString product = GetUiServices().ProductTitle();
  QString text;
  switch (code) {
    case 800: text = Texts::FolderUnusableText2(); break;
    case 801:
      // Reuses the text Retranslate() gave the space label, so the message names the same required
      // size.
      text = Texts::InsufficientSpaceText() + QLatin1Char('\n') +
             (m_spaceLabel != nullptr ? m_spaceLabel->text() : QString());
      break;
    case 802: text = Texts::InsertDiscText(product); break;
    case 803: text = Texts::UpdateDownloadFailedText(); break;
    case 804: text = Texts::FolderUnusableText(); break;
    case 805:
      text = Texts::FolderWillBeReplacedText(QString::fromStdString(entry.defaultInstallFolderName));
      break;
    case 806: text = Texts::FolderPermissionText(); break;
    case 807: text = Texts::InstallDataNotFoundText(product); break;
    case 808: text = Texts::PathTooLongText(QStringLiteral("1023")); break;
    case 2511: text = Texts::Text2511(product); break;
    default:
      text = tr("Could not install.") + QLatin1Char('\n') +
             tr("Invalid installation options. Please try again.");
  }
  if (code == 805) {
    Prompt question(text, Prompt::kYes | Prompt::kNo);
    if (question.exec() != QDialog::Accepted) return true;
    if (fromTicket) SubmitTicket();
    else Q_EMIT installFolderUpdated(path);
    return false;
  }
  LogPrintf("[OptionsScreen] Error [%d] occurred: %s...\n", code, text.toUtf8().constData());
  Prompt notice(text, Prompt::kOk);
  if (MainWindowInstance() != nullptr && entry.migrate) MainWindowInstance()->hide();
  // Started before the notice, because exec() does not return until the notice is closed.
  GetUiServices().Play(":InstallFailed.wav", 100);
  notice.exec();
  return true;
}

void OptionsScreen::Retranslate() {
  const Game& entry = CurrentProductEntry();
  if (m_spaceLabel != nullptr) {
    m_spaceLabel->setText(tr("%1 required", "8GB required")
                              .arg(FormatNumber(entry.spaceRequired, 3, 3) + SizeUnitText(3)));
  }
  WrapLabelBalanced(m_agreeLabel);
}

// Passes scrolling keys to the licence view, so the end can be reached from the keyboard when this
// screen has the focus. A and C go along with their modifiers, which lets select-all and copy
// shortcuts work there.
void OptionsScreen::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_A: case Qt::Key_C:
      if (m_licenceView != nullptr) {
        // sendEvent() delivers at once and takes no ownership, so a copy on the stack is enough.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QApplication::sendEvent(m_licenceView, &copy);
        return;
      }
      break;
    default: break;
  }
  Screen::keyPressEvent(event);
}
