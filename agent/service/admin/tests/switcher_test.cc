// The switcher: its command line, the choice of the Vedev beside it, and its run with a fake
// elevation service that grants, refuses, cancels or fails, a privilege helper that reports a
// dismissed prompt, a Vedev that ends without a word, and one that never speaks.
#include "agent/service/admin/switcher/Switcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Elevation.h"
#include "platform/Testing/TempFolder.h"

namespace Vedev::Switcher {
namespace {

class SwitcherTest : public ::testing::Test {
 protected:
  // A bundle folder with a Vedev whose executable runs `script`.
  void AddAgent(const std::string& folderName, const std::string& script) {
    const std::string macos = m_folder.Path() + "/" + folderName + "/Vedev.app/Contents/MacOS";
    ASSERT_EQ(system(("mkdir -p '" + macos + "'").c_str()), 0);
    std::ofstream(macos + "/Vedev") << "#!/bin/sh\n" << script;
    chmod((macos + "/Vedev").c_str(), 0755);
  }
  std::string Bundle(const std::string& folderName) const {
    return m_folder.Path() + "/" + folderName + "/Vedev.app";
  }
  std::string Seen() const {
    std::ifstream in(m_folder.Path() + "/seen");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int RunWith(Quillmar::Platform::ElevationAnswer answer, std::vector<std::string> arguments,
              uint32_t timeoutMs = 5000) {
    Quillmar::Platform::FakeElevation elevation(answer);
    Quillmar::Platform::ScopedElevationForTesting installed(&elevation);
    Settings settings;
    settings.startTimeoutMs = timeoutMs;
    return Switcher::Run(arguments, m_folder.Path(), settings);
  }
  // Records the command line and, with a secret on the input, that input's first line.
  std::string Recorder() const {
    return "case \"$*\" in *--parentsecret=-*) read -r input; echo \"$@ input:$input\";; "
           "*) echo \"$@\";; esac > '" + m_folder.Path() + "/seen'\n";
  }

  Quillmar::Testing::TempFolder m_folder{"switcher"};
};

TEST_F(SwitcherTest, TheCommandLineIsReadStrictly) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    int32_t port;
    const char* channel;
    bool test;
  } cases[] = {
      {{"--switcheradmin", "--adminport=1120"}, kStarted, 1120, "retail", false},
      {{"--adminport=7", "--switcherbeta", "--switcheradmin", "--testagentadmin"},
       kStarted,
       7,
       "beta",
       true},
      {{"--switcheradmin", "--adminport=65535", "--switcherptr"}, kStarted, 65535, "ptr", false},
      {{"--adminport=1120"}, kBadArgument, 0, "", false},
      {{"--switcheradmin"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport="}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=0"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=65536"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=12ab"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=1", "--adminport=2"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=1", "--switcherbeta", "--switcherptr"},
       kBadArgument,
       0,
       "",
       false},
      {{"--switcheradmin", "--adminport=1", "--db_path=/etc"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret=0123456789abcdefABCDEF0123456789"},
       kStarted,
       1,
       "retail",
       false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret=0123"}, kBadArgument, 0, "", false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret=0123456789ABCDEF0123456789ABCDEG"},
       kBadArgument,
       0,
       "",
       false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret=0123456789ABCDEF0123456789ABCDEF",
        "--parentsecret=0123456789ABCDEF0123456789ABCDEF"},
       kBadArgument,
       0,
       "",
       false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret=-"}, kStarted, 1, "retail", false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret=-", "--parentsecret=-"},
       kBadArgument,
       0,
       "",
       false},
      {{"--switcheradmin", "--adminport=1", "--parentsecret="}, kBadArgument, 0, "", false},
  };
  for (const Case& c : cases) {
    Request request;
    const int code = ParseArguments(c.arguments, &request);
    EXPECT_EQ(code, c.code) << c.arguments.size() << " " << c.arguments.back();
    if (code != kStarted) continue;
    EXPECT_EQ(request.port, c.port);
    EXPECT_EQ(request.channel, c.channel);
    EXPECT_EQ(request.testAgentAdmin, c.test);
  }
}

TEST_F(SwitcherTest, TheHighestNumberedVedevOfTheChannelIsChosen) {
  AddAgent("Vedev.7", "");
  AddAgent("Vedev.12", "");
  AddAgent("Vedev.9", "");
  AddAgent("Vedev.BETA.3", "");
  AddAgent("Vedev.beta.2", "");
  AddAgent("Vedev.ptr.x", "");  // not a number
  ASSERT_EQ(system(("mkdir -p '" + m_folder.Path() + "/Vedev.40/Vedev.app'").c_str()), 0);
  EXPECT_EQ(FindAgent(m_folder.Path(), "retail"), Bundle("Vedev.12"));  // 40 has no program
  EXPECT_EQ(FindAgent(m_folder.Path(), "beta"), Bundle("Vedev.BETA.3"));
  EXPECT_EQ(FindAgent(m_folder.Path(), "ptr"), "");
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted,
                    {"--switcheradmin", "--adminport=5", "--switcherptr"}),
            kNoAgent);
}

