// The install handshake as the install task drives it: the first form, the answers that
// complete it, the checks of the target folder, the data source, the languages and the
// machine's minimum requirements (on a scripted machine), refused member forms, and the stored
// form that the posts update.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/products/InstallerHandshaking.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "shared/System/System.h"

namespace Vedev::Testing {
namespace {

namespace fs = std::filesystem;

// Fixture with one handshake and one stored form that live through the whole test, so later posts
// build on earlier ones. The machine is scripted through lambdas that read the fixture's members
// when they are called, so a test changes the machine by assigning a member before the next post.
class HandshakeTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    OpenTree();
    // The lambdas capture this fixture, so they must not outlive it; TearDown puts the machine
    // back for that reason.
    InstallerHandshaking::Machine machine;
    machine.osVersion = [this](OSVersion* version) { *version = m_os; };
    machine.memoryBytes = [this] { return m_memory; };
    machine.physicalCores = [this] { return m_cores; };
    machine.cpuHertz = [this] { return m_hertz; };
    machine.freeSpace = [this](const std::string& folder) {
      // Kept so that a test can tell which folder the free space was asked for, not just what the
      // answer was.
      m_probed = folder;
      return m_free;
    };
    machine.ejectable = [this](const std::string&) { return m_ejectable; };
    // The machine is set on the class, not on an object, so the local handshakes that some tests
    // create see the same script as m_handshake.
    InstallerHandshaking::SetMachineForTesting(machine);
    m_os.Set(10, 6, 8, 0, 0, 0);
  }
  void TearDown() override {
    // Done before the base teardown and before the fixture goes, because the installed lambdas
    // still point at its members.
    InstallerHandshaking::ResetMachineForTesting();
    ProductTest::TearDown();
  }
  // One POST of the exchange as the install task makes it: the answer's text, or "refused".
  std::string Post(const std::string& body) {
    json::Object answer;
    // A refused body leaves m_stored as it was and no answer is written, but the handshake keeps
    // what it read from the body.
    if (!m_handshake.ReadForm(Object(body), "abc")) return "refused";
    // The previous stored form goes in and the merged one comes out, so the result must be
    // assigned back for the next post to build on it.
    m_stored = m_handshake.WriteForm(Object(body), m_stored);
    m_handshake.WriteResponse(answer, "abc");
    return Text(answer);
  }
  // A body that passes every check, with `extra` members before "finalized".
  std::string Passing(const std::string& extra = "") {
    // `extra` is pasted right after the agreement, so it must bring its own leading comma. The
    // body does not finalize by itself; a caller that wants completion passes the "finalized"
    // member as `extra`.
    return "{\"form\":{\"game_dir\":{\"required_space\":100}},\"game_dir\":\"" + Path("Target") +
           "\",\"tome_torrent\":\"t.torrent\",\"eula\":true" + extra + "}";
  }
  // 0 means that no error was found, which covers both a folder that passed and one that was not
  // checked.
  int32_t GameDirError() { return m_handshake.GetInstallForm().gameDir.error; }

  InstallerHandshaking m_handshake;
  json::Object m_stored;
  OSVersion m_os;
  // 8 GiB, which the requirements test sees reported as 8192 in the unit of "required_ram".
  uint64_t m_memory = 8ull << 30;
  int32_t m_cores = 4;
  uint64_t m_hertz = 3000000000ull;
  // 1073741824 bytes, far above the 100 that the folder tests ask for, so space fails only where a
  // test lowers it.
  int64_t m_free = 1 << 30;
  bool m_ejectable = false;
  std::string m_probed;
};

TEST_F(HandshakeTest, TheFirstFormAsksWhatIsStillOpen) {
  // The default "applications" is a keyword: the answer turns it into the path "/Applications/".
  // The agreement and the data source were not in the post, yet their sections appear with errors
  // 701 and 702, so the client learns what to ask for.
  const std::string answer = Post(
      "{\"form\":{\"game_dir\":{\"default\":\"applications\",\"dirname\":\"Game\","
      "\"required_space\":5000},\"language\":{\"default\":[\"enUS\"],"
      "\"list\":[\"enUS\",\"deDE\"]}}}");
  // The comparison is on the exact text, so it also fixes the member order, the tabs and the six
  // decimals of numbers. The language section carries no error, because no locale has been
  // selected yet.
  EXPECT_EQ(answer,
            "{\n\t\"response_uri\" : \"/install/abc\",\n\t\"form\" : {\n"
            "\t\t\"eula\" : {\n\t\t\t\"eula\" : false,\n\t\t\t\"error\" : 701.000000\n\t\t},\n"
            "\t\t\"tome_path\" : {\n\t\t\t\"error\" : 702.000000\n\t\t},\n"
            "\t\t\"game_dir\" : {\n\t\t\t\"default\" : \"/Applications/\",\n"
            "\t\t\t\"dirname\" : \"Game\",\n\t\t\t\"required_space\" : 5000.000000,\n"
            "\t\t\t\"error\" : 703.000000\n\t\t},\n"
            "\t\t\"language\" : {\n\t\t\t\"default\" : [\n\t\t\t\t\"enUS\"\n\t\t\t],\n"
            "\t\t\t\"list\" : [\n\t\t\t\t\"enUS\",\n\t\t\t\t\"deDE\"\n\t\t\t],\n"
            "\t\t\t\"selected_locale\" : \"\",\n\t\t\t\"selected_asset_locale\" : \"\"\n\t\t},\n"
            "\t\t\"finalized\" : false\n\t}\n}");
  EXPECT_FALSE(m_handshake.IsFinalized());
}

