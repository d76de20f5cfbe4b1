// The HTML install log and the message log file, written into a fresh folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "agent/installer/setup/InstallLog.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/KnownFolders.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;

// Writes the HTML install log and the message log file into a temporary folder and compares their
// content byte for byte. Run plays one install: it prepares the log, appends a message to the
// shared MessageLog, writes the entry to the same path and clears the messages for the next run.
// The fixture supplies the log's name and title, the install and bundle paths and a fixed clock.
// Its hooks can report a cancelled run and keep the codes and texts passed to them.
struct RecordingHooks final : DefaultSetupHooks {
  bool IsCancelRequested() override { return cancelled; }
  void SetErrorMessage(int32_t code, const std::string& text) override {
    codes.push_back(code);
    texts.push_back(text);
  }
  bool cancelled = false;
  std::vector<int32_t> codes;
  std::vector<std::string> texts;
};

// A constant time makes the heading of the message log file predictable. The expected headings
// show it in UTC, with dots between hours, minutes and seconds.
int64_t FixedClock() {
  return 1709622489;
}  // 2024-03-05 07:08:09 UTC

class InstallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ClearInstallerParameters();
    ResetInstallerPathsForTesting();
    ResetInstallerStateForTesting();
    MessageLog::Instance().Clear();
    // The run's temporary data goes with the test's folder.
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                                 m_temp.Path() + "/items");
    // The bundle has no template folder until the template test creates one, so the other tests
    // get the built-in pieces.
    SetBundlePath(m_temp.Path() + "/bundle/");
    // The name is a relative path with a backslash. Below the install path it becomes Logs/Game
    // Install Log.html, and its last part is also the page title.
    GetProductData().Define("LogFileName", "Logs\\Game Install Log");
    GetProductData().Define("DisplayProductName", "The Game");
    GetInstallerState().installPath = m_temp.Path();
    SetMessageLogClockForTesting(FixedClock);
    // The hooks are a member of the fixture, so TearDown must put the previous ones back before
    // they are destroyed.
    m_previous = SetSetupHooks(&m_hooks);
  }
  void TearDown() override {
    SetSetupHooks(m_previous);
    SetMessageLogClockForTesting(nullptr);
    MessageLog::Instance().Clear();
    ClearInstallerParameters();
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                                 "");
  }
  // Reads in binary so that carriage returns take part in the comparison. A file that does not
  // open reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Callers create the Logs folder first. The messages are cleared at the end, or the next run's
  // entry would repeat this one's text.
  void Run(const std::string& message) {
    const std::string path = GetInstallLogPath();
    ASSERT_TRUE(PrepareHtmlInstallLog(path).IsOk());
    MessageLog::Instance().Append(message);
    ASSERT_TRUE(WriteHtmlInstallLog(path).IsOk());
    MessageLog::Instance().Clear();
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-install-log"};
  RecordingHooks m_hooks;
  ISetupHooks* m_previous = nullptr;
};

// The built-in header exactly as it is expected at the start of a log. It is also put in front of
// an old log below, to show that a matching header is not enough to keep it.
const char kHeader[] =
    "<html>\r\n<head>\r\n  <meta http-equiv=\"Content-Type\" content=\"text/html; "
    "charset=UTF-8\">\r\n  <title>Game Install Log</title>\r\n  <style type=\"text/css\">\r\n   "
    "  pre { font-family: serif }\r\n  </style>\r\n</head>\r\n<body>\r\n";

TEST_F(InstallLogTest, RunsAddEntriesNewestFirst) {
  EXPECT_EQ(GetInstallLogPath(), m_temp.Path() + "/Logs/Game Install Log.html");
  fs::create_directories(m_temp.Path() + "/Logs");
  Run("first <run> & done");
  Run("second");
  // The second entry goes in straight behind the header and the first moves down, while header and
  // footer stay single. The angle brackets and the ampersand in the message are escaped.
  EXPECT_EQ(Read(GetInstallLogPath()),
            std::string(kHeader) + "<h2>The Game</h2>\r\n<pre>\r\nsecond\r\n</pre>\r\n" +
                "<h2>The Game</h2>\r\n<pre>\r\nfirst &lt;run&gt; &amp; done\r\n</pre>\r\n" +
                "</body>\r\n</html>\r\n");

  // A cancelled run writes no entry.
  m_hooks.cancelled = true;
  const std::string before = Read(GetInstallLogPath());
  Run("cancelled");
  EXPECT_EQ(Read(GetInstallLogPath()), before);
}

