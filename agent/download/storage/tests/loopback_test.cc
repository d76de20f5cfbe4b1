// Loopback transfers through the storage: a seeding session on libtorrent's own storage, a
// fetching session on ours. The bytes on disk, the pieces taken as present, the full check,
// the disk-space test and a full disk as the torrent sees them, priority buckets, and a piece
// that fails its hash check and is fetched again.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "agent/download/storage/PartRecords.h"
#include "agent/download/storage/PiecePriorities.h"
#include "agent/download/storage/TagSet.h"
#include "agent/download/storage/TorrentLayoutReader.h"
#include "agent/download/storage/internal/TorrentRecord.h"
#include "agent/download/storage/tests/SessionTestSupport.h"
#include "agent/download/storage/tests/StorageTestSupport.h"
#include "archive/Packages/Storage/PartialFile.h"

namespace Shared::BitTorrent::Testing {
namespace {

constexpr int kPiece = 16384;

std::string PartRecord(uint64_t offset, const std::string& data) {
  uint8_t header[kPartHeaderSize];
  EncodePartHeader(offset, static_cast<int32_t>(data.size()), header);
  return std::string(reinterpret_cast<char*>(header), kPartHeaderSize) + data;
}

SourceFile Loose(const std::string& path, size_t size, uint32_t seed) {
  return SourceFile{path, Bytes(size, seed), "loose", {}, {}, -1};
}
SourceFile Alignment(const std::string& path, size_t size) {
  return SourceFile{path, std::string(size, '\0'), "alignment", {}, {}, -1};
}
SourceFile Streaming(const std::string& path, size_t size, uint32_t seed) {
  return SourceFile{path, Bytes(size, seed), "streaming", {}, {}, -1};
}

class LoopbackTest : public TorrentStorageTest {
 protected:
  std::string Seed() const { return m_dir + "/seed"; }
  std::string Fetch() const { return m_dir + "/fetch"; }
  std::string Fetched(const std::string& path) const { return Fetch() + "/t/" + path; }
  void PutFetched(const std::string& path, const std::string& bytes) const {
    WriteFiles(Fetch(), {SourceFile{path, bytes, "", {}, {}, -1}});
  }
};

TEST_F(LoopbackTest, TransferIntoLooseStreamingAndAlignmentFilesPassesEveryHash) {
  const std::vector<SourceFile> files = {
      Loose("loose1", 40000, 1), Alignment("pad1/alignment", 3 * kPiece - 40000),
      Streaming("stream", 3 * kPiece + 100, 2), Alignment("pad2/alignment", 4 * kPiece - 100),
      Loose("loose2", 20000, 3)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  Seeder seeder(Seed(), torrent);
  {
    Fetcher fetcher;
    fetcher.Start(torrent, Fetch(), StorageSettings{});
    fetcher.Connect(seeder.Port());
    ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
    EXPECT_EQ(fetcher.hashFailures, 0);
    EXPECT_TRUE(fetcher.fileErrors.empty());
  }
  EXPECT_EQ(ReadFile(Fetched("loose1")), files[0].data);
  EXPECT_EQ(ReadFile(Fetched("loose2")), files[4].data);
  EXPECT_FALSE(FileExists(Fetched("loose1.part")));
  EXPECT_FALSE(FileExists(Fetched("loose2.part")));
  EXPECT_FALSE(FileExists(Fetched("pad1/alignment")));
  // The streamed file: its data first, then its block record, every block present.
  EXPECT_EQ(ReadFile(Fetched("stream")).substr(0, files[2].data.size()), files[2].data);
  std::unique_ptr<Quillmar::Storage::PartialFile> stream =
      Quillmar::Storage::PartialFile::OpenLocal(Fetched("stream").c_str(), files[2].data.size(), 0,
                                                nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->IsFullyPresent());
}

// The copy of a finished file into its final place (a ".part" of records, as writers before
// the data file made it, taken up again) holds up no other file: while the first file's copy is
// slowed down, the second file's blocks are all written. The torrent counts as finished only
// once both final files are in place; each ".part" goes once its final file is on the disk.
TEST_F(LoopbackTest, WritesGoOnDuringAFinalCopyAndTheTorrentFinishesAfterIt) {
  constexpr int kPieces = 24;
  const std::vector<SourceFile> files = {Loose("a", kPieces * kPiece, 31),
                                         Loose("b", kPieces * kPiece, 32)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  PutFetched("a.part", PartRecord(0, files[0].data.substr(0, (kPieces - 1) * kPiece)));
  Seeder seeder(Seed(), torrent);
  GetFaults().SlowWrites("/t/a.new-", 2000000);
  Fetcher fetcher;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  // "a" first, so that its copy runs while "b" is fetched.
  fetcher.Handle().set_flags(lt::torrent_flags::sequential_download);
  fetcher.Connect(seeder.Port());
  const int64_t fullPart = int64_t{kPieces} * kRangeRecordSize;
  bool writtenDuringCopy = false;
  bool finalAtFinish = false;
  ASSERT_TRUE(fetcher.Until([&] {
    if (SideFileExists(Fetched("a")) && !FileExists(Fetched("a")) &&
        (FileSize(Fetched("b.part")) == fullPart || FileExists(Fetched("b"))))
      writtenDuringCopy = true;
    if (!fetcher.Finished()) return false;
    finalAtFinish =
        ReadFile(Fetched("a")) == files[0].data && ReadFile(Fetched("b")) == files[1].data;
    return true;
  }));
  EXPECT_TRUE(writtenDuringCopy);
  EXPECT_TRUE(finalAtFinish);
  EXPECT_EQ(fetcher.hashFailures, 0);
  EXPECT_TRUE(fetcher.Until(
      [&] { return !FileExists(Fetched("a.part")) && !FileExists(Fetched("b.part")); }));
}

// The end of a download waits for its files to be in place, not for the disk: while the final
// file's flush is held up, the torrent finishes and its files are released, the final file is
// whole and its ".part" still beside it. The owner may remove the file before the flush ends;
// the ".part" goes all the same.
TEST_F(LoopbackTest, TheFilesAreReleasedInPlaceWhileTheirFlushRunsAndTheirPartGoesAfterIt) {
  const std::vector<SourceFile> files = {Loose("a", 6 * kPiece + 100, 41)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  Seeder seeder(Seed(), torrent);
  GetFaults().HoldFlushes("/t/a");
  Fetcher fetcher;
  // Before the session's end, which waits for the flush, whatever the test found.
  struct LetGo {
    ~LetGo() { GetFaults().LetFlushesGo(); }
  } letGo;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  fetcher.Connect(seeder.Port());
  const auto released = [&] {
    return std::any_of(fetcher.events.begin(), fetcher.events.end(), [](const StorageEvent& e) {
      return e.kind == StorageEvent::Kind::kFilesReleased;
    });
  };
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished() && released(); }, 60));
  EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
  ASSERT_TRUE(fetcher.Until([] { return GetFaults().HeldFlushes() == 1; }, 60));
  EXPECT_TRUE(FileExists(Fetched("a.part")));
  std::filesystem::remove(Fetched("a"));
  GetFaults().LetFlushesGo();
  EXPECT_TRUE(fetcher.Until([&] { return !FileExists(Fetched("a.part")); }, 60));
}

// A file whose disk is stuck holds up no other file: the torrent's other file is written,
// checked and put in place meanwhile, and the torrent finishes once the stuck writes go on.
TEST_F(LoopbackTest, AFileWhoseWritesAreStuckHoldsUpNoOtherFile) {
  const std::vector<SourceFile> files = {Loose("a", 4 * kPiece, 43), Loose("b", 4 * kPiece, 44)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  Seeder seeder(Seed(), torrent);
  GetFaults().HoldWrites("/t/a.part");
  Fetcher fetcher;
  struct LetGo {
    ~LetGo() { GetFaults().LetWritesGo(); }
  } letGo;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  fetcher.Connect(seeder.Port());
  ASSERT_TRUE(fetcher.Until([&] { return FileExists(Fetched("b")); }, 60));
  EXPECT_EQ(ReadFile(Fetched("b")), files[1].data);
  EXPECT_GE(GetFaults().HeldWrites(), 1);
  EXPECT_FALSE(fetcher.Finished());
  GetFaults().LetWritesGo();
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }, 60));
  EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
}

