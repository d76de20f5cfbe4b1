// The two logs of a run. The HTML install log is a file in the install folder, named by the
// product data's "{LogFileName}", to which each run adds one entry at the top (newest first):
//
//   header | entry start, title, title to content, the run's messages, content to end |
//   older entries ... | footer
//
// The five pieces come from the template files "InstallLogTemplate/BaseHeader.html",
// ".../EntryStartToTitle.html", ".../EntryTitleToContent.html", ".../EntryContentToEnd.html",
// ".../BaseFooter.html" (found through ResolveUIFile), else the built-in ones. An existing file is
// kept only when it is below 256 KiB and begins with the header and ends with the footer byte for
// byte; anything else starts a fresh file. The file is replaced whole (written beside, renamed
// over), so a crash while writing leaves the older log.
//
// The message log file (installer parameter 6) is plain text with CR LF lines: each report
// appends an empty line, "====  Message Log <UTC yyyy-mm-dd hh.mm.ss>  ====" and the status
// lines ("  ERROR: <message>", and so on).
//
// Threads: MessageLog::Append and Clear may come from any installer thread (the job pools
// append too); Prepare and Write run on the engine's thread, one at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class MessageLog {
 public:
  // The process-wide log.
  static MessageLog& Instance();

  // Appends the XML-escaped text and CR LF.
  void Append(std::string_view text);
  // Forgets the templates, the messages and the old content.
  void Clear();
  std::string Messages() const;
  bool HasMessages() const;

  // Loads the templates once per run and takes in the existing log at `path` (see above). A
  // failing read of an existing file answers its error; the log then starts fresh.
  InstallerStatus Prepare(const std::string& path);
  // Writes the file: nothing (ok) when the run was cancelled; the title is the product's display
  // name.
  InstallerStatus Write(const std::string& path);

  MessageLog() = default;
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

 private:
  void UseBuiltInTemplates();

  mutable std::mutex m_mutex;
  std::string m_messages;  // guarded by m_mutex
  bool m_templatesLoaded = false;
  std::string m_old;
  std::string m_header;
  std::string m_entryStart;
  std::string m_titleToContent;
  std::string m_contentToEnd;
  std::string m_footer;
};

// Adds a status's message to the HTML log: "{Warning}: " and "{Error}: " before warnings and
// errors (localized), other codes as they are; nothing for an empty message.
void LogStatusMessage(const InstallerStatus& status);

// <install path>/<{LogFileName}>.html in slash form, at most 1023 characters; "" without the
// key "LogFileName".
std::string GetInstallLogPath();
InstallerStatus PrepareHtmlInstallLog(const std::string& path);
InstallerStatus WriteHtmlInstallLog(const std::string& path);

// Writes the status (when its message is not empty) or the list to the message log file and
// makes the text the progress record's error message (the last error code stays).
void ReportStatus(const InstallerStatus& status);
void ReportStatusList(const StatusVector& statuses);
// The text ReportStatusList writes: the status lines, CR LF before each once the text has begun.
std::string StatusListText(const StatusVector& statuses);

// The time stamp of the banner; tests put in a fixed clock (seconds since 1970, UTC).
void SetMessageLogClockForTesting(int64_t (*now)());

}  // namespace Installer
