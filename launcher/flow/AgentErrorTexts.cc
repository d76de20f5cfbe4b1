#include "launcher/flow/AgentErrorTexts.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "shared/Codes/AnswerCodes.h"

namespace Corvane {
namespace {

QString Tr(const char* source) { return QCoreApplication::translate(ZozuvEzaroz::kContext, source); }

}  // namespace

QString LauncherNameText() {
  return QCoreApplication::translate("CorvaneCommon", "Quillmar Launcher");
}

namespace ZozuvEzaroz {

QString DefaultText() {
  return Tr("An unexpected error occurred while trying to install. Please try again or contact "
            "Customer Support.");
}
QString InstallDataNotFoundText(const QString& product) {
  return Tr("Data required to install this game could not be found.  Please try again. If this "
            "error reoccurs, please try installing %1 as a digital download on Sorvendale.")
      .arg(product);
}
QString Text2100() {
  return Tr("An unexpected disk error occurred.  Please contact Customer Support.");
}
QString Text2101(const QString& product) {
  return Tr("The disk doesn't have enough free space to install %1. Please free up space.")
      .arg(product);
}
QString Text2110() {
  return Tr("An unexpected file management error has occurred.  Please try again.");
}
QString Text2111() {
  return Tr("Failed to read a required file.  Please close all other applications, temporarily "
            "deactivate your anti-virus software, and try again.");
}
QString FileWriteFailedText() {
  return Tr("Failed to write to a required file.  Please close all other applications, "
            "temporarily deactivate your anti-virus software, and try again.");
}
QString Text2113() {
  return Tr("Failed to change permissions on a critical file.  Please log in as an administrator "
            "and try again.");
}
QString Text2115() {
  return Tr("Failed to launch a critical file.  Please close all other applications, temporarily "
            "deactivate your anti-virus software, and try again.  Alternatively, log in as an "
            "administrator and try again.");
}
QString Text2116() {
  return Tr("A required file is locked by another application.  Please close all other "
            "applications, temporarily deactivate your anti-virus software, and try again.");
}
QString Text2126() {
  return Tr("A folder could not be accessed because it is locked by another application.  Please "
            "close all other applications, temporarily deactivate your anti-virus software, and "
            "try again.");
}
QString Text2130() {
  return Tr("An unexpected error occurred in the Sorvendale Update Vedev registry.  Please contact "
            "Customer Support.");
}
QString Text2131() {
  return Tr("Failed to read from the Sorvendale Update Vedev registry. Please contact Customer "
            "Support.");
}
QString Text2132() {
  return Tr("Failed to write to the Sorvendale Update Vedev registry.  Please contact Customer "
            "Support.");
}
QString Text2140() {
  return Tr("An unexpected decryption error occurred.  Please contact Customer Support.");
}
QString Text2150() {
  return Tr("An unexpected threading error has occurred.  Please restart your computer and try "
            "again.");
}
QString Text2151() {
  return Tr("Failed to create thread.  Please restart your computer and try again.");
}
QString Text2160() {
  return Tr("You do not have permission to perform this action because you lack the necessary "
            "privileges. Please make sure you are running this program as an administrator and "
            "try again. If you are running Windows, select \"yes\" if a window pops up asking you "
            "to allow changes to your computer.\n\nIf this error reoccurs, please speak with your "
            "system administrator, or contact Customer Support.");
}
QString Text2200() {
  return Tr("Failed to connect to the internet.  Please check your internet connection and try "
            "again.");
}
QString Text2212() {
  return Tr("Failed to download a required file.  Please check your internet connection and try "
            "again.");
}
QString Text2213() {
  return Tr("This download isn't authorized by the Quillmar Tracker.  Please contact Customer "
            "Support.");
}
QString Text2220() {
  return Tr("Failed to download information about the next patch. Check your network "
            "connection.");
}
QString Text2230() {
  return Tr("An unexpected streaming error occurred.  Please contact Customer Support.");
}
QString Text2231() {
  return Tr("Failed to start the streaming download. Please check your internet connection and "
            "try again.");
}
QString Text2300() {
  return Tr("An unexpected communication error occurred.  Please try again or contact Customer "
            "Support.");
}
QString Text2310() {
  return Tr("An unexpected JSON communication error occurred.  Please contact Customer Support.");
}
QString Text2400() {
  return Tr("An unexpected error occurred in the Sorvendale Update Vedev.  Please contact "
            "Customer Support.");
}
QString Text2421() {
  return Tr("This product or game identifier was not recognized. Please contact Customer "
            "Support.");
}
QString Text2422() {
  return Tr("Information needed for the Sorvendale Update Vedev registry was not found.  Please "
            "try again.");
}
QString Text2423() {
  return Tr("Information needed for the Sorvendale Update Vedev registry was not understood.  "
            "Please contact Customer Support.");
}
QString Text2424() {
  return Tr("Information needed for the Sorvendale Update Vedev registry was not found or was not "
            "understood.  Please contact Customer Support.");
}
QString Text2425() {
  return Tr("An unexpected error occurred while downloading a backup file.  Please contact "
            "Customer Support.");
}
QString Text2430() {
  return Tr("An unexpected error occurred while handling a resource. Please contact Customer "
            "Support.");
}
QString Text2431() {
  return Tr("An unexpected error occurred while adding a child resource. Please contact Customer "
            "Support.");
}
QString Text2432() {
  return Tr("An unexpected error occurred while finding a task for this resource. Please contact "
            "Customer Support.");
}
QString Text2433() {
  return Tr("An unexpected error occurred while creating a resource. Please contact Customer "
            "Support.");
}
QString Text2500() {
  return Tr("An unexpected system error occurred. Please contact customer support.");
}
QString Text2511(const QString& product) {
  return Tr("Your operating system does not meet the minimum specs for %1. This installation "
            "will be canceled.")
      .arg(product);
}
QString Text2601() {
  return Tr("Your computer's Secondary Logon (Run As....) service is disabled, preventing "
            "Quillmar Vedev from working as intended. Please close all other applications, "
            "temporarily deactivate your anti-virus software, and try again.  Alternatively, log "
            "in as an administrator and try again.");
}

QString FolderUnusableText() {
  return Tr("The folder you selected cannot be used. Please select a different folder.");
}
QString FolderUnusableText2() {
  return Tr("The folder you selected cannot be used. Please select a different folder.");
}
QString InsufficientSpaceText() {
  return Tr("There is insufficient space on your hard drive. Please clear some space or select a "
            "different drive and try again.");
}
QString InsertDiscText(const QString& disc) {
  return Tr("Please insert the disc labeled %1.").arg(disc);
}
QString UpdateDownloadFailedText() {
  return Tr("Failed to download a required update. Please check your internet connection and try "
            "again.");
}
QString FolderWillBeReplacedText(const QString& folder) {
  return Tr("There is already a folder named %1 in this location.  The existing folder will be "
            "replaced and any files in it will be deleted.  Is this ok?")
      .arg(folder);
}
QString FolderPermissionText() {
  return Tr("You do not have permission to use this folder.  Please choose another folder, or "
            "make sure you are running this program as an administrator, and try again.");
}
QString PathTooLongText(const QString& maximum) {
  return Tr("The file path's length exceeds the maximum size of %1. Please try installing to a "
            "path with a shorter name.")
      .arg(maximum);
}
QString InstallFileDownloadFailedText(const QString& file) {
  // No name to give: no empty parentheses.
  if (file.trimmed().isEmpty()) {
    return Tr("Failed to download a required installation file.  Please check your internet "
              "connection and try again.");
  }
  return Tr("Failed to download a required installation file (%1).  Please check your internet "
            "connection and try again.")
      .arg(file);
}
QString CommunicationRetryText(const QString& launcher, const QString& patchUrl) {
  return Tr("The application (%1) and the server (%2) could not communicate properly. Please try "
            "again or contact Customer Support.")
      .arg(launcher, patchUrl);
}
QString InstallNotStartedText(const QString& product) {
  return Tr("Your installation could not be started.  Please try again. If this error reoccurs, "
            "please try installing %1 as a digital download on Sorvendale.")
      .arg(product);
}

QString InstallerMessageWords(const QString& message) {
  // The installer writes each line as its message log does, "  ERROR: ..." or "WARNING: ...":
  // the label is the log's, not words for the player.
  static const QRegularExpression kLabel(
      QStringLiteral("^\\s*(SUCCESS|MESSAGE|WARNING|ERROR|CANCEL):\\s*"),
      QRegularExpression::MultilineOption);
  QString words = message;
  words.remove(kLabel);
  return words.trimmed();
}

QString TextForCode(int32_t code, const QString& message, const QString& product) {
  switch (code) {
    case Shared::Codes::kInstallDataNotFound:
      return InstallDataNotFoundText(product);
    case Shared::Codes::kDiskError:
      return Text2100();
    case Shared::Codes::kLowDiskSpace:
      return Text2101(product);
    case Shared::Codes::kFileError:
      return Text2110();
    case Shared::Codes::kFileReadFailed:
      return Text2111();
    case Shared::Codes::kFileWriteFailed:
      return FileWriteFailedText();
    case Shared::Codes::kPermissionChangeFailed:
      return Text2113();
    case Shared::Codes::kLaunchFailed:
      return Text2115();
    case Shared::Codes::kFileLocked:
      return Text2116();
    case Shared::Codes::kFolderLocked:
      return Text2126();
    case Shared::Codes::kRegistryError:
      return Text2130();
    case Shared::Codes::kRegistryReadFailed:
      return Text2131();
    case Shared::Codes::kRegistryWriteFailed:
      return Text2132();
    case Shared::Codes::kDecryptionError:
      return Text2140();
    case Shared::Codes::kThreadError:
      return Text2150();
    case Shared::Codes::kThreadNotStarted:
      return Text2151();
    case Shared::Codes::kElevationCanceled:
      return Text2160();
    case Shared::Codes::kNoConnection:
      return Text2200();
    case Shared::Codes::kDownloadFailed:
      return Text2212();
    case Shared::Codes::kDownloadRefused:
      return Text2213();
    case Shared::Codes::kPatchInfoFailed:
      return Text2220();
    case Shared::Codes::kStreamingError:
      return Text2230();
    case Shared::Codes::kStreamingNotStarted:
      return Text2231();
    case Shared::Codes::kCommunicationError:
      return Text2300();
    case Shared::Codes::kJsonError:
      return Text2310();
    case Shared::Codes::kAgentError:
      return Text2400();
    case Shared::Codes::kUnknownProduct:
      return Text2421();
    case Shared::Codes::kRegistryInfoMissing:
      return Text2422();
    case Shared::Codes::kRegistryInfoUnreadable:
      return Text2423();
    case Shared::Codes::kAgentDbUnread:
      return Text2424();
    case Shared::Codes::kBackupDownloadFailed:
      return Text2425();
    case Shared::Codes::kResourceError:
      return Text2430();
    case Shared::Codes::kChildNotAdded:
      return Text2431();
    case Shared::Codes::kTaskNotFound:
      return Text2432();
    case Shared::Codes::kResourceNotMade:
      return Text2433();
    case Shared::Codes::kSystemError:
      return Text2500();
    case Shared::Codes::kSystemTooOld:
      return Text2511(product);
    case Shared::Codes::kInstallerMessage: {
      const QString words = InstallerMessageWords(message);
      return words.isEmpty() ? DefaultText() : words;
    }
    case Shared::Codes::kSecondLogonDisabled:
      return Text2601();
    // A code without its own text still reaches the player (and support) by its number.
    case 0: return DefaultText();
    default: return DefaultText() + QStringLiteral(" (%1)").arg(code);
  }
}

}  // namespace ZozuvEzaroz
}  // namespace Corvane