// What is on disk is taken as present without a hash check: whole pieces as have-bits, single
// blocks of other pieces as unfinished blocks; the seeder serves exactly the rest.
TEST_F(LoopbackTest, HaveBitsComeFromWhatIsPresentAndOnlyTheRestIsFetched) {
  const int piece = 2 * kPiece;
  const std::vector<SourceFile> files = {Loose("a", 2 * piece, 4), Loose("b", 2 * piece, 5),
                                         Streaming("s", 2 * piece, 6)};
  const auto torrent = MakeTorrent(files, piece);
  WriteFiles(Seed(), files);
  PutFetched("a", files[0].data);
  PutFetched("b.part", PartRecord(0, files[1].data.substr(0, kPiece)) +
                           PartRecord(piece, files[1].data.substr(piece, kPiece)));
  Seeder seeder(Seed(), torrent);
  Fetcher fetcher;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  const lt::add_torrent_params& added = fetcher.Added();
  ASSERT_EQ(added.have_pieces.size(), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(added.have_pieces.get_bit(lt::piece_index_t(i)), i < 2) << i;
  ASSERT_EQ(added.unfinished_pieces.size(), 2u);
  for (const int i : {2, 3}) {
    const lt::bitfield& blocks = added.unfinished_pieces.at(lt::piece_index_t(i));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks.get_bit(0));
    EXPECT_FALSE(blocks.get_bit(1));
  }
  fetcher.Connect(seeder.Port());
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
  EXPECT_EQ(seeder.Uploaded(), 6 * piece - 2 * piece - 2 * kPiece);
  EXPECT_EQ(fetcher.hashFailures, 0);
  EXPECT_EQ(ReadFile(Fetched("b")), files[1].data);
}

