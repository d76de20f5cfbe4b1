// The storage of one torrent: the byte space over files of every kind, reads and writes across
// file boundaries, piece presence, the disk-space test and how file errors reach the engine.
#include <cerrno>
#include <string>

#include "agent/download/storage/LooseStorageFile.h"
#include "agent/download/storage/TagSet.h"
#include "agent/download/storage/internal/TorrentStorage.h"
#include "agent/download/storage/tests/StorageTestSupport.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "core/System/File/Paths.h"

namespace Shared::BitTorrent::Testing {
namespace {

constexpr int64_t kPiece = 16;

class TorrentStorageFilesTest : public TorrentStorageTest {
 protected:
  std::unique_ptr<quillmar_storage> Make(TorrentLayout layout, std::vector<std::string> tags = {}) {
    auto callback =
        std::make_unique<QlmStorageProgressCallback>(nullptr, std::make_shared<TagSet>(tags), 0);
    return std::make_unique<quillmar_storage>(std::move(layout), m_dir, std::move(callback),
                                              &m_volume);
  }
  // Loose "a" 10, alignment 6, streaming "s" 16, loose "z" 0, unwanted streaming "d" 16, a
  // piece of alignment only, loose "b" 5: five pieces of 16 bytes, the last one of 5.
  static TorrentLayout MixedLayout() {
    return LayoutOf(kPiece, {Entry("t/a", 10), Entry("t/pad1/alignment", 6, "alignment"),
                             Entry("t/s", 16, "Streaming"), Entry("t/z", 0),
                             Entry("t/d", 16, "streaming", {"NEXT"}),
                             Entry("t/pad2/alignment", 16, "alignment"), Entry("t/b", 5)});
  }
  static std::string ReadPiece(quillmar_storage& storage, int32_t piece, int32_t offset,
                               int32_t length, lt::storage_error* error) {
    std::string out(static_cast<size_t>(length), '?');
    const int done = storage.Read(piece, offset, out.data(), length, error);
    return done < 0 ? "<fail>" : out.substr(0, static_cast<size_t>(done));
  }

