// The commands as the elevated instance runs them (this process runs as root, acting for a
// parent that runs as nobody): what each one does and logs, the folders it may touch, links
// that never lead it elsewhere, what it makes handed to the parent's user, and permission
// repairs that add only the owner's or group's bits the parent needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent/service/admin/Commands.h"
#include "agent/service/admin/tests/AdminTestSupport.h"
#include "platform/Testing/RunAsNobody.h"

namespace Vedev::Testing {
namespace {

using namespace Vedev::Admin;

class CommandRunTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "the elevated instance runs as root";
    Admin::SetParentUser(kNobodyId);
    m_outside = m_dir + "/outside";
    MakeFolder(m_outside);
    Make(m_outside + "/secret", "secret");
    Own(m_outside + "/secret", 0, 0, 0600);
  }

  template <class Command, class... Args>
  static bool Run(Args&&... args) {
    Scoped<Command> command = MakeScoped<Command>(static_cast<Args&&>(args)...);
    return command->Execute();
  }

  std::string m_outside;
};

TEST_F(CommandRunTest, PathsOutsideTheVedevsFoldersAreRefused) {
  symlink(m_outside.c_str(), (m_games + "/escape").c_str());
  MakeFolder(m_games + "/Game");
  const std::string paths[] = {
      m_outside + "/secret",
      m_games + "/../outside/secret",     // climbs out
      m_games + "\\..\\outside\\secret",  // climbs out, read as the file layer reads it
      m_games + "/escape/secret",         // through a link along the way
      "games/Game",                       // relative
      m_dir + "/gamesX",                  // a name that merely starts like a root
      "/",
  };
  for (const std::string& path : paths) {
    EXPECT_FALSE(Run<FixFilePermissionsCommand>(path)) << path;
    EXPECT_FALSE(Run<FixFileAttributesCommand>(path, 0)) << path;
    EXPECT_FALSE(Run<DeleteFolderCommand>(path)) << path;
  }
  EXPECT_EQ(ModeOf(m_outside + "/secret"), 0600u);
  EXPECT_TRUE(Present(m_outside + "/secret"));
  EXPECT_TRUE(
      InLog("Refused the path '" + m_outside + "/secret': outside the folders of the Vedev.\n",
            kLogErrors));
  EXPECT_TRUE(InLog("Refused the path 'games/Game': not an absolute path.\n", kLogErrors));
  // Inside, "." and ".." that stay inside are fine, and so is the base folder.
  ASSERT_EQ(system(("chown -R 65534:65534 '" + m_games + "' '" + m_base + "'").c_str()), 0);
  EXPECT_TRUE(Run<FixFolderPermissionsCommand>(m_games + "/./Game/../Game"));
  EXPECT_TRUE(Run<FixFolderPermissionsCommand>(m_base));
}