// A final file of the full size is trusted; with the full-check switch (or a forced re-check)
// every piece is hashed, and the damaged one is fetched again.
TEST_F(LoopbackTest, FullCheckHashesEveryPieceWhereTheShortcutTrustsTheFiles) {
  const int piece = 2 * kPiece;
  const std::vector<SourceFile> files = {Loose("a", 2 * piece, 7)};
  const auto torrent = MakeTorrent(files, piece);
  WriteFiles(Seed(), files);
  std::string damaged = files[0].data;
  damaged[piece + 5] ^= 0x5A;
  Seeder seeder(Seed(), torrent);
  for (const bool fullCheck : {false, true}) {
    PutFetched("a", damaged);
    const int64_t before = seeder.Uploaded();
    Fetcher fetcher;
    StorageSettings settings;
    settings.fullCheck = fullCheck;
    ASSERT_TRUE(fetcher.Start(torrent, Fetch(), settings));
    EXPECT_EQ(fetcher.Added().have_pieces.count(), fullCheck ? 0 : 2) << fullCheck;
    fetcher.Connect(seeder.Port());
    ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); })) << fullCheck;
    EXPECT_EQ(seeder.Uploaded() - before, fullCheck ? piece : 0) << fullCheck;
    EXPECT_EQ(ReadFile(Fetched("a")) == files[0].data, fullCheck) << fullCheck;
    if (fullCheck) continue;
    // A forced re-check hashes every piece too.
    fetcher.Handle().force_recheck();
    ASSERT_TRUE(
        fetcher.Until([&] { return seeder.Uploaded() - before == piece && fetcher.Finished(); }));
    EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
  }
}

