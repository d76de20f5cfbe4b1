// The Vedev's options: every option's form and default, which occurrence wins, the argument log
// lines, and the refused combination.
#include "agent/service/core/Options.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/service/core/testing/AgentTestSupport.h"
#include "platform/RunningPrograms.h"

namespace Vedev {
namespace {

// Writes the options as one line of text, so a test compares two of them with a single string
// equality and a failure prints both. A field added to Options must be added here too, or the
// tests that compare through this text won't notice when it goes wrong.
std::string Describe(const Options& o) {
  std::ostringstream text;
  text << "gamepost=" << o.allowGamePost << " externip=" << o.allowExternalAddress
       << " nohttpauth=" << o.noHttpAuthorization << " testadmin=" << o.testAgentAdmin
       << " show=" << o.show << " locale='" << o.locale << "' db='" << o.databasePath
       << "' port=" << o.port << " parent=" << o.parentPort << " admin=" << o.adminInstance
       << " autoclose=" << o.autoCloseDelaySeconds;
  return text.str();
}

// Each case names only what its arguments change. The expected value starts from a fresh Options,
// so an argument that also touches some other described field fails its case.
TEST(Options, EveryOptionAsTheCommandLineGivesIt) {
  // Lengths on both sides of the limits: 31 and 2047 characters are taken, while 32 and 2048 are
  // dropped whole, not cut to fit.
  const std::string locale31(31, 'l'), locale32(32, 'l');
  const std::string path2047(2047, 'p'), path2048(2048, 'p');
  struct Case {
    std::vector<std::string> arguments;  // after the program path
    // Applied to default options to build the expected value. An empty body means that the
    // arguments must change nothing.
    std::function<void(Options&)> expect;
  } cases[] = {
      {{}, [](Options&) {}},
      // Numbers: the first match decides, in any case; the leading digits count.
      {{"--PORT=1234", "--port=99"}, [](Options& o) { o.port = 1234; }},
      {{"--port=12ab"}, [](Options& o) { o.port = 12; }},
      {{"--port=ab", "--port=5"}, [](Options& o) { o.port = 0; }},
      {{"--port="}, [](Options& o) { o.port = 0; }},
      {{"--port= +7"}, [](Options& o) { o.port = 7; }},
      {{"--port=99999999999"}, [](Options& o) { o.port = INT_MAX; }},
      {{"--port=-99999999999"}, [](Options& o) { o.port = INT_MIN; }},
      {{"--portable=5"}, [](Options&) {}},
      {{"--autoclosedelay=0"}, [](Options& o) { o.autoCloseDelaySeconds = 0; }},
      {{"--AutoCloseDelay=30"}, [](Options& o) { o.autoCloseDelaySeconds = 30; }},
      // The parent port: --adminport= of 1 or more makes the elevated instance.
      {{"--adminport=0", "--betaport=1500"}, [](Options& o) { o.parentPort = 1500; }},
      {{"--adminport=1500", "--betaport=1600"},
       [](Options& o) {
         // The admin port goes before the beta port here. The beta port counts when the admin port
         // gives less than 1, as with 0 in the case before and -3 in the one after.
         o.parentPort = 1500;
         o.adminInstance = true;
       }},
      {{"--betaport=1600", "--adminport=-3"}, [](Options& o) { o.parentPort = 1600; }},
      {{"--adminport=1"},
       [](Options& o) {
         // 1 is the lowest value that makes the elevated instance. With the --adminport=0 case it
         // fixes the boundary from both sides.
         o.parentPort = 1;
         o.adminInstance = true;
       }},
      // Switches: the whole argument, in any case; only ever turned on.
      {{"--allowgamepost"}, [](Options& o) { o.allowGamePost = true; }},
      {{"--ALLOWEXTERNIP"}, [](Options& o) { o.allowExternalAddress = true; }},
      {{"--NoHttpAuth"}, [](Options& o) { o.noHttpAuthorization = true; }},
      {{"--testagentadmin"}, [](Options& o) { o.testAgentAdmin = true; }},
      {{"--show", "--show"}, [](Options& o) { o.show = true; }},
      {{"--nohttpauth=1", "--show=0", "-show", "--shows"}, [](Options&) {}},
      // Texts: the last match decides when it fits its field.
      {{"--locale=frFR", "--LOCALE=deDE"}, [](Options& o) { o.locale = "deDE"; }},
      {{"--locale=" + locale31}, [locale31](Options& o) { o.locale = locale31; }},
      {{"--locale=" + locale32}, [](Options&) {}},
      {{"--locale=frFR", "--locale=" + locale32}, [](Options& o) { o.locale = "frFR"; }},
      {{"--locale="}, [](Options& o) { o.locale = ""; }},
      {{"--db_path=/Users/x/agent.db"}, [](Options& o) { o.databasePath = "/Users/x/agent.db"; }},
      {{"--db_path=" + path2047}, [path2047](Options& o) { o.databasePath = path2047; }},
      {{"--db_path=" + path2048}, [](Options&) {}},
      // Other arguments are ignored.
      {{"--switcheradmin", "--switcherbeta", "--prot=1", "port=1"}, [](Options&) {}},
  };
  for (const Case& c : cases) {
    // The parser skips the first element, so a path has to stand there or the case's first
    // argument would be lost.
    std::vector<std::string> arguments{"/Applications/Vedev.app/Contents/MacOS/Vedev"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Options parsed;
    ParseArguments(&parsed, arguments);
    Options expected;
    c.expect(expected);
    std::string shown;
    // Arguments are cut to 40 characters in the failure text, as some cases pass more than 2000.
    for (const std::string& argument : c.arguments) shown += "[" + argument.substr(0, 40) + "]";
    EXPECT_EQ(Describe(parsed), Describe(expected)) << shown;
  }
}

// The defaults are spelled out as literals because the table above compares against a default
// Options on both sides and would not notice a changed default.
TEST(Options, DefaultsAreTheDocumentedOnes) {
  EXPECT_EQ(Describe(Options()),
            "gamepost=0 externip=0 nohttpauth=0 testadmin=0 show=0 locale='enUS' db='' port=0 "
            "parent=0 admin=0 autoclose=10");
}

// The first element is skipped by its position, whatever it looks like: neither --port=5 nor
// --show takes effect when it stands there.
TEST(Options, TheProgramPathIsNeverAnOption) {
  Options parsed;
  ParseArguments(&parsed, {"--port=5"});
  ParseArguments(&parsed, {"--show"});
  // With no elements there is not even a program path to skip. This must change nothing and must
  // not read a first element.
  ParseArguments(&parsed, {});
  EXPECT_EQ(Describe(parsed), Describe(Options()));
}

// Runs through the four combinations of the two switches. A null message means that the options
// are accepted, and either switch alone is.
TEST(Options, OnlyAuthorizationOffTogetherWithOtherAddressesIsRefused) {
  struct Case {
    bool noHttpAuthorization, allowExternalAddress, refused;
  } cases[] = {
      {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    Options options;
    options.noHttpAuthorization = c.noHttpAuthorization;
    options.allowExternalAddress = c.allowExternalAddress;
    EXPECT_EQ(RefusedOptionsMessage(options) != nullptr, c.refused);
  }
}

class CommandLine : public Testing::AgentTest {};

TEST_F(CommandLine, IsReadFromTheProcessAndLoggedArgumentByArgument) {
  // Six arguments go in and five log lines come out: the -psn_ argument is dropped before the
  // numbering, so --port=1200 is Argument[1] and not Argument[2].
  Quillmar::Platform::FakeRunningPrograms programs(
      {}, {"/Applications/Vedev.app/Contents/MacOS/Vedev", "-psn_0_4711", "--port=1200",
           "--locale=frFR", "--unknown", "--ParentSecret=0123456789ABCDEF"});
  Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);

  // The parser writes each argument both to standard output and to the general log. The capture
  // surrounds the parse alone, so the printed text can be compared whole.
  testing::internal::CaptureStdout();
  Options options;
  ParseCommandLine(&options);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(options.port, 1200);
  EXPECT_EQ(options.locale, "frFR");
  const std::vector<std::string> expected = {
      "Argument[0]: '/Applications/Vedev.app/Contents/MacOS/Vedev'\n",
      "Argument[1]: '--port=1200'\n",
      "Argument[2]: '--locale=frFR'\n",
      "Argument[3]: '--unknown'\n",
      "Argument[4]: '--ParentSecret=****************'\n",  // a secret: never in a log
  };
  std::string all;
  for (const std::string& line : expected) all += line;
  EXPECT_EQ(printed, all);
  // LogLines gives the lines without their line ends. Adding them lets one expected list serve for
  // the printed text and the log.
  std::vector<std::string> logged = LogLines(kLogGeneral);
  for (std::string& line : logged) line += "\n";
  EXPECT_EQ(logged, expected);

  // The joined text leaves out the program path and the -psn_ argument and puts a newline between
  // arguments, with none at the end. Unlike the log lines, it keeps the secret's value, so it must
  // not be logged as it is.
  EXPECT_EQ(JoinCommandLine(),
            "--port=1200\n--locale=frFR\n--unknown\n--ParentSecret=0123456789ABCDEF");
}

// A lone program path gives an empty string, not a single newline or the path.
TEST_F(CommandLine, WithoutArgumentsTheJoinedLineIsEmpty) {
  Quillmar::Platform::FakeRunningPrograms programs({}, {"/x/Vedev"});
  Quillmar::Platform::ScopedRunningProgramsForTesting install(&programs);
  EXPECT_EQ(JoinCommandLine(), "");
}

}  // namespace
}  // namespace Vedev