TEST_F(CommandRunTest, ALinkSwappedInAtTheEndIsNeverFollowed) {
  // Each command given a path whose last component is a link to the secret or its folder.
  symlink((m_outside + "/secret").c_str(), (m_games + "/file").c_str());
  symlink(m_outside.c_str(), (m_games + "/folder").c_str());
  EXPECT_FALSE(Run<FixFilePermissionsCommand>(m_games + "/file"));
  EXPECT_FALSE(Run<FixFolderPermissionsCommand>(m_games + "/folder"));
  EXPECT_FALSE(Run<FixFileAttributesCommand>(m_games + "/file", 0));
  EXPECT_FALSE(Run<PreallocateFileCommand>(m_games + "/file", 10));
  EXPECT_FALSE(Run<DeleteFolderCommand>(m_games + "/folder"));
  EXPECT_FALSE(Run<ExecuteBinaryCommand>(m_games + "/file", std::vector<std::string>{}, true));
  EXPECT_EQ(ModeOf(m_outside + "/secret"), 0600u);
  std::ifstream in(m_outside + "/secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  EXPECT_TRUE(IsLink(m_games + "/folder"));
}

TEST_F(CommandRunTest, CreateFolderMakesItForTheParent) {
  const std::string folder = m_games + "/A/B/C";
  EXPECT_TRUE(Run<CreateFolderCommand>(folder));
  for (const std::string& made : {m_games + "/A", m_games + "/A/B", folder}) {
    EXPECT_TRUE(IsFolder(made)) << made;
    EXPECT_EQ(ModeOf(made), 0755u) << made;
    EXPECT_EQ(OwnerOf(made), kNobodyId) << made;
  }
  // An existing folder counts as made; a file in its place does not.
  EXPECT_TRUE(Run<CreateFolderCommand>(folder));
  Make(m_games + "/file");
  EXPECT_FALSE(Run<CreateFolderCommand>(m_games + "/file"));
}

// The folder of an install about to be made is a product folder before it exists: creating it
// makes the folders on the way for the parent, and nothing beside it becomes reachable.
TEST_F(CommandRunTest, AProductFolderThatDoesNotExistYetIsMadeWithItsParents) {
  const std::string folder = m_outside + "/Apps/Qor";
  Admin::SetProductFoldersSource([folder] { return std::vector<std::string>{folder}; });
  EXPECT_FALSE(Run<DeleteFolderCommand>(folder)) << "nothing there yet";
  EXPECT_FALSE(Run<CreateFolderCommand>(m_outside + "/Apps/Other"));
  EXPECT_FALSE(Run<CreateFolderCommand>(m_outside + "/Apps"));
  EXPECT_FALSE(IsFolder(m_outside + "/Apps"));
  EXPECT_TRUE(Run<CreateFolderCommand>(folder + "/Data"));
  EXPECT_TRUE(IsFolder(folder + "/Data"));
  EXPECT_EQ(OwnerOf(folder), kNobodyId);
  EXPECT_EQ(OwnerOf(m_outside + "/Apps"), kNobodyId);
  EXPECT_FALSE(Run<CreateFolderCommand>(m_outside + "/Apps/Other"));
  // The installer makes the folder under a working name beside it and moves it into place.
  EXPECT_TRUE(Run<DeleteFolderCommand>(folder + "/Data"));
  EXPECT_TRUE(Run<DeleteFolderCommand>(folder));
  for (const std::string name : {"Qor.temp", "Qor.0a1b2c3d.temp"}) {
    EXPECT_TRUE(Run<CreateFolderCommand>(m_outside + "/Apps/" + name)) << name;
  }
  EXPECT_TRUE(Run<MovePathCommand>(m_outside + "/Apps/Qor.temp", folder));
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_TRUE(Run<MovePathCommand>(folder, m_outside + "/Apps/Qor.Trash"));
  for (const std::string name : {"Qor.tmp", "Qor.temp.x", "Qor.0A1B2C3D.temp", "Qor.1.temp",
                                 "Other.temp", "Qor.Trash/../../secret"}) {
    EXPECT_FALSE(Run<CreateFolderCommand>(m_outside + "/Apps/" + name)) << name;
  }
  EXPECT_FALSE(Run<DeleteFolderCommand>(m_outside + "/Apps"));
  // A product folder right below "/" that is missing is never one.
  Admin::SetProductFoldersSource([] { return std::vector<std::string>{"/quillmar-missing/x"}; });
  EXPECT_FALSE(Run<CreateFolderCommand>("/quillmar-missing/x"));
  EXPECT_FALSE(IsFolder("/quillmar-missing"));
}

TEST_F(CommandRunTest, CreateFolderRepairsTheParentOnceAndTriesAgain) {
  if (!Quillmar::Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  // The Vedev itself (nobody, no elevated instance) owns a parent it may not write.
  Admin::ResetGateForTesting();
  const std::string parent = m_games + "/Locked";
  MakeFolder(parent);
  Own(m_games, kNobodyId, kNobodyId, 0755);
  Own(parent, kNobodyId, kNobodyId, 0500);
  chmod(m_dir.c_str(), 0755);
  ASSERT_EQ(system(("chmod -R a+rwx '" + m_base + "'").c_str()), 0);
  const int made = Quillmar::Testing::RunAsNobody(
      [&] { return Run<CreateFolderCommand>(parent + "/New") ? 1 : 0; });
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(IsFolder(parent + "/New"));
  const std::string log = AgentLog();
  const size_t create =
      log.find("Executing operation: create_folder folderPath=\"" + parent + "/New\"\n");
  const size_t repair =
      log.find("Executing operation: fix_folder_permissions --folderPath=\"" + parent + "/\"\n");
  ASSERT_NE(create, std::string::npos);
  ASSERT_NE(repair, std::string::npos);
  EXPECT_LT(create, repair);
  EXPECT_EQ(ModeOf(parent), 0700u);
}

TEST_F(CommandRunTest, DeleteFolderRemovesLinksAsLinks) {
  const std::string tree = m_games + "/Tree";
  MakeFolder(tree);
  MakeFolder(tree + "/sub");
  Make(tree + "/sub/file");
  symlink(m_outside.c_str(), (tree + "/sub/out").c_str());
  EXPECT_TRUE(Run<DeleteFolderCommand>(tree));
  EXPECT_FALSE(Present(tree));
  EXPECT_TRUE(Present(m_outside + "/secret"));
  // Missing, and a file: nothing to remove as a folder.
  EXPECT_FALSE(Run<DeleteFolderCommand>(tree));
  Make(m_games + "/plain");
  EXPECT_FALSE(Run<DeleteFolderCommand>(m_games + "/plain"));
  EXPECT_TRUE(Present(m_games + "/plain"));
}

TEST_F(CommandRunTest, CreateLinkPutsAnAliasInPlaceOfAFile) {
  const std::string target = m_games + "/Game";
  MakeFolder(target);
  Make(m_games + "/Shortcut", "old");
  EXPECT_TRUE(Run<CreateLinkCommand>(target.c_str(), (m_games + "/Shortcut").c_str(), "-x", nullptr,
                                     "Play", nullptr));
  char held[4096] = {};
  ASSERT_GT(readlink((m_games + "/Shortcut").c_str(), held, sizeof held - 1), 0);
  EXPECT_EQ(std::string(held), target);
  EXPECT_EQ(OwnerOf(m_games + "/Shortcut"), kNobodyId);
  EXPECT_TRUE(InLog("Executing operation: create_link target=\"" + target + "\" link=\"" + m_games +
                    "/Shortcut\" args=\"-x\" description=\"Play\"\n"));
  // A folder at the link path stays; a target outside is refused.
  MakeFolder(m_games + "/Folder");
  Make(m_games + "/Folder/keep");
  EXPECT_FALSE(Run<CreateLinkCommand>(target.c_str(), (m_games + "/Folder").c_str(), nullptr,
                                      nullptr, nullptr, nullptr));
  EXPECT_TRUE(Present(m_games + "/Folder/keep"));
  EXPECT_FALSE(Run<CreateLinkCommand>(m_outside.c_str(), (m_games + "/Out").c_str(), nullptr,
                                      nullptr, nullptr, nullptr));
  EXPECT_FALSE(Present(m_games + "/Out"));
}

TEST_F(CommandRunTest, MovePathNeverReplaces) {
  Make(m_games + "/a", "a");
  Make(m_games + "/b", "b");
  EXPECT_FALSE(Run<MovePathCommand>(m_games + "/a", m_games + "/b"));
  EXPECT_TRUE(Run<MovePathCommand>(m_games + "/a", m_base + "a"));
  EXPECT_FALSE(Present(m_games + "/a"));
  EXPECT_TRUE(Present(m_base + "a"));
  EXPECT_FALSE(Run<MovePathCommand>(m_base + "a", m_outside + "/a"));
  EXPECT_TRUE(InLog("Executing operation: move_path oldPath=\"" + m_games + "/a\" newPath=\"" +
                    m_games + "/b\"\n"));
}

TEST_F(CommandRunTest, PreallocateMakesTheFileWithItsFolders) {
  const std::string file = m_games + "/Data/Sub/big.bin";
  EXPECT_TRUE(Run<PreallocateFileCommand>(file, 123456));
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 123456);
  EXPECT_EQ(status.st_uid, kNobodyId);
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_EQ(OwnerOf(m_games + "/Data/Sub"), kNobodyId);
  // An existing file is cut and reserved anew.
  Make(file, std::string(200000, 'x'));
  EXPECT_TRUE(Run<PreallocateFileCommand>(file, 10));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(10, '\0'));
  EXPECT_TRUE(InLog("Executing operation: preallocate_file --filePath=\"" + file +
                    "\" --fileSize=123456\n"));
  // Game data only: the Vedev's own base folder gets no reserved file.
  EXPECT_FALSE(Run<PreallocateFileCommand>(m_base + "big.bin", 10));
  EXPECT_FALSE(Present(m_base + "big.bin"));
}

