// Tag sets, the priority list file and the piece levels: matching, parsing with its limits,
// levels from per-file lists and from records, reordering, named files first, buckets and the
// level information.
#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "agent/download/storage/PiecePriorities.h"
#include "agent/download/storage/TagSet.h"
#include "agent/download/storage/internal/PriorityFile.h"
#include "agent/download/storage/tests/StorageTestSupport.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Tags = std::vector<std::string>;
using Levels = std::vector<int32_t>;

// Ranges are half-open chunk numbers and the number behind the colon is the level. 1048576 bytes
// in chunks of 262144 are four chunks, so <0;2> and <2;4> cover the file exactly, chunks 0 and 1
// at level 0, chunks 2 and 3 at level 1.
constexpr const char* kExample =
    "[FileName=data/file1]\n"
    "[FileSizeBytes=1048576]\n"
    "[ChunkSizeBytes=262144]\n"
    "[PriorityCount=2]\n"
    "<0;2>:0;\n"
    "<2;4>:1;\n";

// Texts given here need a final line break, since the last byte is dropped before parsing. The
// empty case is split off because size() - 1 would wrap around to a huge length.
std::vector<PriorityFileRecord> Parse(const std::string& text) {
  // As the loader does: the last byte is the end of the text.
  return ParsePriorityList(text.data(), text.empty() ? 0 : text.size() - 1);
}

// The list holds byte offsets inside the file, and the version decides how they are read. The
// default of -1 goes with lists that carry an end mark, as version 0 does; version 1 stands for
// lists without one.
TorrentFileEntry Streaming(const std::string& name, uint64_t size, std::vector<int64_t> list,
                           int32_t version = -1, Tags tags = {}) {
  TorrentFileEntry entry = Entry(name, size, "streaming", std::move(tags));
  entry.priorities = std::move(list);
  entry.priorityVersion = version;
  return entry;
}

// Levels 0, 1, 2 and -1 over four pieces of 16 bytes: a streamed file of three pieces with a
// record of one chunk per level, and an unwanted file.
PiecePriorities ThreeLevelsAndUnwanted(TorrentLayout* layout) {
  *layout = LayoutOf(16, {Streaming("a", 48, {16}), Entry("b", 16, "loose", {"NEXT"})});
  // The layout goes out through the pointer because the tests hand the same one to later calls,
  // such as ComputeLevelInfo and PutFilesFirst.
  PiecePriorities priorities;
  // The record is found although it says "x/a", because records are looked up by the last part of
  // their path. Its chunk size equals the piece size, so chunk n is piece n; the list {16} alone
  // would leave the whole file at level 0.
  priorities.LoadPriorityText(
      "[FileName=x/a]\n[FileSizeBytes=48]\n[ChunkSizeBytes=16]\n[PriorityCount=3]\n"
      "<0;1>:0;\n<1;2>:1;\n<2;3>:2;\n");
  // With an empty set the untagged file "a" matches, while "b" with its NEXT tag does not and so
  // gets -1.
  TagSet tags;
  bool hasNext = false;
  priorities.Compute(*layout, tags, &hasNext);
  return priorities;
}

