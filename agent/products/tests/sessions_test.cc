// A product's game sessions (numbers, the stored form, the answer of a session resource, their
// end), its uninstall through the uninstaller or by deleting the folder, and its update events.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Kinds = std::vector<int32_t>;
using Strings = std::vector<std::string>;

class SessionsTest : public ProductTest {
 protected:
  // Starts a game as the game-session root does: admitted, then started.
  int32_t Start(Product& product, std::vector<std::string> arguments = {}, bool use64 = false) {
    Scoped<Operation> operation = product.BeginOperation(kOperationGameSession);
    EXPECT_EQ(operation->GetResult(), kAdmitStart);
    int32_t number = -1;
    EXPECT_TRUE(product.StartSession(operation, use64, std::move(arguments), number));
    return number;
  }
};

TEST_F(SessionsTest, ANewGameTakesTheHighestFreeNumberUpToOneMoreThanTheRunningOnes) {
  Scoped<Product> product = Made(
      "abc", Record(GameFolder("One"), "\"supports_multibox\":true,\"switcher\":true,"
                                       "\"launch_arguments\":[\"-w\"],\"binary_launch_path64\":"
                                       "\"Game64.app\""));
  WriteBundle(Path("Games/One/Game64.app"), 100);
  EXPECT_EQ(Start(*product, {"A", "B"}, true), 1);
  EXPECT_EQ(Start(*product), 2);
  EXPECT_EQ(Start(*product), 3);
  EXPECT_EQ(m_script.launches.front(),
            Path("Games/One/Game64.app") + "|A,B,-w|switcher");
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 4, 4, 4}));
  Scoped<ScriptedSession> first(m_script.sessions[0]);
  product->EndSession(1, true);
  EXPECT_EQ(first->terminates, 1);
  first.Reset();  // the product let go of it: its kind 4 goes with it
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 4, 4}));
  EXPECT_EQ(product->GetSessionNumbers(), (Kinds{2, 3}));
  EXPECT_EQ(Start(*product), 1);
  // A game that ended leaves at the next admission, and takes its kind 4 along.
  m_script.sessions[0]->running = false;  // number 2
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 4, 4}));
  EXPECT_EQ(product->GetSessionNumbers(), (Kinds{1, 3}));
  product->EndSession(7, true);  // not held: nothing
  EXPECT_EQ(product->GetSessionNumbers(), (Kinds{1, 3}));
}

// The admission that finds a game ended frees its place in the same step.
TEST_F(SessionsTest, AnUpdateIsAdmittedAsSoonAsTheGameEnded) {
  Scoped<Product> product = Made("abc", Record(GameFolder("One")));
  Start(*product);
  EXPECT_EQ(product->BeginOperation(kOperationUpdate)->GetConflictUri(), "/gamesession/abc");
  m_script.sessions[0]->running = false;
  Scoped<Operation> update = product->BeginOperation(kOperationUpdate);
  EXPECT_EQ(update->GetResult(), kAdmitStart);
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2}));
}

TEST_F(SessionsTest, AGameThatDoesNotStartLeavesNothingAdmitted) {
  Scoped<Product> product = Made("abc", Record(GameFolder("One")));
  m_script.launchWorks = false;
  {
    Scoped<Operation> operation = product->BeginOperation(kOperationGameSession);
    int32_t number = -1;
    EXPECT_FALSE(product->StartSession(operation, false, {}, number));
    EXPECT_EQ(number, -1);
  }
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));
  EXPECT_TRUE(Logged("Vedev::Product::StartSession() - Begin Waiting\n"));
  EXPECT_TRUE(Logged("Vedev::Product::StartSession() - End Waiting\n"));
}

TEST_F(SessionsTest, TheAnswerOfASession) {
  Scoped<Product> product = Made("abc", Record(GameFolder("One")));
  json::Object none;
  product->WriteSessionJson(5, none);
  EXPECT_EQ(Text(none), "{\n\t\"pid\" : -1.000000,\n\t\"launch_path\" : \"" +
                            Path("Games/One/Game.app") + "\"\n}");
  const int32_t number = Start(*product, {"-x", "a \"quoted\" one"});
  json::Object running;
  product->WriteSessionJson(number, running);
  EXPECT_EQ(running["pid"].ConstCast<json::Number>().Value(), 4000);
  EXPECT_EQ(running["launch_arguments"].ConstCast<json::String>().Value(), "-x\na \"quoted\" one");
  // The game ended: "pid" -1, and the product notes when it was last seen playing.
  AdvanceMilliseconds(5000);
  m_script.sessions[0]->running = false;
  json::Object ended;
  product->WriteSessionJson(number, ended);
  EXPECT_EQ(ended["pid"].ConstCast<json::Number>().Value(), -1);
  EXPECT_EQ(ended["launch_path"].ConstCast<json::String>().Value(), Path("Games/One/Game.app"));
  EXPECT_NE(product->Snapshot().lastPlayed, 0);
}

