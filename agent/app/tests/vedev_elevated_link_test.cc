#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/app/VedevElevatedLink.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/ElevatedClient.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

// The run's shortcut is made by the Vedev's create_link command; without an elevated instance
// the keep-alive does nothing.
TEST(InstallerVedevElevatedLink, TheShortcutIsMadeInsideAProductFolder) {
  Quillmar::Testing::TempFolder temp("quillmar-installer-link");
  const std::string games = temp.Path() + "/games";
  ASSERT_EQ(mkdir(games.c_str(), 0755), 0);
  std::ofstream(games + "/Game") << "game";
  Vedev::Admin::ResetClientForTesting();
  Vedev::Admin::SetProductFoldersSource([games] { return std::vector<std::string>{games}; });

  VedevElevatedLink link;
  link.SendKeepAlive();
  link.CreateLink(games + "/Game", games + "/Game link", games, "Play", "id");
  struct stat info{};
  EXPECT_EQ(lstat((games + "/Game link").c_str(), &info), 0);
  // A link outside the product folders is refused.
  link.CreateLink(games + "/Game", temp.Path() + "/outside", games, "Play", "id");
  EXPECT_NE(lstat((temp.Path() + "/outside").c_str(), &info), 0);
  Vedev::Admin::SetProductFoldersSource(nullptr);
}

// The conflict manager's folder operations go to the Vedev's commands, which act inside the
// product folders only; a file about to be written that the Vedev does not know passes unchanged.
TEST(InstallerVedevElevatedLink, FolderOperationsStayInsideTheProductFolders) {
  Quillmar::Testing::TempFolder temp("quillmar-installer-link");
  const std::string games = temp.Path() + "/games";
  ASSERT_EQ(mkdir(games.c_str(), 0755), 0);
  Vedev::Admin::ResetClientForTesting();
  Vedev::Admin::SetProductFoldersSource([games] { return std::vector<std::string>{games}; });

  VedevElevatedLink link;
  struct stat info{};
  EXPECT_EQ(link.CreateFolder(games + "/Data"), Vedev::Admin::kRunDone);
  EXPECT_EQ(stat((games + "/Data").c_str(), &info), 0);
  EXPECT_EQ(link.MovePath(games + "/Data", games + "/Moved"), Vedev::Admin::kRunDone);
  EXPECT_EQ(stat((games + "/Moved").c_str(), &info), 0);
  EXPECT_EQ(link.DeleteFolder(games + "/Moved"), Vedev::Admin::kRunDone);
  EXPECT_NE(stat((games + "/Moved").c_str(), &info), 0);

  EXPECT_NE(link.CreateFolder(temp.Path() + "/outside"), Vedev::Admin::kRunDone);
  EXPECT_NE(stat((temp.Path() + "/outside").c_str(), &info), 0);

  const char text[] = "settings";
  const void* data = text;
  uint64_t size = sizeof text;
  EXPECT_FALSE(link.CheckWrittenFile("Data/settings.txt", &data, &size));
  EXPECT_EQ(data, text);
  EXPECT_EQ(size, sizeof text);
  Vedev::Admin::SetProductFoldersSource(nullptr);
}

}  // namespace
}  // namespace Installer