// What a crash left in a ".part": a whole piece whose bytes never passed their check (the crash
// came between its last write and the check) is trusted by the shortcut; with the check of the
// written pieces it is hashed, forgotten and fetched again, while the good whole piece counts and
// the lone block of a piece not wholly written is kept.
TEST_F(LoopbackTest, TheCheckOfTheWrittenPiecesFetchesAgainOnlyAPieceThatFailsItsHash) {
  const int piece = 2 * kPiece;
  const std::vector<SourceFile> files = {Loose("a", 3 * piece, 9)};
  const auto torrent = MakeTorrent(files, piece);
  WriteFiles(Seed(), files);
  const std::string& data = files[0].data;
  std::string damaged = data.substr(piece, piece);
  damaged[kPiece + 3] ^= 0x5A;
  Seeder seeder(Seed(), torrent);
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check);
    std::filesystem::remove_all(Fetch());
    PutFetched("a.part", PartRecord(0, data.substr(0, piece)) + PartRecord(piece, damaged) +
                             PartRecord(2 * piece, data.substr(2 * piece, kPiece)));
    Fetcher fetcher;
    StorageSettings settings;
    settings.checkWritten = check;
    ASSERT_TRUE(fetcher.Start(torrent, Fetch(), settings));
    const lt::add_torrent_params& added = fetcher.Added();
    ASSERT_EQ(added.have_pieces.size(), 3);
    EXPECT_TRUE(added.have_pieces.get_bit(lt::piece_index_t(0)));
    EXPECT_EQ(added.have_pieces.get_bit(lt::piece_index_t(1)), !check) << "the damaged piece";
    EXPECT_FALSE(added.have_pieces.get_bit(lt::piece_index_t(2)));
    ASSERT_EQ(added.unfinished_pieces.count(lt::piece_index_t(2)), 1u);
    EXPECT_TRUE(added.unfinished_pieces.at(lt::piece_index_t(2)).get_bit(0));
    EXPECT_EQ(added.unfinished_pieces.count(lt::piece_index_t(1)), 0u);
    if (!check) continue;
    const int64_t before = seeder.Uploaded();
    fetcher.Connect(seeder.Port());
    ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
    EXPECT_EQ(seeder.Uploaded() - before, piece + kPiece);
    EXPECT_EQ(fetcher.hashFailures, 0);
    EXPECT_EQ(ReadFile(Fetched("a")), data);
  }
}

TEST_F(LoopbackTest, TooLittleFreeSpaceStopsTheTorrentWithNoSpace) {
  const std::vector<SourceFile> files = {Loose("a", 4 * kPiece, 8)};
  const auto torrent = MakeTorrent(files, kPiece);
  // The ".part" with a header per block, the final copy and the margin.
  const uint64_t needed = (4 * kPiece + 4 * 16) + 4 * kPiece + 1048576;
  auto volume = std::make_shared<FakeVolume>(needed);
  Fetcher fetcher(volume);
  lt::storage_error error;
  EXPECT_FALSE(fetcher.Start(torrent, Fetch(), StorageSettings{}, &error));
  EXPECT_EQ(error.ec, boost::system::errc::no_space_on_device);
  ASSERT_TRUE(fetcher.Until([&] { return static_cast<bool>(fetcher.Status().errc); }));
  EXPECT_EQ(fetcher.Status().errc, boost::system::errc::no_space_on_device);
  const lt::info_hash_t hash = torrent->info_hashes();
  EXPECT_FALSE(fetcher.Registry().HasEnoughDiskSpace(hash));
  volume->Set(needed + 1);
  EXPECT_TRUE(fetcher.Registry().HasEnoughDiskSpace(hash));
}