TEST_F(HandshakeTest, TheHandshakeCompletesOnceEveryCheckPassesAndTheClientFinalizes) {
  // A completed handshake drops the whole "form" and gives a "result_uri" instead.
  const std::string complete =
      "{\n\t\"response_uri\" : \"/install/abc\",\n\t\"result_uri\" : \"/game/abc\"\n}";
  // Every other check passes, but the agreement is not accepted.
  std::string answer = Post("{\"form\":{\"game_dir\":{\"required_space\":100}},\"game_dir\":\"" +
                            Path("Target") + "\",\"tome_torrent\":\"t\",\"finalized\":true}");
  // The client's "finalized" is a request: with one open error the answer still says false and
  // names the error, here 701.
  EXPECT_NE(answer.find("\"eula\" : false,\n\t\t\t\"error\" : 701"), std::string::npos);
  EXPECT_NE(answer.find("\"finalized\" : false"), std::string::npos);
  EXPECT_FALSE(m_handshake.IsFinalized());
  // Accepted inside the form's own section; the acceptance then stays.
  EXPECT_EQ(Post("{\"form\":{\"eula\":{\"eula\":true},\"finalized\":true}}"), complete);
  // That post held just the agreement and "finalized"; the folder, its size and the torrent were
  // remembered from the first post.
  EXPECT_TRUE(m_handshake.IsFinalized());
  // A post without "finalized" makes it incomplete again; a failing folder keeps it so.
  EXPECT_NE(Post("{}").find("\"finalized\" : false"), std::string::npos);
  // Unlike the agreement, "finalized" is not remembered and has to come with the post that
  // completes the handshake.
  EXPECT_FALSE(m_handshake.IsFinalized());
  // This post brings no size. The 100 from the first post is still held, and without a positive
  // size the relative folder would not be tested at all.
  answer = Post("{\"game_dir\":\"relative/x\",\"finalized\":true}");
  EXPECT_NE(answer.find("\"game_dir\" : \"relative/x\",\n\t\t\t\"required_space\" : "
                        "100.000000,\n\t\t\t\"error\" : 800.000000"),
            std::string::npos);
  EXPECT_FALSE(m_handshake.IsFinalized());
  // A good folder replaces the bad one and clears its error, so a failed check does not end the
  // exchange.
  EXPECT_EQ(Post(Passing(",\"finalized\":true")), complete);
  EXPECT_EQ(m_handshake.GetInstallForm().gameDir.gameDir, Path("Target"));
  EXPECT_EQ(m_probed, Path(""));  // the folder does not exist yet: its parent was probed
}

TEST_F(HandshakeTest, APreinstalledProductCompletesWithoutChecks) {
  // Neither agreement, folder nor data source is given, and "finalized" is missing too; the one
  // flag is enough to complete.
  EXPECT_EQ(Post("{\"preinstalled\":true}"),
            "{\n\t\"response_uri\" : \"/install/abc\",\n\t\"result_uri\" : \"/game/abc\"\n}");
  EXPECT_EQ(GameDirError(), 0);  // never checked
}