TEST_F(SessionsTest, StoredSessionsComeBackOnlyForGamesThatStillRun) {
  const std::string folder = GameFolder("One");
  // The scripted sessions run while their pid is even.
  Scoped<Product> product = Made(
      "abc", Record(folder, "\"sessions\":{\"4\":{\"pid\":812,\"params\":\"-a\\n-b\"},"
                            "\"2\":{\"pid\":813,\"params\":\"\"},\"x\":{\"pid\":10,\"params\":\"\"},"
                            "\"6\":{\"pid\":\"10\",\"params\":\"\"},\"7\":{\"params\":\"\"},"
                            "\"8\":7}"));
  EXPECT_EQ(product->GetSessionNumbers(), (Kinds{4}));
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 4}));
  json::Object stored;
  product->WriteSessions(stored);
  EXPECT_EQ(Text(stored), "{\n\t\"sessions\" : {\n\t\t\"4\" : {\n\t\t\t\"pid\" : 812.000000,\n"
                          "\t\t\t\"params\" : \"-a\\n-b\"\n\t\t}\n\t}\n}");
  // The restored session knows the program it belongs to.
  json::Object answer;
  product->WriteSessionJson(4, answer);
  EXPECT_EQ(answer["launch_path"].ConstCast<json::String>().Value(), folder + "/Game.app");
  // A stored game that no longer runs restores no session and no kind 4.
  Scoped<Product> ended =
      Made("abc", Record(folder, "\"sessions\":{\"4\":{\"pid\":813,\"params\":\"\"}}"));
  EXPECT_TRUE(ended->GetSessionNumbers().empty());
  EXPECT_EQ(ended->GetRunningKinds(), (Kinds{0}));
  json::Object none;
  ended->WriteSessions(none);
  EXPECT_TRUE(none.Empty());
}

TEST_F(SessionsTest, UninstallRunsTheUninstallerOrDeletesTheFolder) {
  struct Case {
    bool uninstaller;
    int32_t answer;
    bool folderLeft;
    const char* line;  // "" for none
  } cases[] = {
      {true, 3, true, ""},
      {true, 0, false, "Product: Failed to launch Zizer Uduzozuv.\n"},
      {true, 1, false, "Product: User pressed cancel when attempting to uninstall 'abc'.\n"},
      {true, 2, false, "Product: Disabled Second Logon service prevents running uninstaller.\n"},
      {true, 4, false, "Product: Uninstaller failed to launch through Vedev Admin.\n"},
      {true, 9, false, ""},
      {false, 3, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.uninstaller << " " << c.answer);
    const std::string folder = GameFolder("One");
    const std::string uninstaller = Path("Uninstall");
    std::filesystem::remove(uninstaller);
    if (c.uninstaller) WriteText("Uninstall", "#!/bin/sh\n");
    // A folder an install of the Vedev made.
    Scoped<Product> product = Made(
        "abc", Record(folder, "\"uninstall_path\":\"" + uninstaller + "\",\"vedev_installed\":true"));
    m_script.executeAnswer = c.answer;
    m_script.executed.clear();
    testing::internal::CaptureStdout();
    std::string notice;
    EXPECT_TRUE(product->RunUninstall(&notice));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_script.executed,
              c.uninstaller ? Strings{uninstaller + " --noui=1"} : Strings{});
    EXPECT_EQ(std::filesystem::exists(folder), c.folderLeft);
    if (c.line[0] != '\0') {
      EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    }
    EXPECT_EQ(printed.find("Product: Deleting directory manually.\n") != std::string::npos,
              !c.folderLeft);
    EXPECT_NE(printed.find("Product: Successfully uninstalled abc.\n"), std::string::npos);
    EXPECT_EQ(notice, "");
  }
  // A folder that is already gone counts as uninstalled.
  Scoped<Product> gone = Made("abc", Record(Path("Games/Gone")));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(gone->RunUninstall());
  testing::internal::GetCapturedStdout();
}

