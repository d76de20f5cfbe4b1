// Archive file containers: the view walk and opening through the walked view, piece ranges, the
// archive's own digest list, opening and creating, and the verified copy into another archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/patcher/FileContainer.h"
#include "agent/patcher/tests/PatcherTestSupport.h"
#include "agent/service/base/Log.h"

namespace Vedev::Testing {
namespace {

class ContainerTest : public PatcherTest {
 protected:
  // The names the container's next view lists: "+name" present, "-name" marked deleted.
  static std::vector<std::string> Walk(IFileContainer& container) {
    std::vector<std::string> names;
    const bool walked = container.ForEachEntry(
        [&](IFileContainer&, const char* name) {
          names.push_back(std::string("+") + name);
          return true;
        },
        [&](IFileContainer&, const char* name) {
          names.push_back(std::string("-") + name);
          return true;
        });
    if (!walked) names.push_back("<none>");
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool Opens(IFileContainer& container, const char* name) {
    KFileHandle file = nullptr;
    if (!container.OpenFile(name, 0, &file)) return false;
    KFileCloseFile(file);
    return true;
  }

  void WriteViews(const std::string& path) {
    WriteArchive(path, {Plain("base\\a.txt", Contents(1, 0)), Plain("base\\b.txt", Contents(2, 0)),
                        Plain("enUS\\c.txt", Contents(3, 0)), Plain("top.txt", Contents(4, 0)),
                        Deleted("base\\gone.txt")});
  }
};

TEST_F(ContainerTest, ViewsAreWalkedInOrderAndFilesOpenThroughTheWalkedView) {
  const std::string path = Path("data/game-100.KVX");
  WriteViews(path);
  auto container = MakeScoped<ArchiveHelper>(path, 100, kKindLocale, false, false, nullptr);
  container->AddView("base");
  container->AddView("enUS");
  container->AddView("base");  // listed once
  EXPECT_EQ(container->GetViews(), (std::vector<std::string>{"base", "enUS"}));
  ASSERT_TRUE(container->Open(true));

  EXPECT_EQ(Walk(*container), (std::vector<std::string>{"+a.txt", "+b.txt", "-gone.txt"}));
  EXPECT_TRUE(Opens(*container, "a.txt"));
  EXPECT_FALSE(Opens(*container, "c.txt"));

  EXPECT_EQ(Walk(*container), (std::vector<std::string>{"+c.txt"}));
  EXPECT_TRUE(Opens(*container, "c.txt"));
  EXPECT_FALSE(Opens(*container, "a.txt"));

  EXPECT_EQ(Walk(*container), (std::vector<std::string>{"<none>"}));
}

TEST_F(ContainerTest, ContainerWithoutViewsIsWalkedOnceThroughTheArchive) {
  const std::string path = Path("data/common.KVX");
  WriteViews(path);
  auto container = MakeScoped<ArchiveHelper>(path, 0, kKindBase, false, false, nullptr);
  EXPECT_FALSE(Opens(*container, "top.txt"));  // not open yet
  ASSERT_TRUE(container->Open(true));
  EXPECT_TRUE(Opens(*container, "base\\a.txt"));
  EXPECT_EQ(Walk(*container),
            (std::vector<std::string>{"+base\\a.txt", "+base\\b.txt", "+enUS\\c.txt", "+top.txt",
                                      "-base\\gone.txt"}));
  EXPECT_TRUE(Opens(*container, "top.txt"));
  EXPECT_EQ(Walk(*container), (std::vector<std::string>{"<none>"}));
  // A new view starts the walk again.
  container->AddView("enUS");
  EXPECT_EQ(Walk(*container), (std::vector<std::string>{"+c.txt"}));
}

TEST_F(ContainerTest, PieceRangesOfStoredBytes) {
  ArchiveHelper container(Path("a.KVX"), 0, kKindBase, false, false, nullptr);
  EXPECT_EQ(container.GetPieceRange(0, 10), PieceRange{});  // no range set
  container.SetPieceRange(10, 13, 100);                     // 400 bytes, pieces 10..13
  struct Case {
    uint64_t offset, length;
    PieceRange want;
  };
  const Case cases[] = {
      {0, 1, {10, 10}},      {0, 100, {10, 10}},   // ends on the boundary: one piece
      {99, 2, {10, 11}},     {150, 200, {11, 13}}, {300, 100, {13, 13}},  // the file's last byte
      {399, 1, {13, 13}},    {400, 1, {}},         // past the last piece
      {350, 100, {}},        {0, 0, {10, 10}},
      {UINT64_MAX - 5, 10, {}},  // no wrap-around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    EXPECT_EQ(container.GetPieceRange(c.offset, c.length), c.want);
  }
}

TEST_F(ContainerTest, OnlyTheArchivesOwnDigestListIsRecognised) {
  ArchiveHelper container(Path("data/base/Game-101.KVX"), 0, kKindBase, false, false, nullptr);
  struct Case {
    const char* entry;
    bool own;
  };
  const Case cases[] = {
      {"game-101-md5.lst", true},  {"GAME-101-md5.lst", true}, {"game-100-md5.lst", false},
      {"game-101.lst", false},     {"game-101-MD5.lst", false}, {"sub\\game-101-md5.lst", false},
      {"readme.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(container.MatchesMd5List(c.entry), c.own) << c.entry;
  }
}

TEST_F(ContainerTest, RelativeNameIsThePathBehindThePrefix) {
  EXPECT_EQ(ArchiveHelper("/games/x/data/a.KVX", 0, 0, false, false, "/games/x").GetRelativeName(),
            "data/a.KVX");
  EXPECT_EQ(ArchiveHelper("/games/x/data/a.KVX", 0, 0, false, false, "/other").GetRelativeName(),
            "");
  EXPECT_EQ(ArchiveHelper("/games/x/data/a.KVX", 0, 0, false, false, nullptr).GetRelativeName(),
            "");
}

TEST_F(ContainerTest, MissingSourceFailsWithItsLineAndTargetsAreCreated) {
  ArchiveHelper missing(Path("data/missing.KVX"), 0, kKindBase, true, false, nullptr);
  EXPECT_FALSE(missing.Open(true));
  EXPECT_EQ(missing.GetArchiveHandle(), 0u);
  EXPECT_NE(LogText(kLogErrors).find("Patch Application Initialization - Failed to open archive '" +
                                     Path("data/missing.KVX") + "'"),
            std::string::npos);

  // A cache is created with its folders; one that is damaged is made anew.
  const std::string cache = Path("data/Cache/base/patch-base-101.KVX");
  {
    ArchiveHelper target(cache, 101, kKindBase, false, true, nullptr);
    ASSERT_TRUE(target.Open(true));
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(target.GetArchiveHandle(), "kept.txt", 3, 0, &file));
    ASSERT_TRUE(KFileWriteFile(file, "abc", 3));
    KFileCloseFile(file);
  }
  EXPECT_EQ(ReadFromArchive(cache, "kept.txt"), Bytes({'a', 'b', 'c'}));
  WriteBytes(cache, Bytes(3000, 0x11));
  ArchiveHelper again(cache, 101, kKindBase, false, true, nullptr);
  ASSERT_TRUE(again.Open(true));
  EXPECT_NE(again.GetArchiveHandle(), 0u);
}

TEST_F(ContainerTest, VerifiedCopyWritesTheContentsAndRemovesAMismatch) {
  const Bytes good = Contents(5, 1, 40000);
  Entry wrong = Plain("wrong.bin", Contents(6, 1));
  wrong.md5 = MD5Of(Contents(6, 2));  // the archive says another file
  WriteArchive(Path("src.KVX"), {Plain("good.bin", good), wrong, Plain("empty.bin", {})});
  uint64_t source = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("src.KVX").c_str(), 0, 0, &source));
  ArchiveHelper target(Path("Cache/out.KVX"), 1, kKindBase, false, true, nullptr);
  ASSERT_TRUE(target.Open(true));

  struct Case {
    const char* name;
    bool copied;
  };
  for (const Case c : {Case{"good.bin", true}, Case{"wrong.bin", false}, Case{"empty.bin", true}}) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(source, c.name, 0, &file)) << c.name;
    EXPECT_EQ(CopyArchiveFileVerified(file, c.name, target.GetArchiveHandle()), c.copied) << c.name;
    KFileCloseFile(file);
    EXPECT_EQ(KFileFileExists(target.GetArchiveHandle(), c.name, 0, 0) != 0, c.copied) << c.name;
  }
  target.Close();
  KFileCloseArchive(source);
  EXPECT_EQ(ReadFromArchive(Path("Cache/out.KVX"), "good.bin"), good);
  EXPECT_EQ(ReadFromArchive(Path("Cache/out.KVX"), "empty.bin"), Bytes());
}

}  // namespace
}  // namespace Vedev::Testing