TEST_F(CommandRunTest, FileAttributesNeverOpenAFileToOthers) {
  const std::string file = m_games + "/f";
  Make(file);
  Own(file, kNobodyId, kNobodyId, 0444);
  EXPECT_TRUE(Run<FixFileAttributesCommand>(file, 32));
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_TRUE(Run<FixFileAttributesCommand>(file, 1));
  EXPECT_EQ(ModeOf(file), 0444u);
  // A file of another user and group: the parent cannot be given write access.
  Own(file, 0, 0, 0444);
  EXPECT_FALSE(Run<FixFileAttributesCommand>(file, 32));
  EXPECT_EQ(ModeOf(file), 0444u);
  EXPECT_TRUE(Run<FixFileAttributesCommand>(file, -1));
  EXPECT_TRUE(InLog("Executing operation: fix_file_attributes filePath=\"" + file +
                    "\" fileAttributes=-1\n"));
}

TEST_F(CommandRunTest, PermissionRepairAddsOnlyTheBitsTheParentNeeds) {
  const std::string tree = m_games + "/Game";
  MakeFolder(tree);
  MakeFolder(tree + "/Data");
  Make(tree + "/Data/own");
  Make(tree + "/Data/group");
  Make(tree + "/Data/other");
  Make(m_outside + "/target");
  symlink((m_outside + "/target").c_str(), (tree + "/Data/link").c_str());
  Own(m_outside + "/target", 0, 0, 0600);
  Own(tree, kNobodyId, kNobodyId, 0500);
  Own(tree + "/Data", kNobodyId, kNobodyId, 0000);
  Own(tree + "/Data/own", kNobodyId, 0, 0000);
  Own(tree + "/Data/group", 0, kNobodyId, 0000);
  Own(tree + "/Data/other", 0, 0, 0640);

  // The stranger's file stays as it was, so the repair as a whole fails; the rest is done.
  EXPECT_FALSE(Run<FixFolderPermissionsCommand>(tree));
  EXPECT_EQ(ModeOf(tree), 0700u);
  EXPECT_EQ(ModeOf(tree + "/Data"), 0700u);
  EXPECT_EQ(ModeOf(tree + "/Data/own"), 0600u);
  EXPECT_EQ(ModeOf(tree + "/Data/group"), 0060u);
  EXPECT_EQ(ModeOf(tree + "/Data/other"), 0640u);
  EXPECT_EQ(ModeOf(m_outside + "/target"), 0600u);
  EXPECT_TRUE(Run<FixFilePermissionsCommand>(tree + "/Data/own"));
  EXPECT_FALSE(Run<FixFilePermissionsCommand>(tree + "/Data/other"));
  Own(tree + "/Data/other", 0, 0, 0646);  // others may already read and write it
  EXPECT_TRUE(Run<FixFilePermissionsCommand>(tree + "/Data/other"));
  EXPECT_TRUE(InLog("Executing operation: fix_folder_permissions --folderPath=\"" + tree + "\"\n"));
  EXPECT_TRUE(
      InLog("Executing operation: fix_file_permissions filePath=\"" + tree + "/Data/own\"\n"));
}