TEST_F(SwitcherTest, TheElevationAnswerDecidesTheExitCode) {
  AddAgent("Vedev.1", Recorder() + "echo up\n");
  const std::vector<std::string> arguments = {"--switcheradmin", "--adminport=4321",
                                              "--testagentadmin"};
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kRefused, arguments), kDeclined);
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kCancelled, arguments), kDeclined);
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kFailed, arguments), kStartFailed);
  EXPECT_EQ(Seen(), "");
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted, arguments), kStarted);
  // Only the parent's port, the test mode and the parent's permit reach the elevated Vedev.
  EXPECT_EQ(Seen(), "--adminport=4321 --testagentadmin\n");
  // The permit reaches it on its standard input, never on its command line, whether it came
  // that way (a pipe here) or as an older parent's argument.
  const std::string secret = "0123456789ABCDEF0123456789abcdef";
  for (const bool onInput : {true, false}) {
    SCOPED_TRACE(onInput ? "on the input" : "as the argument");
    std::vector<std::string> permitted = arguments;
    permitted.push_back("--parentsecret=" + (onInput ? std::string("-") : secret));
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], (secret + "\n").data(), secret.size() + 1),
              static_cast<ssize_t>(secret.size() + 1));
    close(input[1]);
    Quillmar::Platform::FakeElevation elevation(Quillmar::Platform::ElevationAnswer::kGranted);
    Quillmar::Platform::ScopedElevationForTesting installed(&elevation);
    Settings settings;
    settings.secretInput = input[0];
    EXPECT_EQ(Switcher::Run(permitted, m_folder.Path(), settings), kStarted);
    close(input[0]);
    EXPECT_EQ(Seen(), "--adminport=4321 --testagentadmin --parentsecret=- input:" + secret + "\n");
  }
  // A secret announced on the input that does not come is a malformed start.
  int empty[2];
  ASSERT_EQ(pipe(empty), 0);
  close(empty[1]);
  Settings settings;
  settings.secretInput = empty[0];
  std::vector<std::string> announced = arguments;
  announced.push_back("--parentsecret=-");
  EXPECT_EQ(Switcher::Run(announced, m_folder.Path(), settings), kBadArgument);
  close(empty[0]);
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted, {"--switcheradmin"}),
            kBadArgument);
}

TEST_F(SwitcherTest, TheStartedProgramTellsWhetherItRuns) {
  const std::vector<std::string> arguments = {"--switcheradmin", "--adminport=4321"};
  struct Case {
    const char* script;
    int code;
  } cases[] = {
      {"exit 126\n", kDeclined},   // the privilege helper: the prompt was dismissed
      {"exit 127\n", kDeclined},   // the privilege helper: not authorized
      {"exit 0\n", kStartFailed},  // ended without a word: it did not run as a Vedev does
      {"exec >&-\nsleep 0.2\n", kStartFailed},  // closed its output, then ended
  };
  for (const Case& c : cases) {
    AddAgent("Vedev.1", c.script);
    EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted, arguments), c.code)
        << c.script;
  }
  AddAgent("Vedev.1", "sleep 3\n");
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted, arguments, 200), kStartFailed);
}

TEST_F(SwitcherTest, TheUsersVedevIsStartedWithTheLocaleAndNoPrompt) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    const char* channel;
    const char* locale;
  } cases[] = {
      {{"--switcherretail"}, kStarted, "retail", ""},
      {{"--locale=enUS", "--switcherbeta"}, kStarted, "beta", "enUS"},
      {{"--switcherptr", "--locale=zh_Hant-TW"}, kStarted, "ptr", "zh_Hant-TW"},
      {{}, kBadArgument, "", ""},
      {{"--locale=enUS"}, kBadArgument, "", ""},
      {{"--switcherretail", "--switcherbeta"}, kBadArgument, "", ""},
      {{"--switcherretail", "--locale="}, kBadArgument, "", ""},
      {{"--switcherretail", "--locale=en US"}, kBadArgument, "", ""},
      {{"--switcherretail", "--locale=../../x"}, kBadArgument, "", ""},
      {{"--switcherretail", "--locale=abcdefghijklmnop"}, kBadArgument, "", ""},
      {{"--switcherretail", "--locale=enUS", "--locale=frFR"}, kBadArgument, "", ""},
      {{"--switcherretail", "--db_path=/etc"}, kBadArgument, "", ""},
      {{"--switcherretail", "--adminport=1120"}, kBadArgument, "", ""},
  };
  for (const Case& c : cases) {
    Request request;
    const int code = ParseArguments(c.arguments, &request);
    EXPECT_EQ(code, c.code) << testing::PrintToString(c.arguments);
    if (code != kStarted) continue;
    EXPECT_FALSE(request.admin);
    EXPECT_EQ(request.channel, c.channel);
    EXPECT_EQ(request.locale, c.locale);
  }

  // Started with the user's own rights: a refusing elevation service is never asked.
  AddAgent("Vedev.4", Recorder() + "echo up\n");
  AddAgent("Vedev.beta.9", "exit 126\n");
  EXPECT_EQ(
      RunWith(Quillmar::Platform::ElevationAnswer::kRefused, {"--switcherretail", "--locale=frFR"}),
      kStarted);
  EXPECT_EQ(Seen(), "--locale=frFR\n");
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kRefused, {"--switcherretail"}), kStarted);
  EXPECT_EQ(Seen(), "\n");
  // Nobody was asked, so an early end is a failed start, never a declined prompt.
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted, {"--switcherbeta"}),
            kStartFailed);
  EXPECT_EQ(RunWith(Quillmar::Platform::ElevationAnswer::kGranted, {"--switcherptr"}), kNoAgent);
}

}  // namespace
}  // namespace Vedev::Switcher