// A full disk: the session reports the file error and, as it does for a full disk, stops
// fetching and keeps seeding what it has.
TEST_F(LoopbackTest, DiskFullWhileWritingReachesTheTorrentAsNoSpace) {
  const std::vector<SourceFile> files = {Loose("a", 4 * kPiece, 9)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  Seeder seeder(Seed(), torrent);
  Fetcher fetcher;
  fetcher.Start(torrent, Fetch(), StorageSettings{});
  GetFaults().FailWritesAfter("a.part", kPiece + 16, Quillmar::File::kErrorDiskFull);
  fetcher.Connect(seeder.Port());
  ASSERT_TRUE(fetcher.Until([&] { return !fetcher.fileErrors.empty(); }));
  EXPECT_EQ(fetcher.fileErrors.front(), boost::system::errc::no_space_on_device);
  ASSERT_TRUE(fetcher.Until(
      [&] { return (fetcher.Status().flags & lt::torrent_flags::upload_mode) != 0; }));
  EXPECT_FALSE(fetcher.Finished());
}

// Whole pieces handed over by the application come without a waiting peer: with the write queue
// past its limit on a slow disk, they are still all written and the torrent finishes.
TEST_F(LoopbackTest, WholePiecesAddedWhileTheWriteQueueIsFullAreAllWritten) {
  constexpr int kBigPiece = 1 << 20;
  const std::vector<SourceFile> files = {Loose("a", 24 * size_t{kBigPiece}, 11)};
  const auto torrent = MakeTorrent(files, kBigPiece);
  Fetcher fetcher;
  fetcher.Start(torrent, Fetch(), StorageSettings{});
  ASSERT_TRUE(fetcher.Until([&] {
    return fetcher.Status().state == lt::torrent_status::downloading;
  }));
  GetFaults().SlowWrites("a.part", 100);
  for (int piece = 0; piece < torrent->num_pieces(); ++piece)
    fetcher.Handle().add_piece(lt::piece_index_t(piece), files[0].data.data() +
                                                           int64_t{piece} * kBigPiece);
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
  EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
}

// Blocks queued one after the other in a piece while the writer is busy go out as one write:
// the ".part" names each such run with one record, and every byte arrives where it belongs.
TEST_F(LoopbackTest, BlocksQueuedInOrderWhileTheWriterIsBusyAreWrittenTogether) {
  constexpr int kBigPiece = 1 << 18;  // sixteen blocks
  constexpr int kPieces = 8;
  const std::vector<SourceFile> files = {Loose("a", kPieces * size_t{kBigPiece}, 12)};
  const auto torrent = MakeTorrent(files, kBigPiece);
  Fetcher fetcher;
  struct LetGo {
    ~LetGo() {
      GetFaults().LetWritesGo();
      GetFaults().LetFlushesGo();
    }
  } letGo;
  fetcher.Start(torrent, Fetch(), StorageSettings{});
  ASSERT_TRUE(fetcher.Until([&] {
    return fetcher.Status().state == lt::torrent_status::downloading;
  }));
  GetFaults().HoldWrites("a.part.data");
  GetFaults().HoldFlushes("/t/a");
  for (int piece = 0; piece < kPieces; ++piece)
    fetcher.Handle().add_piece(lt::piece_index_t(piece), files[0].data.data() +
                                                           int64_t{piece} * kBigPiece);
  ASSERT_TRUE(fetcher.Until([] { return GetFaults().HeldWrites() == 1; }));
  // The session hands the disk every block of the pieces added while the first one waits.
  fetcher.Until([] { return false; }, 0.5);
  GetFaults().LetWritesGo();
  // The file is in place; its ".part" stays until the held flush is done.
  ASSERT_TRUE(fetcher.Until([] { return GetFaults().HeldFlushes() == 1; }, 60));
  EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
  const int64_t records = FileSize(Fetched("a.part")) / kRangeRecordSize;
  EXPECT_GE(records, kPieces);
  // Block by block it would be 128: the first block waited alone, then about one write a piece.
  EXPECT_LE(records, 2 * kPieces + 1);
  GetFaults().LetFlushesGo();
  EXPECT_TRUE(fetcher.Until([&] { return fetcher.Finished() && !FileExists(Fetched("a.part")); },
                            60));
}

// A streamed file of sixteen pieces whose "priorities" list makes the levels 0 (pieces 0-1),
// 1 (2-3), 0 (4-5) and 2 (6-15); thresholds 0 and 1 make them buckets 0, 1 and 2.
class BucketTest : public LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    SourceFile file = Streaming("s", 16 * kPiece, 10);
    file.priorities = {2 * kPiece, 4 * kPiece, 6 * kPiece};
    file.priorityVersion = 1;
    m_files = {file};
    m_torrent = MakeTorrent(m_files, kPiece);
    WriteFiles(Seed(), m_files);
    m_layout = ReadTorrentLayout(*m_torrent);
    TagSet tags;
    bool hasNext = false;
    m_priorities.Compute(m_layout, tags, &hasNext);
    m_priorities.SetThreshold(kFirstThresholdSlot, 0);
    m_priorities.SetThreshold(kSecondThresholdSlot, 1);
  }
  void Apply(Fetcher& fetcher) {
    fetcher.Handle().prioritize_pieces(m_priorities.DownloadPriorities());
    fetcher.Registry().SetPriorities(m_torrent->info_hashes(), m_priorities);
  }
  std::map<int32_t, int> Buckets(const Fetcher& fetcher) const {
    std::map<int32_t, int> seen;
    for (const StorageEvent& event : fetcher.events)
      if (event.kind == StorageEvent::Kind::kBucketComplete) ++seen[event.value];
    return seen;
  }

  std::vector<SourceFile> m_files;
  std::shared_ptr<const lt::torrent_info> m_torrent;
  TorrentLayout m_layout;
  PiecePriorities m_priorities;
};

