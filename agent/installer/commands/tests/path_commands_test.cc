// The archive, folder, pass and presence commands, phase by phase.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;
using Testing::MakeCommand;

// Runs single phases of the commands that open folders, archives and passes, or that require a
// file or folder, and reads the effect from the global InstallerState. Each test starts from a
// reset state whose target is a small Game folder on disk. Commands affect one another only
// through that state: an opened path or archive stays in force for later commands until it is
// replaced or closed. TearDown therefore empties the archive stack and undoes the global desktop
// and parameter settings.
class PathCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    ClearInstallerParameters();
    m_root = m_temp.Path() + "/Game/";
    fs::create_directories(m_root + "Data");
    std::ofstream(m_root + "readme.txt") << "x";
    // Replaces the real desktop, so the location test expects the same path on every machine.
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kDesktop, m_temp.Path() + "/Desk");
    // Has no trailing slash, unlike targetPath; the location test relies on the command adding
    // one.
    GetInstallerState().installPath = m_temp.Path() + "/Game";
    GetInstallerState().targetPath = m_root;
  }
  void TearDown() override {
    // Runs before the members are destroyed, so archive entries are dropped while their files
    // still exist in m_temp.
    GetInstallerState().PopAllArchives();
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kDesktop, "");
    ClearInstallerParameters();
  }
  std::string WriteArchive(const std::string& name) {
    const std::string path = m_root + name;
    // The single entry is named with a backslash, and MustExist later has to ask for it in that
    // form.
    EXPECT_TRUE(Testing::WriteArchive(path, {{"Inside\\a.txt", {"alpha", 0}}}));
    return path;
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-path-commands"};
  std::string m_root;
  Testing::PlanConflicts m_conflicts;
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

TEST_F(PathCommandsTest, LocationsNameTheirFolders) {
  InstallerState& state = GetInstallerState();
  // Also without a trailing slash: the expected folder is "/Uninstall/Game/".
  state.uninstallFolder = "/Uninstall/Game";
  const std::string install = m_temp.Path() + "/Game/";
  // Five of the seven words lead to the install folder. Only uninstall and desktop have folders of
  // their own, and the desktop path is expected with backslashes.
  const struct {
    const char* word;
    std::string folder;
  } cases[] = {{"user", install},           {"start_menu", install},
               {"start_menu_user_root", install}, {"appdata_user", install},
               {"uninstall", "/Uninstall/Game/"}, {"desktop", ToBackslashPath(m_temp.Path() + "/Desk/")},
               {"root", install}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    auto target = MakeCommand("OpenTargetPath", {"location", c.word});
    // A marker no location yields, so a phase that fails to write the path shows up.
    state.targetPath = "unset";
    ASSERT_TRUE(target->Validate().IsOk());  // in place from the first phase on
    EXPECT_EQ(state.targetPath, c.folder);
    auto source = MakeCommand("OpenSourcePath", {"destination", c.word});
    // Each of these phases has to set the path by itself, so the marker is put back before every
    // call.
    for (auto phase : {&FileOperation::ConflictCheck, &FileOperation::Preflight,
                       &FileOperation::Execute, &FileOperation::Postflight}) {
      state.sourcePath = "unset";
      EXPECT_TRUE(((*source).*phase)().IsOk());
      EXPECT_EQ(state.sourcePath, c.folder);
    }
    // Calculating disk space is the exception: it succeeds but leaves the path alone, so the
    // marker survives.
    state.sourcePath = "unset";
    EXPECT_TRUE(source->CalculateDiskSpace().IsOk());
    EXPECT_EQ(state.sourcePath, "unset");
  }
  EXPECT_EQ(MakeCommand("OpenTargetPath", {})->Validate().Message(),
            "Location not specified. <ContactTechSupport> (OpenSourceOrTargetPath::Validate)");
  InstallerStatus created;
  // Words are matched by case, so "User" is refused although "user" is known. The error is raised
  // at creation and comes back through created.
  MakeCommand("OpenTargetPath", {"location", "User"}, &created);
  EXPECT_EQ(created.Message(),
            "Unrecognized location \"User\". (OpenSourceOrTargetPath::SetLocation)");
}

TEST_F(PathCommandsTest, PassesCountWithinEachPhase) {
  auto first = MakeCommand("OpenPass", {});
  auto second = MakeCommand("OpenPass", {});
  InstallerState& state = GetInstallerState();
  for (auto phase : {&FileOperation::Validate, &FileOperation::CalculateDiskSpace,
                     &FileOperation::ConflictCheck, &FileOperation::Preflight,
                     &FileOperation::Execute, &FileOperation::Postflight}) {
    // The commands only count up; the caller starts each phase at 0. Two commands then give 0, 1,
    // 2, so both see the same pass numbers in every phase.
    state.pass = 0;
    ((*first).*phase)();
    ((*second).*phase)();
    EXPECT_EQ(state.pass, 2);
  }
  InstallerStatus created;
  // OpenPass takes no attributes, and here creation yields no command at all, only the status.
  EXPECT_EQ(MakeCommand("OpenPass", {"number", "2"}, &created), nullptr);
  EXPECT_EQ(created.Message(),
            "Unrecognized attribute. <ContactTechSupport> (OpenPass::Create)");

  // The base path takes effect in Execute, not in Validate, and keeps its backslash as written.
  auto base = MakeCommand("OpenBasePath", {"path", "Base\\"});
  EXPECT_TRUE(base->Validate().IsOk());
  EXPECT_EQ(state.basePath, "");
  EXPECT_TRUE(base->Execute().IsOk());
  EXPECT_EQ(state.basePath, "Base\\");
}

TEST_F(PathCommandsTest, ArchivesArePushedOnTheirChannel) {
  WriteArchive("Data.kvx");
  InstallerState& state = GetInstallerState();
  // The channel can be given as input, as here, or as channel, as for the optional archive below.
  auto archive = MakeCommand("OpenArchive", {"path", "Data.kvx", "origin", "target", "input", "3"});
  ASSERT_TRUE(archive->Validate().IsOk());
  ASSERT_TRUE(archive->Execute().IsOk());
  EXPECT_EQ(state.TopArchiveChannel(), 3);
  ASSERT_NE(state.TopArchive(), nullptr);
  // A handle other than 0 marks an entry with an open archive; 0 marks an entry that only holds
  // its place.
  EXPECT_NE(state.TopArchive()->handle, 0u);

  // An optional archive that is missing pushes an empty entry, so its end stays balanced.
  auto optional = MakeCommand("OpenArchive", {"path", "Gone.kvx", "origin", "target",
                                              "channel", "5", "optional", "1"});
  ASSERT_TRUE(optional->Execute().IsOk());
  EXPECT_EQ(state.TopArchiveChannel(), 5);
  EXPECT_EQ(state.TopArchive()->handle, 0u);
  // Two opens need two closes. The first removes the empty entry on channel 5, the second the
  // archive on channel 3. Had the optional open pushed nothing, its close would have taken the
  // archive on channel 3 instead.
  EXPECT_TRUE(MakeCommand("CloseArchive", {})->Execute().IsOk());
  EXPECT_TRUE(MakeCommand("CloseArchive", {})->Execute().IsOk());
  EXPECT_EQ(state.TopArchive(), nullptr);

  const InstallerStatus missing =
      MakeCommand("OpenArchive", {"path", "Gone.kvx", "origin", "target"})->Execute();
  EXPECT_EQ(missing.Message(),
            "<File" + m_root + "Gone.kvxNotFound> <ContactTechSupport> (OpenArchive::Execute)");
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  // A required archive that is missing leaves no entry behind, so there is nothing to close after
  // this error.
  EXPECT_EQ(state.TopArchive(), nullptr);
}

TEST_F(PathCommandsTest, AnArchiveThatFailsItsSignatureCheck) {
  WriteArchive("Unsigned.kvx");
  InstallerState& state = GetInstallerState();
  const std::vector<const char*> attributes{"path", "Unsigned.kvx", "origin", "target",
                                            "signature", ""};
  const InstallerStatus refused = MakeCommand("OpenArchive", attributes)->Execute();
  EXPECT_EQ(refused.Code(), kStatusError);
  EXPECT_EQ(refused.Message(), "<File" + m_root + "Unsigned.kvxIsCorrupt> <TryDownloadingAgain>");
  EXPECT_NE(state.TopArchive(), nullptr);  // pushed all the same
  // The refused archive is still on the stack, so it has to be popped before the same command runs
  // again.
  state.PopArchive();

  // With this parameter the same failed check is only a warning. Parameters are global, which is
  // why SetUp and TearDown clear them.
  SetInstallerParameter("yes", kParamAcceptBadSignatures);
  EXPECT_EQ(MakeCommand("OpenArchive", attributes)->Execute().Code(), kStatusWarning);
}

TEST_F(PathCommandsTest, ArchiveAttributeFailures) {
  EXPECT_EQ(MakeCommand("OpenArchive", {"origin", "target"})->Validate().Message(),
            "Path left unspecified. <ContactTechSupport> (OpenArchive::Validate)");
  // Both values are refused in Validate, before any file is looked for. Channel 0 is valid and
  // used below, so -1 tests the edge just under it.
  for (const char* channel : {"8", "-1"}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(MakeCommand("OpenArchive", {"path", "a", "channel", channel})->Validate().Message(),
              std::string("Invalid channel ") + channel +
                  ". <ContactTechSupport> (OpenArchive::Validate)");
  }
  InstallerStatus created;
  MakeCommand("OpenArchive", {"origin", "Target"}, &created);
  EXPECT_EQ(created.Message(),
            "Unrecognized origin \"Target\". <ContactTechSupport> (OpenArchive::SetOrigin)");
}

TEST_F(PathCommandsTest, MustExistChecksTheTargetFolderOrTheArchives) {
  // The path stands inside the tag without a separator: "Data" gives <RequiredFileDataMissing>.
  // Data does exist, but as a folder, so asking for a file fails. A warning attribute replaces the
  // text and lowers the code to a warning; an error attribute replaces only the text.
  const struct {
    std::vector<const char*> attributes;
    int32_t code;
    std::string message;
  } cases[] = {
      {{"path", "readme.txt", "type", "file"}, kStatusOk, ""},
      {{"path", "Data", "type", "folder"}, kStatusOk, ""},
      {{"path", "Data", "type", "file"}, kStatusError, "<RequiredFileDataMissing>"},
      {{"path", "Saves", "type", "folder"}, kStatusError, "<RequiredFolderSavesMissing>"},
      {{"path", "Saves", "type", "folder", "warning", "No saves"}, kStatusWarning, "No saves"},
      {{"path", "Saves", "type", "folder", "error", "Need saves"}, kStatusError, "Need saves"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto check = MakeCommand("MustExist", c.attributes);
    ASSERT_TRUE(check->Validate().IsOk());
    const InstallerStatus status = check->ConflictCheck();
    EXPECT_EQ(status.Code(), c.code);
    EXPECT_EQ(status.Message(), c.message);
  }

  // With an archive open on channel 0 the archives are searched, for files only.
  InstallerState& state = GetInstallerState();
  WriteArchive("Data.kvx");
  // No channel is given, so the archive lands on channel 0, where MustExist looks for one.
  ASSERT_TRUE(MakeCommand("OpenArchive", {"path", "Data.kvx", "origin", "target"})->Execute().IsOk());
  auto inArchive = MakeCommand("MustExist", {"path", "Inside\\a.txt", "type", "file"});
  inArchive->Validate();
  EXPECT_TRUE(inArchive->ConflictCheck().IsOk());
  // readme.txt is on disk in the target folder, yet it counts as missing: once an archive is open
  // the disk is no longer consulted.
  auto notInArchive = MakeCommand("MustExist", {"path", "readme.txt", "type", "file"});
  notInArchive->Validate();
  EXPECT_EQ(notInArchive->ConflictCheck().Message(), "<RequiredFilereadme.txtMissing>");
  // The same request passed above, before an archive was open; now the type itself is refused.
  auto folder = MakeCommand("MustExist", {"path", "Data", "type", "folder"});
  folder->Validate();
  EXPECT_EQ(folder->ConflictCheck().Message(),
            "Only 'file' type is supported with an archive. <ContactTechSupport> "
            "(MustExist::ConflictCheck)");
  state.PopAllArchives();

  EXPECT_EQ(MakeCommand("MustExist", {"type", "file"})->Validate().Message(),
            "Path not specified. <ContactTechSupport> (MustExist::Validate)");
  EXPECT_EQ(MakeCommand("MustExist", {"path", "a"})->Validate().Message(),
            "Type not specified. <ContactTechSupport> (MustExist::Validate)");
}

}  // namespace
}  // namespace Installer
