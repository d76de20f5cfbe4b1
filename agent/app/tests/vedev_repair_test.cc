/*
 * Runs the installer's file creation as an unprivileged user against a read-only file which that
 * user owns, with the permission repair plugged in. Root prepares the folder, its ownership and
 * the product folders source first, then reads the result back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/installer/files/InstallerFile.h"
#include "agent/app/VedevPermissionRepair.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/ElevatedClient.h"
#include "platform/Testing/RunAsNobody.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

using Quillmar::Testing::kNobody;

// A file of the user's own that it may not write is repaired by the Vedev itself, and the
// installer then creates it; nothing reaches an elevated instance.
TEST(InstallerVedevRepair, AUsersOwnReadOnlyFileIsRepairedAndCreated) {
  // Root ignores mode bits, so the 0444 file would block nothing without the switch to nobody.
  if (!Quillmar::Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  Quillmar::Testing::TempFolder temp("quillmar-installer-vedev");
  const std::string games = temp.Path() + "/games";
  ASSERT_EQ(mkdir(games.c_str(), 0755), 0);
  ASSERT_EQ(chown(games.c_str(), kNobody, kNobody), 0);
  // Nobody needs search permission here to reach the games folder beneath.
  chmod(temp.Path().c_str(), 0755);
  const std::string file = games + "/Game.ini";
  std::ofstream(file) << "old";
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  // Mode 0444 denies writing even to the owner, who may still change the mode.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  Vedev::Admin::ResetClientForTesting();
  Vedev::Admin::SetProductFoldersSource([games] { return std::vector<std::string>{games}; });

  // The result names the failing step: 1 for Create, 2 for Overwrite, 0 when both succeed.
  EXPECT_EQ(Quillmar::Testing::RunAsNobody([&] {
              VedevPermissionRepair repair;
              SetPermissionRepair(&repair);
              InstallerFile created;
              if (!created.Create(file).IsOk()) return 1;
              if (!created.Overwrite(3, "new").IsOk()) return 2;
              return 0;
            }),
            0);
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  Vedev::Admin::SetProductFoldersSource(nullptr);
}

}  // namespace
}  // namespace Installer