TEST_F(BucketTest, EachBucketIsReportedOnceWhenItCompletes) {
  ASSERT_EQ(m_priorities.Levels(),
            (std::vector<int32_t>{0, 0, 1, 1, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  Seeder seeder(Seed(), m_torrent);
  Fetcher fetcher;
  fetcher.Start(m_torrent, Fetch(), StorageSettings{});
  Apply(fetcher);
  fetcher.Connect(seeder.Port());
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished() && Buckets(fetcher).size() == 3; }));
  EXPECT_EQ(Buckets(fetcher), (std::map<int32_t, int>{{0, 1}, {1, 1}, {2, 1}}));
  // Levels applied again change nothing that was reported.
  Apply(fetcher);
  fetcher.Until([] { return true; });
  EXPECT_EQ(Buckets(fetcher), (std::map<int32_t, int>{{0, 1}, {1, 1}, {2, 1}}));
}

// Verdicts may be posted in another order than the pieces came (several write workers): a
// bucket complete before a lower one waits for it, and both are reported in order, each once.
TEST_F(BucketTest, ABucketCompleteBeforeALowerOneIsReportedAfterIt) {
  TorrentRecord record(m_torrent, Fetch(), StorageSettings{}, nullptr);
  EXPECT_EQ(record.InOrder(record.SetBuckets(m_priorities)), std::vector<int32_t>{});
  const auto hashed = [&](std::initializer_list<int32_t> pieces) {
    std::vector<int32_t> found;
    for (const int32_t piece : pieces) {
      const std::vector<int32_t> completed = record.NoteHashed(piece, true);
      found.insert(found.end(), completed.begin(), completed.end());
    }
    return record.InOrder(found);
  };
  EXPECT_EQ(hashed({2, 3}), std::vector<int32_t>{});  // bucket 1 whole, bucket 0 not yet
  EXPECT_EQ(hashed({0, 1, 4}), std::vector<int32_t>{});
  EXPECT_EQ(hashed({5}), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(hashed({6, 7, 8, 9, 10, 11, 12, 13, 14}), std::vector<int32_t>{});
  EXPECT_EQ(hashed({15}), std::vector<int32_t>{2});
  EXPECT_EQ(record.InOrder({}), std::vector<int32_t>{});
}

// Two hash workers: a piece may be found good before its verdict is posted, after that of a
// piece hashed later. The files finish from what the checks found; a bucket completes only from
// the verdicts posted, so that it is never reported before the session has each of its pieces.
TEST_F(BucketTest, ABucketCompletesFromThePostedVerdictsNotFromTheChecksFindings) {
  TorrentRecord record(m_torrent, Fetch(), StorageSettings{}, nullptr);
  EXPECT_EQ(record.InOrder(record.SetBuckets(m_priorities)), std::vector<int32_t>{});
  for (const int32_t piece : {0, 1, 4, 5}) record.NoteChecked(piece, true);
  const std::vector<bool> good = record.GoodPieces();
  for (const int32_t piece : {0, 1, 4, 5}) EXPECT_TRUE(good[static_cast<size_t>(piece)]) << piece;
  EXPECT_EQ(record.InOrder(record.SetBuckets(m_priorities)), std::vector<int32_t>{});
  EXPECT_EQ(record.InOrder(record.NoteHashed(5, true)), std::vector<int32_t>{});
  EXPECT_EQ(record.InOrder(record.NoteHashed(0, true)), std::vector<int32_t>{});
  EXPECT_EQ(record.InOrder(record.NoteHashed(4, true)), std::vector<int32_t>{});
  EXPECT_EQ(record.InOrder(record.NoteHashed(1, true)), std::vector<int32_t>{0});
  // A verdict posted as failed takes the piece out of its bucket and of the files' view.
  record.NoteHashed(1, false);
  EXPECT_FALSE(record.GoodPieces()[1]);
  EXPECT_EQ(record.InOrder(record.NoteHashed(1, true)), std::vector<int32_t>{0});
}

TEST_F(BucketTest, StopAtBinPausesAtItsBucket) {
  const int32_t stopAtBin = 0;
  Seeder seeder(Seed(), m_torrent, 8 * kPiece);  // 8 pieces a second: the rest takes 1.5 s
  Fetcher fetcher;
  fetcher.Start(m_torrent, Fetch(), StorageSettings{});
  Apply(fetcher);
  bool paused = false;
  fetcher.onEvent = [&](const StorageEvent& event) {
    if (event.kind == StorageEvent::Kind::kBucketComplete && stopAtBin >= 0 &&
        stopAtBin <= event.value && !paused) {
      fetcher.Handle().pause();
      paused = true;
    }
  };
  fetcher.Connect(seeder.Port());
  ASSERT_TRUE(fetcher.Until([&] { return paused; }));
  ASSERT_TRUE(
      fetcher.Until([&] { return (fetcher.Status().flags & lt::torrent_flags::paused) != 0; }));
  const lt::torrent_status status = fetcher.Handle().status(lt::torrent_handle::query_pieces);
  for (const int piece : {0, 1, 4, 5}) EXPECT_TRUE(status.pieces.get_bit(lt::piece_index_t(piece)));
  EXPECT_LT(status.num_pieces, 16);
  // Bucket 0 came first (its pieces were asked for first); a bucket whose blocks were already
  // on the way may complete behind it.
  ASSERT_FALSE(fetcher.events.empty());
  const auto first = std::find_if(fetcher.events.begin(), fetcher.events.end(), [](const auto& e) {
    return e.kind == StorageEvent::Kind::kBucketComplete;
  });
  ASSERT_NE(first, fetcher.events.end());
  EXPECT_EQ(first->value, 0);
  EXPECT_EQ(Buckets(fetcher).count(2), 0u);
  // A pause is no end of the download: the files are closed without the release event, which
  // comes once the torrent has finished.
  const auto released = [&] {
    return std::any_of(fetcher.events.begin(), fetcher.events.end(), [](const StorageEvent& e) {
      return e.kind == StorageEvent::Kind::kFilesReleased;
    });
  };
  fetcher.Until([] { return true; });
  EXPECT_FALSE(released());
  fetcher.Handle().resume();
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished() && released(); }));
}

