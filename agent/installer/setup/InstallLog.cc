#include "agent/installer/setup/InstallLog.h"

#include <ctime>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/Replace.h"

namespace Installer {
namespace {

constexpr uint32_t kLogSizeLimit = 262144;  // a larger file is not ours: start afresh
constexpr size_t kLogPathLimit = 1023;

constexpr const char* kTemplateFiles[] = {
    "InstallLogTemplate/BaseHeader.html", "InstallLogTemplate/EntryStartToTitle.html",
    "InstallLogTemplate/EntryTitleToContent.html", "InstallLogTemplate/EntryContentToEnd.html",
    "InstallLogTemplate/BaseFooter.html"};

int64_t SystemNow() { return static_cast<int64_t>(time(nullptr)); }
int64_t (*g_now)() = SystemNow;

std::string Banner() {
  const time_t now = static_cast<time_t>(g_now());
  struct tm utc {};
  gmtime_r(&now, &utc);
  return FormatString("====  Message Log %s  ====",
                      FormatString("%04d-%02d-%02d %02d.%02d.%02d", utc.tm_year + 1900,
                                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                   utc.tm_sec));
}

std::string StatusLine(const InstallerStatus& status) {
  return FormatString("%s: %s", StatusName(status.Code()), status.Message());
}

void WriteMessageLogFile(const std::string& text) {
  const std::string& path = GetInstallerParameter(kParamMessageLogFile);
  if (path.empty()) return;
  TextFileWriter writer;
  if (writer.OpenAppend(path).IsFailure() && writer.Create(path).IsFailure()) return;
  writer.WriteLine("");
  writer.WriteLine(Banner());
  writer.WriteLine(text);
  writer.Close();
}

}  // namespace

MessageLog& MessageLog::Instance() {
  static MessageLog* const log = new MessageLog();
  return *log;
}

void MessageLog::Append(std::string_view text) {
  std::string escaped(text);
  XmlEscape(escaped);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages += escaped;
  m_messages += "\r\n";
}

void MessageLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_templatesLoaded = false;
  m_messages.clear();
  m_old.clear();
}

std::string MessageLog::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

bool MessageLog::HasMessages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_messages.empty();
}

void MessageLog::UseBuiltInTemplates() {
  const std::string name = GetProductData().Expand("{LogFileName}");
  const size_t last = name.find_last_of("/\\");
  m_header = FormatString(
      "<html>\r\n<head>\r\n  <meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=UTF-8\">\r\n  <title>%s</title>\r\n  <style type=\"text/css\">\r\n     pre { "
      "font-family: serif }\r\n  </style>\r\n</head>\r\n<body>\r\n",
      last == std::string::npos ? name : name.substr(last + 1));
  m_entryStart = "<h2>";
  m_titleToContent = "</h2>\r\n<pre>\r\n";
  m_contentToEnd = "</pre>\r\n";
  m_footer = "</body>\r\n</html>\r\n";
}

InstallerStatus MessageLog::Prepare(const std::string& path) {
  InstallerStatus result;
  if (!m_templatesLoaded) {
    m_templatesLoaded = true;
    std::string* pieces[] = {&m_header, &m_entryStart, &m_titleToContent, &m_contentToEnd,
                             &m_footer};
    bool all = true;
    for (size_t i = 0; all && i < std::size(kTemplateFiles); ++i) {
      const std::string file = ResolveUIFile(kTemplateFiles[i], InstallerStatus());
      ByteBuffer bytes;
      all = !file.empty() && ReadWholeFile(file, &bytes).IsOk();
      if (all) pieces[i]->assign(bytes.begin(), bytes.end());
    }
    if (!all) UseBuiltInTemplates();
  }
  const size_t templates = m_header.size() + m_entryStart.size() + m_titleToContent.size() +
                           m_contentToEnd.size() + m_footer.size();
  InstallerFile file;
  uint32_t size = 0;
  if (file.Open(path).IsOk() && file.GetFileSize(&size).IsOk() && size > templates &&
      size < kLogSizeLimit) {
    std::string old(size, '\0');
    result = file.Read(size, old.data());
    if (result.IsOk() && old.compare(0, m_header.size(), m_header) == 0 &&
        old.compare(old.size() - m_footer.size(), m_footer.size(), m_footer) == 0) {
      m_old = std::move(old);
      return result;
    }
  }
  m_old = m_header + m_footer;
  return result.IsFailure() ? result : InstallerStatus();
}

InstallerStatus MessageLog::Write(const std::string& path) {
  if (GetSetupHooks().IsCancelRequested()) return {};
  std::string text = m_header + m_entryStart + GetProductRules().DisplayName() + m_titleToContent;
  text += Messages();
  text += m_contentToEnd;
  if (m_old.size() >= m_header.size()) text.append(m_old, m_header.size());
  if (!Quillmar::File::ReplaceData(ToSlashPath(path).c_str(), text)) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{CouldntCreateFile%s} (WriteHtmlInstallLog)", ToSlashPath(path)),
        {kDetailWriteFailure, {}});
  }
  return {};
}

void LogStatusMessage(const InstallerStatus& status) {
  if (status.Message().empty()) return;
  if (status.Code() == kStatusWarning) {
    MessageLog::Instance().Append(LocalizeFormat("{Warning}: %s", status.Message()));
  } else if (status.Code() == kStatusError) {
    MessageLog::Instance().Append(LocalizeFormat("{Error}: %s", status.Message()));
  } else {
    MessageLog::Instance().Append(status.Message());
  }
}

std::string GetInstallLogPath() {
  if (!GetProductData().HasSymbol("LogFileName")) return {};
  std::string path = GetInstallerState().installPath;
  EnsureTrailingSeparator(path);
  path += GetProductData().Expand("{LogFileName}.html");
  return ToSlashPath(path).substr(0, kLogPathLimit);
}

InstallerStatus PrepareHtmlInstallLog(const std::string& path) {
  return MessageLog::Instance().Prepare(path);
}

InstallerStatus WriteHtmlInstallLog(const std::string& path) {
  return MessageLog::Instance().Write(path);
}

void ReportStatus(const InstallerStatus& status) {
  if (status.Message().empty()) return;
  const std::string text = StatusLine(status);
  WriteMessageLogFile(text);
  GetSetupHooks().SetErrorMessage(0, text);
}

std::string StatusListText(const StatusVector& statuses) {
  std::string text;
  for (const InstallerStatus& status : statuses) {
    if (!text.empty()) text += "\r\n";
    if (!status.Message().empty()) text += StatusLine(status);
  }
  return text;
}

void ReportStatusList(const StatusVector& statuses) {
  const std::string text = StatusListText(statuses);
  WriteMessageLogFile(text);
  GetSetupHooks().SetErrorMessage(0, text);
}

void SetMessageLogClockForTesting(int64_t (*now)()) { g_now = now != nullptr ? now : SystemNow; }

}  // namespace Installer