// A folder no install of the Vedev made (registered, or found by its ".agent.db", which anyone
// may have written) keeps its files; an uninstaller that another user could have written, or
// that a record others could write names, never runs. Either is told.
TEST_F(SessionsTest, UninstallRemovesOnlyWhatTheVedevInstalledAndRunsOnlyAGuardedUninstaller) {
  struct Case {
    const char* name;
    const char* record;       // more members of the stored record
    mode_t uninstallerMode;   // 0: none
    mode_t agentDbMode;       // of the folder's ".agent.db"; 0: none
    bool runs;
    bool folderLeft;
    const char* notice;
  } cases[] = {
      {"registered", "", 0, 0, false, true,
       "' was not installed by the Vedev: its files were left in place."},
      {"registered with a guarded uninstaller", "", 0755, 0644, true, true, ""},
      {"an uninstaller others can write", ",\"vedev_installed\":true", 0777, 0, false, false,
       "The uninstaller was not run: '"},
      {"named by a record others can write", ",\"vedev_installed\":true", 0755, 0666, false,
       false, "The uninstaller was not run: '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = GameFolder("One");
    std::filesystem::create_directories(folder + "/Documents");
    WriteText("Games/One/Documents/thesis.txt", "four years");
    ASSERT_TRUE(std::filesystem::exists(folder + "/Documents/thesis.txt"));
    const std::string uninstaller = folder + "/Uninstall";
    if (c.uninstallerMode != 0) {
      WriteText("Games/One/Uninstall", "#!/bin/sh\n");
      ASSERT_EQ(chmod(uninstaller.c_str(), c.uninstallerMode), 0);
    }
    if (c.agentDbMode != 0) {
      WriteText("Games/One/.agent.db", "{}");
      ASSERT_EQ(chmod((folder + "/.agent.db").c_str(), c.agentDbMode), 0);
    }
    Scoped<Product> product = Made(
        "abc", Record(folder, "\"uninstall_path\":\"" + uninstaller + "\"" + c.record));
    m_script.executeAnswer = 4;
    m_script.executed.clear();
    testing::internal::CaptureStdout();
    std::string notice;
    EXPECT_TRUE(product->RunUninstall(&notice));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_script.executed, c.runs ? Strings{uninstaller + " --noui=1"} : Strings{});
    EXPECT_EQ(std::filesystem::exists(folder + "/Documents/thesis.txt"), c.folderLeft);
    if (c.notice[0] == '\0') {
      EXPECT_EQ(notice.find("The uninstaller was not run"), std::string::npos) << notice;
    } else {
      EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
    }
    std::filesystem::remove_all(folder);
  }
}

// A folder no install of this Vedev made, holding uninstall data of an install of the product:
// only what the data lists goes, inside the folder alone and never through a link; data that
// another user could have written is not used.
TEST_F(SessionsTest, AFolderNoInstallMadeLosesOnlyWhatItsUninstallDataLists) {
  namespace fs = std::filesystem;
  for (const mode_t dataMode : {0644, 0666}) {
    SCOPED_TRACE(dataMode);
    const std::string folder = GameFolder("One");
    const std::string outside = Path("Outside");
    fs::create_directories(folder + "/Data/Sub");
    fs::create_directories(folder + "/Documents");
    fs::create_directories(outside);
    for (const std::string& file : {folder + "/Data/a.bin", folder + "/Data/Sub/b.bin",
                                    folder + "/Data/x&y.bin", folder + "/Documents/thesis.txt",
                                    outside + "/victim.txt", Path("beside.txt")}) {
      std::ofstream(file) << "bytes";
    }
    fs::create_symlink(outside, folder + "/Link");
    const std::string listed[] = {
        folder + "/Data/a.bin",   folder + "/Data/Sub/b.bin", folder + "/Data/x&amp;y.bin",
        folder + "/Link/victim.txt", folder + "/../beside.txt", Path("beside.txt"),
        folder + "/Uninstall.xml"};
    std::string data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<uninstall product=\"\">\r\n";
    for (const std::string& path : listed) data += "<uninstall_file path=\"" + path + "\"  />\r\n";
    for (const char* sub : {"/Data", "/Data/Sub", "/Documents", "/Link"}) {
      data += "<uninstall_folder path=\"" + folder + sub + "\"  />\r\n";
    }
    data += "</uninstall>\r\n";
    std::ofstream(folder + "/Uninstall.xml") << data;
    ASSERT_EQ(chmod((folder + "/Uninstall.xml").c_str(), dataMode), 0);

    Scoped<Product> product = Made("abc", Record(folder));
    testing::internal::CaptureStdout();
    std::string notice;
    EXPECT_TRUE(product->RunUninstall(&notice));
    testing::internal::GetCapturedStdout();
    const bool used = dataMode == 0644;
    EXPECT_NE(notice.find(used ? "only what its uninstall data lists was removed"
                               : "its files were left in place"),
              std::string::npos)
        << notice;
    EXPECT_EQ(fs::exists(folder + "/Data"), !used);
    EXPECT_EQ(fs::exists(folder + "/Data/x&y.bin"), !used);
    EXPECT_EQ(fs::exists(folder + "/Uninstall.xml"), !used);
    // Neither what the folder holds besides, nor anything outside it.
    EXPECT_TRUE(fs::exists(folder + "/Documents/thesis.txt"));
    EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
    EXPECT_TRUE(fs::is_symlink(folder + "/Link"));
    EXPECT_TRUE(fs::exists(Path("beside.txt")));
    fs::remove_all(folder);
    fs::remove_all(outside);
  }
}