// The storage neither moves, renames nor deletes files: the session hears that nothing was done,
// and the files stay where they are.
TEST_F(LoopbackTest, MoveRenameAndDeleteReportThatNothingWasDone) {
  const std::vector<SourceFile> files = {Loose("a", 2 * kPiece, 12)};
  const auto torrent = MakeTorrent(files, kPiece);
  PutFetched("a", files[0].data);
  Fetcher fetcher;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
  bool moveFailed = false;
  bool renameFailed = false;
  bool deleteFailed = false;
  const auto watch = [&](lt::alert* alert) {
    moveFailed = moveFailed || lt::alert_cast<lt::storage_moved_failed_alert>(alert) != nullptr;
    renameFailed = renameFailed || lt::alert_cast<lt::file_rename_failed_alert>(alert) != nullptr;
    deleteFailed =
        deleteFailed || lt::alert_cast<lt::torrent_delete_failed_alert>(alert) != nullptr;
  };
  fetcher.Handle().move_storage(m_dir + "/elsewhere");
  fetcher.Handle().rename_file(lt::file_index_t(0), "t/b");
  ASSERT_TRUE(PumpUntil(
      fetcher.Session(), [&] { return moveFailed && renameFailed; }, watch));
  fetcher.Session().remove_torrent(fetcher.Handle(), lt::session::delete_files);
  ASSERT_TRUE(PumpUntil(
      fetcher.Session(), [&] { return deleteFailed; }, watch));
  EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
  EXPECT_FALSE(FileExists(m_dir + "/elsewhere"));
  EXPECT_FALSE(FileExists(Fetched("b")));
}

// Whether this process has the file open.
bool OpenHere(const std::string& path) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) return true;
  }
  return false;
}