// Without matchAll a file matches when each of its tags is in the set, so an untagged file matches
// any set, but {A, C} fails against {A, B} because of C. With matchAll the number of tags must
// agree as well, which is why {A} fails against {A, B}. Case counts.
TEST(TagSetTest, MatchesByTheSetsTagsAndMatchAllByTheirCount) {
  struct Case {
    Tags set;
    bool matchAll;
    Tags file;
    bool matches;
  } cases[] = {
      {{"A", "B"}, true, {"A"}, false},
      {{"A", "B"}, false, {"A"}, true},
      {{"A", "B"}, true, {"A", "B"}, true},
      {{"A", "B"}, false, {"A", "B"}, true},
      {{}, false, {}, true},
      {{}, false, {"A"}, false},
      {{"A"}, false, {"a"}, false},
      {{"A"}, true, {}, false},
      {{"A"}, false, {}, true},
      {{"A", "B"}, false, {"A", "C"}, false},
  };
  for (const Case& c : cases) {
    TagSet tags(c.set);
    tags.SetMatchAll(c.matchAll);
    EXPECT_EQ(tags.Matches(c.file), c.matches)
        << testing::PrintToString(c.set) << (c.matchAll ? " all " : " ")
        << testing::PrintToString(c.file);
  }
  TagSet tags({"A"});
  // Adding keeps what is there and skips duplicates: {A} plus {B, A} gives {A, B}. SetTag and
  // SetTags replace the whole set instead.
  tags.AddTags({"B", "A"});
  EXPECT_EQ(tags.Tags(), (Tags{"A", "B"}));
  tags.SetTag("C");
  EXPECT_EQ(tags.Tags(), (Tags{"C"}));
  tags.SetTags({"D", "E"});
  EXPECT_EQ(tags.Tags(), (Tags{"D", "E"}));
  tags.Clear();
  EXPECT_TRUE(tags.Tags().empty());
}

TEST(PriorityFileTest, TheExampleDescribesOneFileOfFourChunksAtTwoLevels) {
  const std::vector<PriorityFileRecord> records = Parse(kExample);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "data/file1");
  EXPECT_EQ(records[0].size, 1048576);
  EXPECT_EQ(records[0].chunkSize, 262144);
  // The index of a bucket is its level, and its content is the written-out list of chunks, without
  // the end of each range.
  EXPECT_EQ(records[0].buckets, (std::vector<std::vector<int32_t>>{{0, 1}, {2, 3}}));
  // CR line ends, leading blanks and high bytes, and empty lines are skipped alike.
  EXPECT_EQ(Parse("\r\n  [FileName=f]\r\n\t\xC2\xA0[PriorityCount=1]\r\r<5;7>:0;\r\n").size(), 1u);
}

// A record enters the result only once as many range lines were read as PriorityCount says. A line
// that cannot be accepted stops the parse but keeps the records finished before it, so the cases
// with a bad line between two examples give 1, not 2 or 0.
TEST(PriorityFileTest, RecordsCompleteOnlyWithTheirRangeLines) {
  struct Case {
    const char* what;
    std::string text;
    size_t records;
  } cases[] = {
      {"no final line break: the last range line loses its ';'",
       std::string(kExample, std::string(kExample).size() - 1), 0},
      {"count 0 completes at once", "[FileName=a]\n[PriorityCount=0]\n[FileName=b]\n", 1},
      {"range lines never reach the count", "[PriorityCount=3]\n<0;1>:0;\n<1;2>:0;\n", 0},
      {"unknown keys change nothing", "[Other=1]\n[PriorityCount=1]\n<0;1>:0;\n", 1},
      {"a bad line ends the parse", std::string(kExample) + "junk\n" + kExample, 1},
      {"range line without ':' behind '>'",
       std::string(kExample) + "[PriorityCount=1]\n<0;1>0;\n" + kExample, 1},
      {"bracket line without ']'", "[PriorityCount=1\n<0;1>:0;\n", 0},
      {"negative level", "[PriorityCount=1]\n<0;1>:-1;\n", 0},
      {"level above the limit", "[PriorityCount=1]\n<0;1>:1024;\n", 0},
      {"negative chunk", "[PriorityCount=1]\n<-2;1>:0;\n", 0},
      {"too many chunks", "[PriorityCount=1]\n<0;2000000000>:0;\n", 0},
      {"a NUL byte ends the text", std::string("[PriorityCount=0]\n\0[PriorityCount=0]\n", 37), 1},
  };
  // The NUL case passes its length, 18 + 1 + 18 = 37, because a string built from the bare literal
  // would already end at the NUL and never test the parser.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text).size(), c.records) << c.what;
}

