// Starting streaming for a run, with the streaming layer and the manifest builder recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/InstallerStreaming.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "platform/KnownFolders.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

namespace fs = std::filesystem;
using Quillmar::Platform::KnownFolder;

class InstallerStreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ResetInstallerPathsForTesting();
    // Installer state, streaming services and the started flag outlive a test. A flag or
    // rebaseline setting left behind would change where the next test streams to, or whether it
    // starts.
    ResetInstallerStateForTesting();
    ResetTomeServicesForTesting();
    SetInstallerStreamingStarted(false);
    fs::create_directories(m_temp.Path() + "/items");
    fs::create_directories(m_temp.Path() + "/data");
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems,
                                                 m_temp.Path() + "/items");
    SetInstallerDataPath(m_temp.Path() + "/data");
    // Both replacements capture the fixture, so TearDown must reset the services before it is
    // destroyed. The call is recorded even when m_startWorks makes it fail.
    GetTomeServices().startStreaming = [this](const std::string& manifest,
                                              const std::string& folder) {
      m_started.push_back(ToSlashPath(manifest) + " -> " + ToSlashPath(folder));
      return m_startWorks;
    };
    GetTomeServices().buildManifest = [this](std::string* text) {
      *text = "built manifest";
      // The text is filled in whatever the status, so a test that sets m_build to an error shows
      // that the status alone decides whether the manifest is used.
      return m_build;
    };
  }
  void TearDown() override {
    ResetTomeServicesForTesting();
    SetInstallerStreamingStarted(false);
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    ResetInstallerPathsForTesting();
  }
  static std::string WorkingFolder() {
    // One byte longer than the size passed on and filled with zeros, so the text stays terminated
    // even if all 1024 bytes are written.
    char buffer[1025] = {};
    Quillmar::File::GetWorkingDirectory(buffer, 1024);
    return buffer;
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-streaming"};
  std::vector<std::string> m_started;
  bool m_startWorks = true;
  InstallerStatus m_build;
};

TEST_F(InstallerStreamingTest, NothingToStreamChangesNothing) {
  const std::string before = WorkingFolder();
  // There is neither a manifest in the data folder nor a patch address, which counts as success.
  // The working folder is compared too, so a change of folder on this path would be noticed.
  EXPECT_TRUE(InitializeInstallerStreaming().IsOk());
  EXPECT_TRUE(m_started.empty());
  EXPECT_FALSE(IsInstallerStreamingStarted());
  EXPECT_EQ(WorkingFolder(), before);
}

TEST_F(InstallerStreamingTest, TheDataFoldersManifestIsUsedAsItIs) {
  std::ofstream(m_temp.Path() + "/data/Installer.mfil") << "shipped";
  // The patch address alone would lead to a built manifest. Defining it here shows that the
  // manifest in the data folder comes first.
  GetScriptSymbols().Define("LdapPatchUrl", "http://patch/");
  ASSERT_TRUE(InitializeInstallerStreaming().IsOk());
  ASSERT_EQ(m_started.size(), 1u);
  // The folder's name ends in a part that varies, so only the start of the recorded text is
  // compared. Without a rebaseline, the data go to the temporary folder.
  EXPECT_EQ(m_started[0].rfind(m_temp.Path() + "/data/Installer.mfil -> " + m_temp.Path() +
                                   "/items/Quillmar Installer Temporary Data - ",
                               0),
            0u);
  EXPECT_TRUE(IsInstallerStreamingStarted());
  // The manifest is streamed from where it lies; no copy is made in the temporary folder.
  EXPECT_FALSE(fs::exists(ToSlashPath(GetInstallerTempData().path) + "Installer.mfil"));
}

TEST_F(InstallerStreamingTest, ABuiltManifestStoresARebaselineInTheTarget) {
  GetScriptSymbols().Define("LdapPatchUrl", "http://patch/");
  // A rebaseline changes the storage folder from the temporary folder to the target product path,
  // while the manifest itself is still written to the temporary folder.
  GetInstallerState().rebaseline = true;
  SetTargetProductPath(ToBackslashPath(m_temp.Path() + "/target/"));
  ASSERT_TRUE(InitializeInstallerStreaming().IsOk());
  const std::string manifest = ToSlashPath(GetInstallerTempData().path) + "Installer.mfil";
  std::ifstream in(manifest);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "built manifest");
  ASSERT_EQ(m_started.size(), 1u);
  EXPECT_EQ(m_started[0], manifest + " -> " + m_temp.Path() + "/target/");
}

TEST_F(InstallerStreamingTest, BuilderOrStartFailuresLeaveStreamingOff) {
  GetScriptSymbols().Define("LdapPatchUrl", "http://patch/");
  // The builder's error reaches the caller unchanged, and streaming isn't started without a
  // manifest. The Ok variant reports the same failure as false.
  m_build = InstallerStatus::Error("no answers");
  EXPECT_EQ(InitializeInstallerStreaming().Message(), "no answers");
  EXPECT_TRUE(m_started.empty());
  EXPECT_FALSE(InitializeInstallerStreamingOk());

  m_build = InstallerStatus();
  // Now the manifest is built but the start itself reports failure. That becomes an error of its
  // own, and the started flag stays false.
  m_startWorks = false;
  const InstallerStatus failed = InitializeInstallerStreaming();
  EXPECT_EQ(failed.Code(), kStatusError);
  EXPECT_EQ(failed.DetailCode(), kDetailNone);
  // The tables were cleared in SetUp, so the texts appear as their names in angle brackets.
  EXPECT_EQ(failed.Message(),
            "<UnableToInitializeStreaming> <ContactTechSupport> (InitializeStreaming)");
  EXPECT_FALSE(IsInstallerStreamingStarted());
}

}  // namespace
}  // namespace Installer
