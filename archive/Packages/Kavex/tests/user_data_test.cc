// User data in front of an archive with raw-data MD5s: the stored size counts the room of one MD5
// per chunk of the area in front of the header, the table lies right behind the data, and the
// data reads back through its table whatever its size.
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/testing/ReadFixture.h"

namespace {

namespace K = Quillmar::Kavex;
namespace X = KavexFixture;
using X::Bytes;

class UserData : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
  }

  // Creates an archive with `reserved` bytes of user data and raw chunks of `chunk` bytes, and
  // writes `data` at the start of the user data.
  bool Create(const std::string& path, uint32_t reserved, uint32_t chunk, const Bytes& data) {
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    params.settings.rawChunkSize = static_cast<int32_t>(chunk);
    params.userDataSize = reserved;
    uint64_t archive = 0;
    if (!KFileCreateArchive(path.c_str(), &archive, &params)) return false;
    KFileHandle user = nullptr;
    bool ok = KFileCreateArchiveUserData(archive, reserved, &user) &&
              KFileWriteFile(user, data.data(), static_cast<uint32_t>(data.size()));
    ok = KFileCloseFile(user) && ok;
    return KFileCloseArchive(archive) && ok;
  }

  // The user data of the archive at `path`, read in one piece; false when the read fails.
  static bool ReadBack(const std::string& path, Bytes* out) {
    uint64_t archive = 0;
    if (!KFileOpenArchive(path.c_str(), 0, 0, &archive)) return false;
    KFileHandle user = nullptr;
    bool ok = KFileOpenArchiveUserData(archive, &user);
    if (ok) {
      out->assign(static_cast<size_t>(KFileGetFileSize(user)), 0xEE);
      uint32_t n = 0;
      ok = KFileReadFile(user, out->data(), static_cast<uint32_t>(out->size()), &n) &&
           n == out->size();
    }
    KFileCloseFile(user);
    KFileCloseArchive(archive);
    return ok;
  }
};

TEST_F(UserData, RoundTripsThroughItsChunkTable) {
  struct Case {
    uint32_t size, chunk;
    uint32_t storedSize, headerPosition;  // of the user-data block
  } cases[] = {
      {100, 4096, 100, 512},        {100, 16384, 100, 512},         {10000, 4096, 10048, 10240},
      {10000, 16384, 10000, 10240}, {100000, 4096, 100400, 100864}, {100000, 16384, 100112, 100352},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.size) + "/" + std::to_string(c.chunk);
    const std::string path =
        Path("u" + std::to_string(c.size) + "_" + std::to_string(c.chunk) + ".kvx");
    const Bytes data = X::Content(c.size, c.size + c.chunk);
    ASSERT_TRUE(Create(path, c.size, c.chunk, data)) << label << " " << K::ThreadLastDetailText();

    // On disk: the block, the data behind it, then one MD5 per chunk of the data.
    const Bytes file = Read(path);
    ASSERT_GT(file.size(), c.headerPosition) << label;
    EXPECT_EQ(K::Le32(file.data() + 4), c.storedSize) << label;
    EXPECT_EQ(K::Le32(file.data() + 8), c.headerPosition) << label;
    EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 12 + c.size), data) << label;
    const Bytes md5s = X::ChunkMd5s(data, c.chunk);
    EXPECT_EQ(Bytes(file.begin() + 12 + c.size, file.begin() + 12 + c.size + md5s.size()), md5s)
        << label;

    Bytes back;
    ASSERT_TRUE(ReadBack(path, &back)) << label << " " << K::ThreadLastDetailText();
    EXPECT_EQ(back, data) << label;

    // One damaged byte in the last chunk fails the read.
    Bytes damaged = file;
    damaged[12 + c.size - 1] ^= 0x01;
    Write("damaged.kvx", damaged);
    EXPECT_FALSE(ReadBack(Path("damaged.kvx"), &back)) << label;
  }
}

TEST_F(UserData, PartlyWrittenDataReadsBackWithZerosBehind) {
  const std::string path = Path("part.kvx");
  const Bytes data = X::Content(5000, 3);
  ASSERT_TRUE(Create(path, 10000, 4096, data)) << K::ThreadLastDetailText();
  Bytes expected = data;
  expected.resize(10000, 0);
  Bytes back;
  ASSERT_TRUE(ReadBack(path, &back)) << K::ThreadLastDetailText();
  EXPECT_EQ(back, expected);
}

TEST_F(UserData, SizesItsTableCannotFollowAreRefused) {
  // 490 bytes with chunks of 4096: no room is counted (the header sits at 512, inside one chunk),
  // and the 16-byte table behind the data would run into the archive header.
  EXPECT_FALSE(Create(Path("tight.kvx"), 490, 4096, X::Content(490)));
  // A stored size that no data size is stored as (4090 with chunks of 4096) names no user data.
  const std::string path = Path("odd.kvx");
  ASSERT_TRUE(Create(path, 100, 4096, X::Content(100)));
  Bytes file = Read(path);
  K::PutLe32(file.data() + 4, 4090);
  Write("odd.kvx", file);
  Bytes back;
  EXPECT_FALSE(ReadBack(path, &back));
}

}  // namespace