// The end of a torrent's storage, which the end of a download waits for: it comes once the
// registry forgot the torrent and the last holder of its record (the session's disk I/O, a job
// of it; the test's reference here) let go, after its files were closed.
TEST_F(LoopbackTest, AStorageEndsOnceItsLastHolderLetsGoWithItsFilesClosed) {
  const std::vector<SourceFile> files = {Loose("a", 3 * kPiece, 43)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Fetch(), files);
  StorageRegistry registry;
  ASSERT_TRUE(registry.Register(torrent, Fetch(), StorageSettings{}));
  const lt::info_hash_t hash = torrent->info_hashes();
  const uint64_t registration = registry.RegistrationOf(hash);
  ASSERT_NE(registration, 0u);
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*torrent);
  lt::storage_error error;
  ASSERT_TRUE(registry.FillResumeData(&params, &error)) << error.ec.message();
  ASSERT_TRUE(OpenHere(Fetched("a")));

  std::shared_ptr<TorrentRecord> held = registry.Find(hash.get_best());
  registry.Unregister(hash);
  EXPECT_FALSE(registry.AwaitEnd(registration, std::chrono::milliseconds(50)))
      << "a record still held is no end";
  std::thread letGo([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  EXPECT_TRUE(registry.AwaitEnd(registration, std::chrono::seconds(10)));
  EXPECT_FALSE(OpenHere(Fetched("a")));
  letGo.join();
  // Nothing to wait for: no registration, or one that ended.
  EXPECT_TRUE(registry.AwaitEnd(0, std::chrono::milliseconds(0)));
  EXPECT_TRUE(registry.AwaitEnd(registration, std::chrono::milliseconds(0)));
}

TEST_F(LoopbackTest, TorrentAddedWithoutRegistrationFailsItsCheck) {
  const std::vector<SourceFile> files = {Loose("a", kPiece, 13)};
  const auto torrent = MakeTorrent(files, kPiece);
  Fetcher fetcher;
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*torrent);
  params.save_path = Fetch();
  lt::storage_error error;
  EXPECT_FALSE(fetcher.Registry().FillResumeData(&params, &error));
  EXPECT_EQ(error.ec, boost::system::errc::invalid_argument);
  lt::torrent_handle handle = fetcher.Session().add_torrent(params);
  ASSERT_TRUE(
      PumpUntil(fetcher.Session(), [&] { return static_cast<bool>(handle.status().errc); }));
  EXPECT_EQ(handle.status().errc, boost::system::errc::invalid_argument);
  EXPECT_FALSE(FileExists(Fetched("a.part")));
}

// A seeder whose copy of a piece is damaged: the piece fails its hash check, the storage forgets
// it and reports it, and the piece fetched again from a sound seeder replaces the bad bytes.
TEST_F(LoopbackTest, PieceFetchedAgainAfterAFailedHashReplacesTheBadBytes) {
  const std::vector<SourceFile> files = {Loose("a", 4 * kPiece, 11)};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  std::string damaged = files[0].data;
  damaged[2 * kPiece + 7] ^= 0x33;
  WriteFiles(m_dir + "/bad", {SourceFile{"a", damaged, "", {}, {}, -1}});
  auto bad = std::make_unique<Fetcher>();  // our storage trusts its file and seeds it
  ASSERT_TRUE(bad->Start(torrent, m_dir + "/bad", StorageSettings{}));
  ASSERT_TRUE(bad->Until([&] { return bad->Finished(); }));

  Fetcher fetcher;
  fetcher.Start(torrent, Fetch(), StorageSettings{});
  fetcher.Connect(bad->Session().listen_port());
  const auto invalid = [&] {
    return std::any_of(fetcher.events.begin(), fetcher.events.end(), [](const StorageEvent& e) {
      return e.kind == StorageEvent::Kind::kPieceInvalid && e.value == 2;
    });
  };
  // The storage tells of the bad piece before libtorrent's alert may have come: wait for both.
  ASSERT_TRUE(fetcher.Until([&] { return invalid() && fetcher.hashFailures >= 1; }));
  bad.reset();

  Seeder seeder(Seed(), torrent);
  fetcher.Connect(seeder.Port());
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
  fetcher.Session().pause();
  EXPECT_EQ(ReadFile(Fetched("a")), files[0].data);
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