TEST_F(CommandRunTest, TheVedevsOwnFilesAreNeverOpenedToOthers) {
  const std::string bundle = m_base + "Vedev.7/Vedev.app/Contents/MacOS/Vedev";
  Make(bundle);
  Make(m_base + "agent.db");
  Own(m_base + "agent.db", kNobodyId, kNobodyId, 0600);
  Own(bundle, 0, 0, 0755);
  Make(m_base + "Vedev.app.pipe");
  Own(m_base + "Vedev.app.pipe", kNobodyId, kNobodyId, 0600);
  Run<FixFolderPermissionsCommand>(m_base);
  EXPECT_EQ(ModeOf(m_base + "agent.db"), 0600u);
  EXPECT_EQ(ModeOf(m_base + "Vedev.app.pipe"), 0600u);
  EXPECT_EQ(ModeOf(bundle) & 0022, 0u);
}

TEST_F(CommandRunTest, ExecuteStartsOnlyProgramsOfProductFolders) {
  const std::string program = m_games + "/Uninstall";
  const std::string seen = m_games + "/seen";
  Make(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + seen + "'\n");
  chmod(program.c_str(), 0755);
  EXPECT_TRUE(
      Run<ExecuteBinaryCommand>(program, std::vector<std::string>{"say \"hi\"", "x"}, true));
  std::ifstream in(seen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "say \"hi\"\nx\n");
  EXPECT_TRUE(InLog("Executing operation: execute binaryPath=\"" + program +
                    "\" launchArguments=\"say hi\nx\" blocking=\"true\"\n"));
  // The base folder is not a product folder, and no program lies outside the roots.
  const std::string inBase = m_base + "Uninstall";
  Make(inBase, "#!/bin/sh\ntouch '" + seen + ".base'\n");
  chmod(inBase.c_str(), 0755);
  EXPECT_FALSE(Run<ExecuteBinaryCommand>(inBase, std::vector<std::string>{}, true));
  EXPECT_FALSE(Present(seen + ".base"));
  EXPECT_FALSE(Run<ExecuteBinaryCommand>(m_games, std::vector<std::string>{}, true));
  EXPECT_FALSE(Run<ExecuteBinaryCommand>(program, std::vector<std::string>{"two\nlines"}, true));
}