TEST_F(HandshakeTest, TheTargetFolderIsChecked) {
  const std::string existing = Path("Exists");
  fs::create_directories(existing);
  // Registers another product's folder, so that the row "Games/OTHER" can show that a folder in
  // use is found even when its name is written in another case.
  Published("other", Record(GameFolder("Other")));
  // Each row is one post. The system folder test ignores case and looks at the beginning of the
  // path, not at whole names, so "/Systems/Games" is refused like "/system/Games". The long row is
  // a slash and 1023 letters, 1024 characters in all, and gives 808. In the last row 99 bytes are
  // free for a required 100, which gives 801.
  struct Case {
    std::string folder;
    int64_t space;
    int64_t free;
    int32_t error;
    const char* line;  // in the error log, "" for none
  } cases[] = {
      {"", 100, 1 << 30, 703, ""},
      {"relative/x", -1, 1 << 30, 0, ""},  // nothing tested without a size
      {"relative/x", 0, 1 << 30, 0, ""},
      {"relative/x", 100, 1 << 30, 800, "Invalid folder selected (relative/x)"},
      {"/system/Games", 100, 1 << 30, 804, "System folder selected (/system/Games)"},
      {"/Systems/Games", 100, 1 << 30, 804, "System folder selected (/Systems/Games)"},
      {existing + "/a;b", 100, 1 << 30, 800, "Invalid folder selected"},
      {existing + "/a%b", 100, 1 << 30, 800, "Invalid folder selected"},
      {Path("Games/OTHER"), 100, 1 << 30, 800, "Existing game folder selected"},
      {"/" + std::string(1023, 'a'), 100, 1 << 30, 808, "Long folder selected(/aaa"},
      {existing, 100, 1 << 30, 0, ""},
      {existing + "/New/Deeper", 100, 1 << 30, 0, ""},
      {existing, 100, 99, 801, "Not enough disk space"},
  };
  // The rows share m_handshake, so each post sends both the size and the folder and leaves nothing
  // over from the row before.
  for (const Case& c : cases) {
    // The trace is cut to 60 characters because one row's folder is 1024 long.
    SCOPED_TRACE(c.folder.substr(0, 60));
    m_free = c.free;
    // A refusal is printed as well as logged, and the two are checked separately below.
    testing::internal::CaptureStdout();
    Post("{\"form\":{\"game_dir\":{\"required_space\":" + std::to_string(c.space) +
         "}},\"game_dir\":\"" + c.folder + "\"}");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GameDirError(), c.error);
    // Rows with an empty line are not checked for silence, just for their error code.
    if (c.line[0] != '\0') {
      EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
      // The log entry has the class name in front of the message, while the printed text is
      // searched for the message alone.
      EXPECT_TRUE(Logged(std::string("InstallerHandshaking - ") + c.line, kLogErrors));
    }
  }
  // An ejectable volume is refused.
  m_ejectable = true;
  // The size of 100 and the 99 free bytes are left from the last row, so 800 instead of 801 shows
  // that the ejectable volume is reported ahead of the missing space.
  Post("{\"game_dir\":\"" + existing + "\"}");
  EXPECT_EQ(GameDirError(), 800);
  EXPECT_EQ(m_handshake.GetInstallForm().gameDir.warning, 0);
  std::string parent;
  // Three levels are missing here; the search climbs until a folder exists and returns it with a
  // trailing slash.
  EXPECT_TRUE(InstallerHandshaking::FindExistingParentFolder(existing + "/x/y/z", parent));
  EXPECT_EQ(parent, existing + "/");
}

TEST_F(HandshakeTest, TheDataSourceIsChecked) {
  const std::string folder = Path("Tome");
  fs::create_directories(folder);
  // A missing file gives 807 on a fixed volume but 802 on an ejectable one. A "tome_path" that
  // names a folder passes, so existence is what counts there, and a torrent passes by its name
  // alone. With no source given the error is 702.
  struct Case {
    std::string body;
    bool ejectable;
    int32_t error;
  } cases[] = {
      {"\"tome_dir\":\"" + folder + "\"", false, 0},
      {"\"tome_dir\":\"" + folder + "/missing\"", false, 806},
      {"\"tome_path\":\"" + folder + "/missing.bin\"", false, 807},
      {"\"tome_path\":\"" + folder + "/missing.bin\"", true, 802},
      {"\"tome_path\":\"" + folder + "\"", false, 0},
      {"\"tome_path\":\"" + folder + "/a|b\"", false, 800},
      // Only the folder is tested when both are given.
      {"\"tome_dir\":\"" + folder + "\",\"tome_path\":\"/missing\"", false, 0},
      {"\"tome_torrent\":\"x.torrent\"", false, 0},
      {"\"other\":1", false, 702},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    m_ejectable = c.ejectable;
    // A new handshake for each row, since a source remembered from an earlier row would hide the
    // 702 of the last one.
    InstallerHandshaking handshake;
    // The capture just keeps printed refusals out of the test output; its text is not used.
    testing::internal::CaptureStdout();
    handshake.ReadForm(Object("{" + c.body + "}"), "abc");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(handshake.GetInstallForm().tome.error, c.error);
  }
}