TEST_F(InstallLogTest, ForeignOrOversizedLogsAreReplaced) {
  fs::create_directories(m_temp.Path() + "/Logs");
  // The first old log lacks the expected header. The second has header and footer, but 262144
  // characters between them make it too large. In both cases nothing of the old text may remain.
  for (const std::string& old :
       {std::string("<html>not ours</html>\r\n"),
        std::string(kHeader) + std::string(262144, 'x') + "</body>\r\n</html>\r\n"}) {
    std::ofstream(GetInstallLogPath(), std::ios::binary) << old;
    Run("new");
    EXPECT_EQ(Read(GetInstallLogPath()), std::string(kHeader) +
                                             "<h2>The Game</h2>\r\n<pre>\r\nnew\r\n</pre>\r\n"
                                             "</body>\r\n</html>\r\n");
  }
}

TEST_F(InstallLogTest, TemplateFilesReplaceTheBuiltInPieces) {
  const char* pieces[][2] = {{"BaseHeader.html", "H|"},
                             {"EntryStartToTitle.html", "S|"},
                             {"EntryTitleToContent.html", "T|"},
                             {"EntryContentToEnd.html", "E|"},
                             {"BaseFooter.html", "F"}};
  fs::create_directories(m_temp.Path() + "/bundle/InstallLogTemplate");
  for (const auto& piece : pieces) {
    std::ofstream(m_temp.Path() + "/bundle/InstallLogTemplate/" + piece[0]) << piece[1];
  }
  fs::create_directories(m_temp.Path() + "/Logs");
  Run("one");
  Run("two");
  // Each entry is S|, the title, T|, the message with its line end, and E|. The second run has to
  // recognise the log by the template's own header and footer, since H| and F appear once although
  // the file was written twice.
  EXPECT_EQ(Read(GetInstallLogPath()), "H|S|The GameT|two\r\nE|S|The GameT|one\r\nE|F");
}

TEST_F(InstallLogTest, StatusMessagesAndTheMessageLogFile) {
  // Only this label is defined, so the error below is logged under its bracketed key, escaped for
  // HTML. A cancel gets no label, and the empty information adds no line.
  GetLocalizationTable().Define("Warning", "Warning");
  LogStatusMessage(InstallerStatus::Warning("low"));
  LogStatusMessage(InstallerStatus::Cancelled("stopped"));
  LogStatusMessage(InstallerStatus::Information(""));
  LogStatusMessage(InstallerStatus::Error("bad"));
  EXPECT_EQ(MessageLog::Instance().Messages(), "Warning: low\r\nstopped\r\n&lt;Error&gt;: bad\r\n");

  const std::string file = m_temp.Path() + "/messages.txt";
  SetInstallerParameter(file, kParamMessageLogFile);
  ReportStatus(InstallerStatus::Information(""));  // nothing at all
  EXPECT_FALSE(fs::exists(file));
  ReportStatus(InstallerStatus::Cancelled("stopped"));
  // A list makes one block under a single heading. The empty warning is left out and the other two
  // are separated by a blank line. The file uses fixed words such as ERROR and MESSAGE, not the
  // localized labels.
  ReportStatusList({InstallerStatus::Error("first"), InstallerStatus::Warning(""),
                    InstallerStatus::Information("third")});
  EXPECT_EQ(Read(file),
            "\r\n====  Message Log 2024-03-05 07.08.09  ====\r\n CANCEL: stopped\r\n"
            "\r\n====  Message Log 2024-03-05 07.08.09  ====\r\n  ERROR: first\r\n\r\n"
            "MESSAGE: third\r\n");
  // The hook gets the same text as the file, without the heading and the final line end.
  EXPECT_EQ(m_hooks.texts.back(), "  ERROR: first\r\n\r\nMESSAGE: third");
  EXPECT_EQ(StatusListText({InstallerStatus::Information(""), InstallerStatus::Warning("w")}),
            "WARNING: w");
  EXPECT_EQ(m_hooks.codes.back(), 0);
}

TEST_F(InstallLogTest, NoLogFileNameNoLog) {
  // Removes the LogFileName that SetUp defined. The install path is still set, but without a name
  // the log path is empty.
  ClearInstallerTablesForTesting();
  EXPECT_EQ(GetInstallLogPath(), "");
}

}  // namespace
}  // namespace Installer