  FakeVolume m_volume{uint64_t{1} << 40};
};

TEST_F(TorrentStorageFilesTest, EveryKindOfFileTakesItsShareOfThePieces) {
  auto storage = Make(MixedLayout());
  lt::storage_error error;
  ASSERT_TRUE(storage->Open(&error)) << error.ec.message();
  EXPECT_EQ(storage->TotalSize(), 69u);
  EXPECT_EQ(storage->FileAt(32)->GetKind(), kKindDummy);  // "z" has no entry of its own
  EXPECT_TRUE(Exists("t/z"));
  // Only the piece of alignment data is there from the start.
  for (int32_t piece = 0; piece < 5; ++piece) EXPECT_EQ(storage->PiecePresent(piece), piece == 3);

  const std::string piece0 = Bytes(16, 1);
  ASSERT_EQ(storage->Write(0, 0, piece0.data(), 16, &error), 16);
  EXPECT_EQ(ReadPiece(*storage, 0, 0, 16, &error), piece0.substr(0, 10) + std::string(6, '\0'));
  EXPECT_TRUE(storage->PiecePresent(0));

  const std::string piece1 = Bytes(16, 2);
  ASSERT_EQ(storage->Write(1, 0, piece1.data(), 16, &error), 16);
  EXPECT_EQ(ReadPiece(*storage, 1, 4, 12, &error), piece1.substr(4));
  EXPECT_TRUE(storage->PiecePresent(1));

  // The unwanted streamed file holds its bytes for the hash check, never counts as present and
  // reads as zeros once the piece has been hashed.
  const std::string piece2 = Bytes(16, 3);
  ASSERT_EQ(storage->Write(2, 0, piece2.data(), 16, &error), 16);
  EXPECT_FALSE(storage->PiecePresent(2));
  char hashed[16];
  ASSERT_TRUE(storage->ReadForHash(2, 0, hashed, 16, &error));
  EXPECT_EQ(std::string(hashed, 16), piece2);
  storage->ForgetHeldData(2);
  EXPECT_EQ(ReadPiece(*storage, 2, 0, 16, &error), std::string(16, '\0'));
  EXPECT_FALSE(Exists("t/d"));

  // The last piece is short.
  EXPECT_EQ(storage->PieceSize(4), 5);
  ASSERT_EQ(storage->Write(4, 0, "bbbbb", 5, &error), 5);
  std::vector<bool> good(5, true);
  storage->CompleteFilesOf(4, good);
  EXPECT_EQ(ReadText("t/b"), "bbbbb");
  EXPECT_FALSE(Exists("t/b.part"));
  EXPECT_FALSE(Exists("t/a"));  // its pieces were not all good yet
}

TEST_F(TorrentStorageFilesTest, ReadsAndWritesOutsideWhatIsThereFailAsTheEngineExpects) {
  auto storage = Make(MixedLayout());
  lt::storage_error error;
  ASSERT_TRUE(storage->Open(&error));
  struct Case {
    const char* what;
    int32_t piece, offset, length;
    lt::error_code code;
  } cases[] = {
      {"across the piece end", 0, 8, 16, lt::error_code(EINVAL, boost::system::generic_category())},
      {"past the last piece", 5, 0, 1, lt::error_code(EINVAL, boost::system::generic_category())},
      {"not written yet", 0, 0, 16, lt::errors::make_error_code(lt::errors::file_too_short)},
  };
  for (const Case& c : cases) {
    lt::storage_error failure;
    EXPECT_EQ(ReadPiece(*storage, c.piece, c.offset, c.length, &failure), "<fail>") << c.what;
    EXPECT_EQ(failure.ec, c.code) << c.what;
  }
  // A block that reaches past its piece is refused whole.
  const std::string data = Bytes(20, 4);
  lt::storage_error failure;
  EXPECT_EQ(storage->Write(0, 4, data.data(), 20, &failure), -1);
  EXPECT_EQ(failure.ec, lt::error_code(EINVAL, boost::system::generic_category()));
  EXPECT_FALSE(storage->RangePresent(0, 4, 1));
}

TEST_F(TorrentStorageFilesTest, FileErrorsReachTheEngineWithTheirFile) {
  WriteText("whole", Bytes(16, 5));
  auto storage = Make(LayoutOf(kPiece, {Entry("whole", 16), Entry("loose", 16)}));
  lt::storage_error error;
  ASSERT_TRUE(storage->Open(&error));

  GetFaults().FailReads("whole", Quillmar::File::kErrorNotFound);
  EXPECT_EQ(ReadPiece(*storage, 0, 0, 16, &error), "<fail>");
  EXPECT_EQ(error.ec, lt::error_code(ENOENT, boost::system::generic_category()));
  EXPECT_EQ(error.file(), lt::file_index_t(0));
  EXPECT_EQ(error.operation, lt::operation_t::file_read);

  error = lt::storage_error();
  GetFaults().FailWritesAfter("loose.part", 0, Quillmar::File::kErrorDiskFull);
  const std::string data = Bytes(16, 6);
  EXPECT_EQ(storage->Write(1, 0, data.data(), 16, &error), -1);
  EXPECT_EQ(error.ec, boost::system::errc::no_space_on_device);
  EXPECT_EQ(error.file(), lt::file_index_t(1));
  EXPECT_EQ(error.operation, lt::operation_t::file_write);
}

TEST_F(TorrentStorageFilesTest, CoreErrorsMapToTheEngineErrors) {
  const struct {
    int32_t core;
    int errnoValue;
  } table[] = {{1, EEXIST}, {2, ENOENT},  {3, EACCES}, {4, EACCES},
               {8, EINVAL}, {11, ENOSPC}, {7, EIO},    {105, EIO},
               // what the file layer leaves for a failed system call: 100 + errno
               {100 + ENOSPC, ENOSPC}, {100 + EDQUOT, ENOSPC}, {100 + EACCES, EACCES}};
  for (const auto& row : table)
    EXPECT_EQ(ErrorCodeOf(row.core),
              lt::error_code(row.errnoValue, boost::system::generic_category()))
        << row.core;
  EXPECT_FALSE(ErrorCodeOf(0));
}

TEST_F(TorrentStorageFilesTest, FailedOpeningNamesTheFileAndTheNextOpeningStartsAgain) {
  WriteText("blocker", "in the way");
  auto storage = Make(LayoutOf(kPiece, {Entry("first", 8), Entry("blocker/inner", 8)}));
  lt::storage_error error;
  EXPECT_FALSE(storage->Open(&error));
  EXPECT_TRUE(error.ec);
  EXPECT_EQ(error.file(), lt::file_index_t(1));
  EXPECT_EQ(error.operation, lt::operation_t::file_open);
  EXPECT_FALSE(storage->IsOpen());

  ASSERT_EQ(unlink(Path("blocker").c_str()), 0);
  error = lt::storage_error();
  EXPECT_TRUE(storage->Open(&error)) << error.ec.message();
}

TEST_F(TorrentStorageFilesTest, InvalidatedPieceOfAStreamedFileIsMissingAgain) {
  Quillmar::Streaming::SetChunkSize(16);  // blocks of the streamed file as small as the pieces
  auto storage = Make(LayoutOf(kPiece, {Entry("s", 32, "streaming")}));
  lt::storage_error error;
  ASSERT_TRUE(storage->Open(&error));
  const std::string data = Bytes(32, 7);
  ASSERT_EQ(storage->Write(0, 0, data.data(), 16, &error), 16);
  ASSERT_EQ(storage->Write(1, 0, data.data() + 16, 16, &error), 16);
  EXPECT_TRUE(storage->PiecePresent(0));
  EXPECT_TRUE(storage->InvalidatePiece(1));
  EXPECT_TRUE(storage->PiecePresent(0));
  EXPECT_FALSE(storage->PiecePresent(1));
}

// A piece that fails shares its first or last block of a streamed file with a neighbour: the
// neighbour's bytes stay readable (its uploads, its check), the shared block counts as missing
// until the failed piece comes again, and a neighbour never written is not made up.
TEST_F(TorrentStorageFilesTest, AFailedPieceForgetsOnlyItsOwnBytesOfABlockItSharesWithANeighbour) {
  Quillmar::Streaming::SetChunkSize(32);  // blocks of two pieces each
  auto storage = Make(LayoutOf(kPiece, {Entry("s", 96, "streaming")}));
  lt::storage_error error;
  ASSERT_TRUE(storage->Open(&error));
  const std::string data = Bytes(96, 5);
  auto bytesOf = [&](int32_t piece) { return data.substr(16 * static_cast<size_t>(piece), 16); };
  for (const int32_t piece : {0, 1, 2, 3, 5})
    ASSERT_EQ(storage->Write(piece, 0, bytesOf(piece).data(), 16, &error), 16) << piece;
  struct Case {
    int32_t failed;
    int32_t neighbour;
    bool neighbourWritten;
  };
  for (const Case c : {Case{1, 0, true}, Case{2, 3, true}, Case{5, 4, false}}) {
    SCOPED_TRACE("failed " + std::to_string(c.failed));
    ASSERT_TRUE(storage->InvalidatePiece(c.failed));
    EXPECT_FALSE(storage->PiecePresent(c.failed));
    EXPECT_EQ(ReadPiece(*storage, c.failed, 0, 16, &error), "<fail>");
    std::string hashed(16, '?');
    ASSERT_TRUE(storage->ReadForHash(c.neighbour, 0, hashed.data(), 16, &error));
    if (c.neighbourWritten) {
      EXPECT_EQ(hashed, bytesOf(c.neighbour));
      EXPECT_EQ(ReadPiece(*storage, c.neighbour, 0, 16, &error), bytesOf(c.neighbour));
    } else {
      EXPECT_EQ(hashed, std::string(16, '\0'));
      EXPECT_EQ(ReadPiece(*storage, c.neighbour, 0, 16, &error), "<fail>");
    }
    EXPECT_FALSE(storage->PiecePresent(c.neighbour));
  }
  for (const int32_t piece : {1, 2, 4, 5})
    ASSERT_EQ(storage->Write(piece, 0, bytesOf(piece).data(), 16, &error), 16) << piece;
  for (int32_t piece = 0; piece < 6; ++piece) {
    EXPECT_TRUE(storage->PiecePresent(piece)) << piece;
    EXPECT_EQ(ReadPiece(*storage, piece, 0, 16, &error), bytesOf(piece)) << piece;
  }
}

// A piece that ends inside a block of a streamed file is checked, and uploaded, before the next
// piece brings the block's rest: it reads back what it wrote, and what is not there yet is zeros.
TEST_F(TorrentStorageFilesTest, APieceEndingInsideAStreamedBlockReadsBackBeforeTheBlockIsWhole) {
  Quillmar::Streaming::SetChunkSize(32);  // one block of "s" spans the pieces 0, 1 and 2
  auto storage = Make(LayoutOf(kPiece, {Entry("a", 8), Entry("s", 40, "streaming")}));
  lt::storage_error error;
  ASSERT_TRUE(storage->Open(&error));
  const std::string data = Bytes(48, 3);
  ASSERT_EQ(storage->Write(1, 0, data.data() + 16, 16, &error), 16);
  ASSERT_EQ(storage->Write(0, 0, data.data(), 16, &error), 16);
  for (const int32_t piece : {0, 1}) {
    std::string hashed(16, '?');
    ASSERT_TRUE(storage->ReadForHash(piece, 0, hashed.data(), 16, &error)) << piece;
    EXPECT_EQ(hashed, data.substr(16 * static_cast<size_t>(piece), 16)) << piece;
    EXPECT_EQ(ReadPiece(*storage, piece, 0, 16, &error), hashed) << piece;
  }
  std::string hashed(16, '?');
  ASSERT_TRUE(storage->ReadForHash(2, 0, hashed.data(), 16, &error));
  EXPECT_EQ(hashed, std::string(16, '\0'));
  EXPECT_FALSE(storage->PiecePresent(1));
  ASSERT_EQ(storage->Write(2, 0, data.data() + 32, 16, &error), 16);
  EXPECT_TRUE(storage->PiecePresent(0) && storage->PiecePresent(1) && storage->PiecePresent(2));
}

// The disk-space test: more free bytes than the wanted files still need plus the margin;
// exactly as many is not enough.
TEST_F(TorrentStorageFilesTest, DiskSpaceTestNeedsMoreThanWhatTheWantedFilesStillNeed) {
  const uint64_t looseSize = 100000;
  // A loose file needs its whole ".part" (a 16-byte header per 16 KiB block) and the final copy.
  const uint64_t looseNeed = looseSize + 16 * 7 + looseSize;
  TorrentLayout layout =
      LayoutOf(kPiece, {Entry("game/a", looseSize), Entry("game/s", 50000, "streaming"),
                        Entry("game/x/ALIGNMENT", 4096, "loose"),         // left out by its name
                        Entry("game/u", 70000, "streaming", {"NEXT"})});  // not wanted
  struct Case {
    const char* what;
    std::string partBytes;  // already in "game/a.part"
    uint64_t needed;
  } cases[] = {
      {"nothing on disk", "", looseNeed + 50000 + kDiskSpaceMargin},
      {"part of the .part written", std::string(40000, 'p'),
       looseNeed - 40000 + 50000 + kDiskSpaceMargin},
  };
  for (const Case& c : cases) {
    Quillmar::File::CreateParentDirectories(Path("game/a.part").c_str());
    WriteText("game/a.part", c.partBytes);
    auto storage = Make(layout);
    EXPECT_EQ(storage->NeededBytes(), c.needed) << c.what;
    m_volume.Set(c.needed);
    EXPECT_FALSE(storage->HasEnoughDiskSpace()) << c.what;
    lt::storage_error error;
    EXPECT_FALSE(storage->Open(&error)) << c.what;
    EXPECT_EQ(error.ec, boost::system::errc::no_space_on_device) << c.what;
    EXPECT_EQ(error.file(), lt::file_index_t(-1)) << c.what;
    m_volume.Set(c.needed + 1);
    EXPECT_TRUE(storage->HasEnoughDiskSpace()) << c.what;
  }
}

TEST_F(TorrentStorageFilesTest, FilesAlreadyWholeNeedOnlyTheMargin) {
  WriteText("a", Bytes(20, 8));
  WriteText("b", Bytes(12, 9));
  auto storage = Make(LayoutOf(kPiece, {Entry("a", 20), Entry("b", 12)}));
  EXPECT_EQ(storage->NeededBytes(), kDiskSpaceMargin);
  m_volume.Set(kDiskSpaceMargin);
  lt::storage_error error;
  EXPECT_FALSE(storage->Open(&error));
  m_volume.Set(kDiskSpaceMargin + 1);
  EXPECT_TRUE(storage->Open(&error));
  EXPECT_TRUE(storage->PiecePresent(0));
  EXPECT_TRUE(storage->PiecePresent(1));
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
