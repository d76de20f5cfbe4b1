// File ids of streamed paths: numbering, spellings, binding conflicts, freezing, threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/Packages/Streaming/PathIdTable.h"

namespace Quillmar::Streaming::Testing {
namespace {

std::string WorkingFolder() {
  char buffer[1024];
  EXPECT_NE(getcwd(buffer, sizeof buffer), nullptr);
  return buffer;
}

TEST(PathIdTableTest, IdsCountUpInTheOrderKeysFirstArriveByEitherRoute) {
  PathIdTable table;
  EXPECT_EQ(table.Register("Data/a.kvx", "/games/x/Data/a.kvx"), 1);
  EXPECT_EQ(table.GetId("/elsewhere/b"), 2);
  EXPECT_EQ(table.Register("Data/c.kvx", "/games/x/Data/c.kvx"), 3);
  // A second name for a path that has an id shares it.
  EXPECT_EQ(table.Register("alias", "/GAMES/X/DATA/A.KVX"), 1);
  EXPECT_EQ(table.GetId("/elsewhere/b"), 2);
  EXPECT_EQ(table.GetId("/elsewhere/d"), 4);
}

TEST(PathIdTableTest, RegisteringANameTwiceNeedsTheSamePath) {
  PathIdTable table;
  const int32_t id = table.Register("Data/a.kvx", "/games/x/Data/a.kvx");
  EXPECT_EQ(table.Register("Data/a.kvx", "\\games\\x\\Data\\a.kvx"), id);  // '\' read as '/'
  EXPECT_EQ(table.Register("data/A.KVX", "/games/x/Data/a.kvx"), id);      // any letter case
  EXPECT_EQ(table.Register("Data/a.kvx", "/games/y/Data/a.kvx"), PathIdTable::kNoId);
  EXPECT_EQ(table.Register(nullptr, "/p"), PathIdTable::kNoId);
  EXPECT_EQ(table.GetId(nullptr), PathIdTable::kNoId);
}

TEST(PathIdTableTest, EverySpellingOfAKnownPathFindsItsId) {
  const std::string cwd = WorkingFolder();
  PathIdTable table;
  const int32_t id = table.Register("Data/a.kvx", (cwd + "/game/Data/a.kvx").c_str());
  table.SetFrozen(true);
  const std::string spellings[] = {
      "Data/a.kvx",               // the name
      "DATA/A.KVX",               // the name in other letter case
      cwd + "/game/Data/a.kvx",   // the resolved path
      cwd + "/game/Data/a.kvx/",  // with one trailing separator
      cwd + "\\game\\Data\\a.kvx",
      "game/Data/a.kvx",  // relative to the working folder
      "./game/data/../Data/A.kvx",
  };
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(table.GetId(spelling.c_str()), id) << spelling;
  }
}

TEST(PathIdTableTest, FrozenTableRefusesUnknownPathsAndStaysUnchanged) {
  PathIdTable table;
  EXPECT_EQ(table.Register("a", "/x/a"), 1);
  table.SetFrozen(true);
  EXPECT_EQ(table.GetId("/x/unknown"), PathIdTable::kNoId);
  EXPECT_EQ(table.GetId("/x/unknown"), PathIdTable::kNoId);
  // Register works on a frozen table.
  EXPECT_EQ(table.Register("b", "/x/b"), 2);
  table.SetFrozen(false);
  // Nothing was numbered for the refused path: the next id is the next unused one.
  EXPECT_EQ(table.GetId("/x/unknown"), 3);
}

TEST(PathIdTableTest, ThreadsGetOneIdPerPathAndNoIdTwice) {
  PathIdTable table;
  constexpr int kPaths = 200;
  constexpr int kThreads = 4;
  std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kPaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPaths; ++i) {
        const int p = (i * 7 + t * 31) % kPaths;  // every path, in another order per thread
        const std::string path = "/streamed/file" + std::to_string(p);
        seen[t][p] = (t % 2 == 0) ? table.GetId(path.c_str())
                                  : table.Register(("n" + std::to_string(p)).c_str(), path.c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int32_t> ids;
  for (int p = 0; p < kPaths; ++p) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][p], seen[0][p]) << p;
    ids.insert(seen[0][p]);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kPaths));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kPaths);
}

}  // namespace
}  // namespace Quillmar::Streaming::Testing