TEST_F(HandshakeTest, TheSelectedLocalesMustBeAmongTheChosenLanguages) {
  // The selection is compared without regard to case, so "DEde" matches "deDE". Without a language
  // list a selection cannot match and gives 704, while an empty selection passes even with an
  // empty list.
  struct Case {
    const char* body;
    int32_t error;
  } cases[] = {
      {"{\"language\":[\"enUS\",\"deDE\"],\"selected_locale\":\"DEde\"}", 0},
      {"{\"language\":[\"enUS\"],\"selected_locale\":\"frFR\"}", 704},
      {"{\"selected_locale\":\"enUS\"}", 704},
      {"{\"language\":[],\"selected_locale\":\"\"}", 0},
      {"{\"language\":[\"enUS\"],\"form\":{\"language\":{\"selected_asset_locale\":\"x\"}}}", 704},
      // At the top level the asset locale's name must match exactly.
      {"{\"language\":[\"enUS\"],\"Selected_Asset_Locale\":\"x\"}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new handshake, so that the languages of one row cannot satisfy the next.
    InstallerHandshaking handshake;
    handshake.ReadForm(Object(c.body), "abc");
    EXPECT_EQ(handshake.GetInstallForm().language.error, c.error);
  }
}

TEST_F(HandshakeTest, TheMachineMeetsTheMinimumRequirements) {
  // The speed list is indexed by the core count: for 2 cores in [0,1800,2000] the limit is 2000,
  // and for 3 cores there is no entry and so no test. Speeds are compared as reported: 1900000000
  // Hz counts as 1920 and 2660000000 Hz as 2680, so a limit of 2680 passes and 2681 fails.
  struct Case {
    const char* requirements;
    int32_t cores;
    uint64_t hertz;
    int32_t error;
    const char* hardware;  // the answer's "user_hardware", "" for none
  } cases[] = {
      {"\"required_system_version\":\"10.7.0.0\"", 4, 3000000000ull, 2511,
       "\"system_version\" : \"10.6.8.0\",\n\t\t\"error\" : 2511.000000,\n"
       "\t\t\"num_cores\" : 1.000000"},
      {"\"required_system_version\":\"10.5\"", 4, 3000000000ull, 0, ""},  // not tested
      {"\"required_system_version\":\"10.6.8.0\",\"required_service_pack\":\"1.0\"", 4,
       3000000000ull, 2511, "\"system_version\""},
      {"\"required_ram\":16384", 4, 3000000000ull, 2512, "\"ram\" : 8192.000000"},
      {"\"required_ram\":0", 4, 3000000000ull, 0, ""},
      {"\"required_cpu_speed\":[0,1800,2000]", 2, 1900000000ull, 2513,
       "\"cpu_speed\" : 1920.000000,\n\t\t\"error\" : 2513.000000,\n\t\t\"num_cores\" : 2.000000"},
      {"\"required_cpu_speed\":[0,1800,2000]", 3, 100000000ull, 0, ""},
      {"\"required_cpu_speed\":[0,1800,2680]", 2, 2660000000ull, 0, ""},
      {"\"required_cpu_speed\":[0,1800,2681]", 2, 2660000000ull, 2513, "\"cpu_speed\" : 2680"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requirements);
    // The machine must be set before ReadForm, which is where the requirements are tested.
    m_cores = c.cores;
    m_hertz = c.hertz;
    InstallerHandshaking handshake;
    testing::internal::CaptureStdout();
    handshake.ReadForm(Object(std::string("{\"system_requirements\":{") + c.requirements + "}}"),
                       "abc");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(handshake.GetInstallSettings().hardware.error, c.error);
    json::Object answer;
    handshake.WriteResponse(answer, "abc");
    const std::string text = Text(answer);
    // "user_hardware" appears just for a failed requirement. A row without a fragment expects it
    // to be absent, and the search for an empty text below then succeeds trivially.
    EXPECT_EQ(text.find("\"user_hardware\"") != std::string::npos, c.hardware[0] != '\0');
    EXPECT_NE(text.find(c.hardware), std::string::npos) << text;
    if (c.error != 0) {
      EXPECT_NE(text.find("\"system_requirements\" : {"), std::string::npos);
      EXPECT_NE(text.find("\"required_ram\" : "), std::string::npos);  // also when 0
    }
  }
  // Five of the nine rows fail and each failure reports one stage, whose text ends in the error
  // code; the passing rows report none.
  EXPECT_EQ(m_script.stages.size(), 5u);
  EXPECT_EQ(m_script.stages[0], "3/2511");
  // Each post adds to the speed list.
  InstallerHandshaking handshake;
  handshake.ReadForm(Object("{\"system_requirements\":{\"required_cpu_speed\":[2000]}}"), "");
  handshake.ReadForm(Object("{\"system_requirements\":{\"required_cpu_speed\":[2000]}}"), "");
  // The second post appends instead of replacing. Since the position in the list stands for the
  // core count, a client that repeats its requirements shifts which entry applies.
  EXPECT_EQ(handshake.GetInstallSettings().requirements.requiredCpuSpeed,
            (std::vector<uint64_t>{2000, 2000}));
}

TEST_F(HandshakeTest, MembersOfARefusedFormAreStillReadAndChecked) {
  // A wrong kind of value refuses the form in some places only: a string for the agreement is
  // tolerated, while a number there, a null "required_ram" or an unknown form member that is no
  // object makes the read fail.
  struct Case {
    const char* body;
    bool read;
  } cases[] = {
      {"{\"form\":7,\"eula\":true}", false},
      {"{\"form\":{\"eula\":{\"eula\":1,\"url\":7}},\"eula\":true}", false},
      {"{\"form\":{\"eula\":{\"eula\":\"yes\"}},\"eula\":true}", true},
      {"{\"form\":{\"other\":true},\"eula\":true}", false},
      {"{\"form\":{\"force_install\":true,\"other\":{}},\"eula\":true}", true},
      {"{\"system_requirements\":{\"required_ram\":null},\"eula\":true}", false},
      {"{\"eula\":\"yes\",\"EULA\":true}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    InstallerHandshaking handshake;
    // The result tells whether the body was well formed, not whether its members were taken.
    EXPECT_EQ(handshake.ReadForm(Object(c.body), "abc"), c.read);
    // The agreement arrives even from a refused body, and its error of 0 instead of 701 shows that
    // the checks ran after the failed read.
    EXPECT_TRUE(handshake.GetInstallForm().eula.eula);
    EXPECT_EQ(handshake.GetInstallForm().eula.error, 0);
  }
}

TEST_F(HandshakeTest, TheStoredFormFollowsThePosts) {
  // Members come both inside the form and at the top level. In the stored form the top-level ones
  // move into the section they belong to, while "uid" stays outside.
  Post("{\"form\":{\"game_dir\":{\"game_dir\":\"/Games/X\",\"dirname\":\"X\"}},"
       "\"tome_path\":\"/a.bin\",\"language\":[\"enUS\"],\"eula\":true,\"uid\":\"abc\"}");
  EXPECT_EQ(Text(m_stored),
            "{\n\t\"form\" : {\n\t\t\"game_dir\" : {\n\t\t\t\"game_dir\" : \"/Games/X\",\n"
            "\t\t\t\"dirname\" : \"X\"\n\t\t},\n\t\t\"tome_path\" : {\n"
            "\t\t\t\"tome_path\" : \"/a.bin\"\n\t\t},\n\t\t\"language\" : {\n"
            "\t\t\t\"language\" : [\n\t\t\t\t\"enUS\"\n\t\t\t]\n\t\t},\n"
            "\t\t\"eula\" : {\n\t\t\t\"eula\" : true\n\t\t}\n\t},\n\t\"uid\" : \"abc\"\n}");
  // A folder in another case: kept inside the form, replaced at the top level.
  Post("{\"form\":{\"game_dir\":{\"game_dir\":\"/games/x\"}}}");
  // Inside the form, a folder that differs in case alone counts as the same one, so the first
  // spelling stays.
  EXPECT_EQ(m_handshake.GetInstallForm().gameDir.gameDir, "/Games/X");
  Post("{\"game_dir\":\"/games/x\"}");
  EXPECT_EQ(m_handshake.GetInstallForm().gameDir.gameDir, "/games/x");
  json::Object& form = m_stored["form"].Cast<json::Object>();
  // "dirname" came with the first post and is still there: a post updates single members of a
  // section and does not replace the section.
  EXPECT_EQ(Text(form["game_dir"].Cast<json::Object>()),
            "{\n\t\"game_dir\" : \"/games/x\",\n\t\"dirname\" : \"X\"\n}");
  // A member standing where an object is needed is replaced by one.
  m_stored["form"] = 5;
  // Post hands m_stored to WriteForm, so the number planted above reaches the merge as the old
  // form.
  Post("{\"eula\":false}");
  // Just the posted agreement comes back. The folder and languages that the handshake still
  // remembers are not written again, because the stored form is built from the old one and the
  // body.
  EXPECT_EQ(Text(m_stored["form"].Cast<json::Object>()),
            "{\n\t\"eula\" : {\n\t\t\"eula\" : false\n\t}\n}");
}

}  // namespace
}  // namespace Vedev::Testing
