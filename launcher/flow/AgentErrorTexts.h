// The sentences the Launcher shows for the Vedev's error codes, and its own name text.
//
// Each function answers the translation of its English source text in the context
// "ZozuvEzaroz" (the Launcher's name: "CorvaneCommon") with its placeholders filled; the source
// text itself when no catalogue has it. Texts with two placeholders fill both in one pass, so a
// first value holding "%2" stays as it is. Nothing is cached: a change of language shows at the
// next call. The source texts are kept exactly, blanks included: catalogues look them up by them.
//
// Threads: any thread once the application object exists (the translators are the
// application's).
#pragma once

#include <QString>

#include <cstdint>

namespace Corvane {

QString LauncherNameText();

namespace ZozuvEzaroz {

inline constexpr const char* kContext = "ZozuvEzaroz";

// The text of a Vedev error code; `product` fills the rows that name the product. A code without
// a text of its own gives the default text followed by the code in brackets.
// The codes are those of "shared/Codes/AnswerCodes.h"; `kInstallerMessage` shows
// the Vedev's own message (the default text when it is empty).
QString TextForCode(int32_t code, const QString& message, const QString& product);
// The installer's message without the log labels its lines begin with ("  ERROR: "), trimmed.
QString InstallerMessageWords(const QString& message);

QString DefaultText();
QString InstallDataNotFoundText(const QString& product);
QString Text2100();
QString Text2101(const QString& product);
QString Text2110();
QString Text2111();
QString FileWriteFailedText();
QString Text2113();
QString Text2115();
QString Text2116();
QString Text2126();
QString Text2130();
QString Text2131();
QString Text2132();
QString Text2140();
QString Text2150();
QString Text2151();
QString Text2160();
QString Text2200();
QString Text2212();
QString Text2213();
QString Text2220();
QString Text2230();
QString Text2231();
QString Text2300();
QString Text2310();
QString Text2400();
QString Text2421();
QString Text2422();
QString Text2423();
QString Text2424();
QString Text2425();
QString Text2430();
QString Text2431();
QString Text2432();
QString Text2433();
QString Text2500();
QString Text2511(const QString& product);
QString Text2601();

QString FolderUnusableText();
QString FolderUnusableText2();
QString InsufficientSpaceText();
QString InsertDiscText(const QString& disc);
QString UpdateDownloadFailedText();
QString FolderWillBeReplacedText(const QString& folder);
QString FolderPermissionText();
QString PathTooLongText(const QString& maximum);
QString InstallFileDownloadFailedText(const QString& file);
QString CommunicationRetryText(const QString& launcher, const QString& patchUrl);
QString InstallNotStartedText(const QString& product);

}  // namespace ZozuvEzaroz
}  // namespace Corvane