// Root runs the program for the user: one that another user wrote, could rewrite or could swap,
// or one of a folder no install made (a registered folder may be anyone's), never runs.
TEST_F(CommandRunTest, ExecuteRefusesProgramsOthersCouldHavePlanted) {
  const std::string registered = m_dir + "/registered";
  MakeFolder(registered);
  Admin::SetProductFoldersSource(
      [&] { return std::vector<std::string>{m_games, registered}; });
  MakeFolder(m_games + "/Open");
  const std::string seen = m_dir + "/ran";
  const std::string script = "#!/bin/sh\ntouch '" + seen + "'\n";
  struct Case {
    const char* name;
    std::string program;
    uid_t owner;
    mode_t mode;
    const char* problem;  // logged; empty: it runs
  } cases[] = {
      {"the user's own", m_games + "/Own", kNobodyId, 0755, ""},
      {"root's", m_games + "/Root", 0, 0755, ""},
      {"writable by others", m_games + "/Open0777", kNobodyId, 0777, "is writable by other users"},
      {"writable by the group", m_games + "/Group", 0, 0775, "is writable by other users"},
      {"another user's", m_games + "/Other", 12345, 0755, "belongs to another user (uid 12345)"},
      {"in a folder others can write", m_games + "/Open/Run", kNobodyId, 0755,
       "is writable by other users"},
      {"in a registered folder", registered + "/Run", kNobodyId, 0755, "outside the folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.program, script);
    Own(c.program, c.owner, c.owner, c.mode);
    Own(m_games + "/Open", kNobodyId, kNobodyId, 0777);
    unlink(seen.c_str());
    EXPECT_EQ(Run<ExecuteBinaryCommand>(c.program, std::vector<std::string>{}, true),
              c.problem[0] == '\0');
    EXPECT_EQ(Present(seen), c.problem[0] == '\0');
    if (c.problem[0] != '\0') {
      EXPECT_TRUE(InLog("'" + c.program + "': ", kLogErrors)) << AllLogs();
      EXPECT_TRUE(InLog(c.problem, kLogErrors)) << c.problem;
    }
  }
  Admin::SetProductFoldersSource([&] { return std::vector<std::string>{m_games}; });
}

TEST_F(CommandRunTest, TheCommandsThatDoNothingSucceed) {
  EXPECT_TRUE(Run<KeepAdminAliveCommand>());
  EXPECT_TRUE(Run<AddFirewallExceptionCommand>("/anywhere", "Game"));
  EXPECT_TRUE(Run<SetProcessTokenCommand>(1u, "TOKEN", false));
  EXPECT_FALSE(InLog("ping_task"));
  EXPECT_FALSE(InLog("disable_firewall"));
  EXPECT_EQ(AllLogs().find("TOKEN"), std::string::npos);
}

}  // namespace
}  // namespace Vedev::Testing
