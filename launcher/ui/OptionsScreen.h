// The screen on which a new installation is set up: the licence text, the install folder with
// its Change button, the space the installation needs and (main game) the install languages.
//
// Agree becomes usable once the licence was scrolled to its end (once per process: a later
// options screen starts with Agree enabled; a text that fits enables it at once). A folder the
// user picks goes to the Vedev first (installFolderUpdated); the verdict comes back through the
// onInstallModify* slots. Agree makes an InstallTicket, sent at once or, while a folder verdict
// is pending, when the verdict is ok or a warning; an error verdict drops the acceptance, so the
// user agrees again after fixing the folder. The receiver of installTicketSubmitted owns the
// ticket.
//
// Threads: the GUI thread; the licence position is checked by a 100 ms timer.
#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>

#include <string>
#include <vector>

#include "launcher/ui/Screen.h"

class QLabel;
class QLineEdit;
class QBWebView;

namespace Corvane {

struct InstallTicket {
  QString productCode;
  QString installFolder;  // native separators
};

// The licence text was scrolled to its end in this process.
bool LicenceReadFlag();
void ResetOptionsScreenStateForTesting();

}  // namespace Corvane

class OptionsScreen : public Screen {
  Q_OBJECT

 public:
  OptionsScreen();
  ~OptionsScreen() override;

  // Agree was pressed; the ticket leaves with the next good folder verdict.
  void SetAccepted(bool accepted) { m_accepted = accepted; }
  bool Accepted() const { return m_accepted; }
  bool FolderChangePending() const { return m_folderChangePending; }
  void Retranslate() override;
  // The licence page as HTML: the locale's (beta or public test) page with its fallbacks, and
  // the style sheet in front when there is one.
  static QByteArray LicenceText();

 Q_SIGNALS:
  void eulaRead();
  void installLanguagesSelected(std::vector<std::string>& languages);
  void installFolderUpdated(const std::string& folder);
  void installTicketSubmitted(Corvane::InstallTicket* ticket);
  void userRequestedExit();

 public Q_SLOTS:
  void onInstallTicketFailed(int errorCode, const QString& message, const std::string& detail);
  void onInstallModifyHasError(int errorCode, const QString& message, const std::string& path);
  void onInstallModifyHasWarning(int warning);
  void onInstallModifyOk();

 private Q_SLOTS:
  void deselectLineEdits();
  void onWebLinkClicked(const QUrl& url);
  void on_changeFolderButton_clicked();
  void onChangeLanguagesButton_clicked();
  void on_acceptEulaButton_clicked();
  void onEulaRead();
  void CheckLicencePosition();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SubmitTicket();
  // True when the error stands, false when the user resolved it.
  bool OnInstallError(int code, const std::string& path, bool fromTicket);
  void SetLanguagesText(const std::vector<std::string>& codes);
  bool LicenceAtEnd() const;

  bool m_accepted = false;
  bool m_folderChangePending = false;
  QTimer m_licenceWatch;
  QBPushButton* m_agreeButton = nullptr;
  QBPushButton* m_changeFolderButton = nullptr;
  QBPushButton* m_changeLanguagesButton = nullptr;
  QLabel* m_spaceLabel = nullptr;
  QLabel* m_agreeLabel = nullptr;
  QBWebView* m_licenceView = nullptr;
  QWidget* m_frontLicence = nullptr;
  QLineEdit* m_folderEdit = nullptr;
  QLineEdit* m_languagesEdit = nullptr;
};