// The stored record alone says that the Vedev installed a folder: the same member in a folder's
// ".agent.db" counts for nothing.
TEST_F(SessionsTest, OnlyTheStoredRecordMarksAFolderAsInstalled) {
  const std::string folder = GameFolder("One");
  WriteText("Games/One/.agent.db",
            "{\"uid\":\"abc\",\"config\":{\"product\":\"qor\",\"vedev_installed\":true}}");
  auto product = MakeScoped<Product>("abc", false);
  product->SetInstallDir(folder);
  ASSERT_TRUE(product->LoadAgentDbFile("abc"));
  EXPECT_FALSE(product->IsInstalledByVedev());
  EXPECT_TRUE(Made("abc", Record(folder, "\"vedev_installed\":true"))->IsInstalledByVedev());
  // It is stored again as it was read.
  product->MarkInstalledByVedev();
  json::Object stored;
  product->WriteStoredJson(stored);
  EXPECT_TRUE(Made("abc", Text(stored))->IsInstalledByVedev());
}

// A folder this user cannot delete goes through the elevated instance; run as "nobody", since
// the superuser may delete anything.
TEST_F(SessionsTest, AFolderThatCannotBeDeletedGoesToTheElevatedInstance) {
  const std::string folder = GameFolder("One");
  chmod(Path("Games").c_str(), 0755);
  chmod(m_dir.c_str(), 0755);
  for (int32_t answer : {3, 4}) {
    const pid_t child = fork();
    if (child == 0) {
      if (setuid(65534) != 0) _exit(10);
      Scoped<Product> product = Made("abc", Record(folder, "\"vedev_installed\":true"));
      m_script.deleteAnswer = answer;
      const bool done = product->RunUninstall();
      _exit(m_script.deleted == Strings{folder} ? (done ? 0 : 1) : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), answer == 3 ? 0 : 1) << answer;
  }
  EXPECT_TRUE(std::filesystem::exists(folder));
}

TEST_F(SessionsTest, UpdateEventsRunInOrderUntilOneFails) {
  auto product = MakeScoped<Product>("abc", false);
  EXPECT_TRUE(product->ReadOnUpdateEvents(json::Array()));
  EXPECT_FALSE(product->ReadOnUpdateEvents(Object("{\"a\":[\"firewall\",\"x\"]}")["a"]
                                               .ConstCast<json::Array>()));
  EXPECT_TRUE(product->RunOnUpdateEvents());
  EXPECT_TRUE(m_script.eventRuns.empty());
  product->ReadJson(Object("{\"on_update_events\":[{\"name\":\"firewall\"},{\"other\":1},"
                           "{\"name\":\"fails\"},{\"name\":\"shortcut\"}]}"),
                    false);
  EXPECT_FALSE(product->RunOnUpdateEvents());
  EXPECT_EQ(m_script.eventRuns, (Strings{"firewall", "fails"}));
}

}  // namespace
}  // namespace Vedev::Testing