// Level 2 needs buckets 0 to 2 to exist, so three empty ones appear. The empty range also counts
// as the one line that PriorityCount asks for; otherwise the record would not complete.
TEST(PriorityFileTest, EmptyRangeStillMakesItsBucketsAndCounts) {
  const std::vector<PriorityFileRecord> records = Parse("[PriorityCount=1]\n<3;3>:2;\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].buckets, (std::vector<std::vector<int32_t>>{{}, {}, {}}));
}

TEST(PiecePrioritiesTest, NoPriorityListsLeaveEveryPieceAtLevelZero) {
  const TorrentLayout layout =
      LayoutOf(16, {Entry("a", 32, "streaming"), Entry("b", 32, "loose", {"NEXT"})});
  PiecePriorities priorities;
  TagSet tags;
  bool hasNext = false;
  // File "b" does not match the empty set, yet it is not marked -1 here: with no priority list in
  // the torrent, neither the levels nor hasNext react to its tag.
  priorities.Compute(layout, tags, &hasNext);
  EXPECT_EQ(priorities.Levels(), (Levels{0, 0, 0, 0}));  // the unwanted file's pieces too
  EXPECT_EQ(priorities.LevelCount(), 0);
  EXPECT_FALSE(hasNext);
}

// The streamed file fills pieces 0 to 3, and piece 4 belongs to the file whose tag does not match,
// hence the -1 at the end of each row. With {16, 48}, pieces 1 and 2 lie between the offsets and
// get level 1; piece 3, behind the end mark, falls back to 0.
TEST(PiecePrioritiesTest, StreamedFilesTakeTheirLevelsFromTheirLists) {
  struct Case {
    const char* what;
    std::vector<int64_t> list;
    int32_t version;
    Levels levels;
  } cases[] = {
      {"one offset with the end mark", {16}, -1, {0, 0, 0, 0, -1}},
      {"two offsets with the end mark", {16, 48}, 0, {0, 1, 1, 0, -1}},
      {"offsets of a later version, no end mark", {16, 32, 48}, 1, {0, 1, 0, 2, -1}},
      {"one offset without the end mark", {20}, 1, {0, 0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    const TorrentLayout layout =
        LayoutOf(16, {Streaming("s", 64, c.list, c.version), Entry("n", 16, "loose", {"NEXT"})});
    PiecePriorities priorities;
    TagSet tags;
    bool hasNext = false;
    priorities.Compute(layout, tags, &hasNext);
    EXPECT_EQ(priorities.Levels(), c.levels) << c.what;
    EXPECT_TRUE(hasNext) << c.what;
  }
}

// The list alone gives 0 1 1 0. A fitting record replaces it entirely instead of being laid over
// it: chunk 2, named by no range, ends at 0 and not at the list's 1, and a record without ranges
// leaves all at 0. A record whose chunk size differs from the piece size is ignored, so the list
// applies again.
TEST(PiecePrioritiesTest, RecordOfThePriorityFileOverridesTheListWhenItFits) {
  const std::string record =
      "[FileName=deep/s]\n[FileSizeBytes=64]\n[ChunkSizeBytes=16]\n"
      "[PriorityCount=2]\n<0;2>:1;\n<3;4>:0;\n";
  struct Case {
    const char* what;
    std::string text;
    Levels levels;
  } cases[] = {
      {"fits", record, {1, 1, 0, 0}},  // chunk 2 is in no bucket: it keeps its level
      {"another chunk size",
       "[FileName=s]\n[FileSizeBytes=64]\n[ChunkSizeBytes=32]\n"
       "[PriorityCount=1]\n<0;1>:3;\n",
       {0, 1, 1, 0}},
      {"no record at all", "", {0, 1, 1, 0}},
      {"a record without ranges maps nothing",
       "[FileName=s]\n[FileSizeBytes=64]\n[ChunkSizeBytes=16]\n[PriorityCount=0]\n",
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PiecePriorities priorities;
    priorities.LoadPriorityText(c.text);
    TagSet tags;
    bool hasNext = false;
    priorities.Compute(LayoutOf(16, {Streaming("s", 64, {16, 48}, 0)}), tags, &hasNext);
    EXPECT_EQ(priorities.Levels(), c.levels) << c.what;
  }
}

// Both slash and backslash separate path parts, so both records are indexed as "x" and the second,
// of size 7, takes the entry. Records() still holds the two, and a full path finds nothing.
TEST(PiecePrioritiesTest, LoadingIndexesByOwnNameAndALaterRecordWins) {
  PiecePriorities priorities;
  priorities.LoadPriorityText(
      "[FileName=a\\x]\n[PriorityCount=0]\n[FileName=b/x]\n[FileSizeBytes=7]\n[PriorityCount=0]\n");
  ASSERT_EQ(priorities.Records().size(), 2u);
  ASSERT_NE(priorities.FindRecord("x"), nullptr);
  EXPECT_EQ(priorities.FindRecord("x")->size, 7);
  EXPECT_EQ(priorities.FindRecord("b/x"), nullptr);
}

TEST(PiecePrioritiesTest, ExportReorderAndNamedFilesFirst) {
  TorrentLayout layout;
  PiecePriorities priorities = ThreeLevelsAndUnwanted(&layout);
  ASSERT_EQ(priorities.Levels(), (Levels{0, 1, 2, -1}));

  std::vector<int32_t> exported;
  priorities.ExportPiecePriorities(&exported);
  // Exported values are the level plus one, which leaves 0 free for unwanted pieces.
  EXPECT_EQ(exported, (std::vector<int32_t>{1, 2, 3, 0}));

  // The priority is 7, libtorrent's highest, minus the level; -1 becomes dont_download.
  const std::vector<lt::download_priority_t> download = priorities.DownloadPriorities();
  EXPECT_EQ(download, (std::vector<lt::download_priority_t>{
                          lt::download_priority_t{7}, lt::download_priority_t{6},
                          lt::download_priority_t{5}, lt::dont_download}));
  // Levels are counted from the given first level, and those below it stay capped at 7: piece 0
  // has level 0, under 2.
  EXPECT_EQ(priorities.DownloadPriorities(2)[0], lt::download_priority_t{7});

  // The named level moves to the front and the others keep their order behind it: 2 becomes 0, 0
  // becomes 1, 1 becomes 2. Unwanted pieces stay at -1.
  priorities.ReorderLevels({2});
  EXPECT_EQ(priorities.Levels(), (Levels{1, 2, 0, -1}));

  // A fresh object is needed, since the levels above were just reordered. "a" stands at index 1 of
  // the names, and all its pieces get level 1; the unknown name changes no piece.
  PiecePriorities named = ThreeLevelsAndUnwanted(&layout);
  named.PutFilesFirst(layout, {"missing", "a"});
  EXPECT_EQ(named.Levels(), (Levels{1, 1, 1, -1}));
}

TEST(PiecePrioritiesTest, BucketsAndLevelInformation) {
  TorrentLayout layout;
  PiecePriorities priorities = ThreeLevelsAndUnwanted(&layout);
  // Thresholds are inclusive upper bounds: levels up to the first lie in bucket 0, those above it
  // up to the second in bucket 1, the rest in bucket 2. An unknown slot such as 17 reads as 0.
  priorities.SetThreshold(kFirstThresholdSlot, 0);
  priorities.SetThreshold(kSecondThresholdSlot, 1);
  EXPECT_EQ(priorities.GetThreshold(kFirstThresholdSlot), 0);
  EXPECT_EQ(priorities.GetThreshold(17), 0);
  EXPECT_EQ(priorities.BucketOf(0), 0);
  EXPECT_EQ(priorities.BucketOf(1), 1);
  EXPECT_EQ(priorities.BucketOf(2), 2);

  LevelTotals totals{};
  PieceLevelInfo info;
  // The first three totals are the wanted bytes per bucket, the last three the bytes already held;
  // piece 1 is missing, so bucket 1 holds 0. The unwanted piece 3 counts nowhere, though it is
  // held. An entry is twice the level plus one if held: piece 2 gives 2 * 2 + 1 = 5, piece 1 gives
  // 2, and unwanted pieces give 0.
  priorities.ComputeLevelInfo(layout, {true, false, true, true}, &totals, &info);
  EXPECT_EQ(totals.bytes, (std::array<uint64_t, 6>{16, 16, 16, 16, 0, 16}));
  EXPECT_EQ(info.entries, (std::vector<int32_t>{1, 2, 5, 0}));
  EXPECT_EQ(info.highestLevel, 2);
  // An empty list of held pieces means that none is held.
  EXPECT_EQ(priorities.ComputeTotals(layout, {}).bytes, (std::array<uint64_t, 6>{16, 16, 16, 0, 0, 0}));
}

// The strict bucket order: the buckets after the open one are not wanted at all until it is
// complete; the open bucket's levels count from its first level; with no bucket open (all
// complete, or none set) nothing is held. Whether the torrent is whole is asked of every wanted
// piece, held back or not.
TEST(PiecePrioritiesTest, TheBucketsAfterTheOpenOneAreHeldBackWhole) {
  TorrentLayout layout;
  PiecePriorities priorities = ThreeLevelsAndUnwanted(&layout);  // levels 0 1 2 -1
  priorities.SetThreshold(kFirstThresholdSlot, 0);
  priorities.SetThreshold(kSecondThresholdSlot, 1);
  using P = lt::download_priority_t;
  struct Case {
    int32_t firstOpenLevel, openBucket;
    std::vector<P> want;
  } cases[] = {
      {0, 0, {P{7}, lt::dont_download, lt::dont_download, lt::dont_download}},
      {1, 1, {P{7}, P{7}, lt::dont_download, lt::dont_download}},
      {2, 2, {P{7}, P{7}, P{7}, lt::dont_download}},
      {0, -1, {P{7}, P{6}, P{5}, lt::dont_download}},
  };
  // In the row {1, 1}, piece 1 has the first open level and gets 7, piece 0 of the earlier bucket
  // stays at 7, and piece 2 in bucket 2 is held back. With -1 as the open bucket the plain 7, 6, 5
  // remain.
  for (const Case& c : cases) {
    EXPECT_EQ(priorities.DownloadPriorities(c.firstOpenLevel, c.openBucket), c.want)
        << c.openBucket;
  }
  // The open bucket whole is not the torrent whole; the unwanted piece is never missed.
  EXPECT_TRUE(priorities.LacksWantedPiece({true, false, false, false}));
  // A list shorter than the torrent counts the pieces beyond its end as missing, here piece 2.
  EXPECT_TRUE(priorities.LacksWantedPiece({true, true}));
  EXPECT_FALSE(priorities.LacksWantedPiece({true, true, true, false}));
  EXPECT_TRUE(priorities.BucketHasPieces(1));
  // Equal bounds leave no level that is above 0 and at most 0, so bucket 1 is empty.
  priorities.SetThreshold(kSecondThresholdSlot, 0);  // bucket 1 empty: levels 1 and 2 in bucket 2
  EXPECT_FALSE(priorities.BucketHasPieces(1));
  EXPECT_TRUE(priorities.BucketHasPieces(2));
  // Without bucket bounds every level lies in bucket 0: nothing is held.
  PiecePriorities unbounded = ThreeLevelsAndUnwanted(&layout);
  unbounded.SetThreshold(kFirstThresholdSlot, std::numeric_limits<int32_t>::max());
  unbounded.SetThreshold(kSecondThresholdSlot, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(unbounded.DownloadPriorities(0, 0), unbounded.DownloadPriorities());
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
