// Opening and reading files inside archives: every storage form, the end of a file, positions and
// sizes, the user data, disk files, and the errors of opening, reading and the sector tables.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/SectorTable.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/testing/ReadFixture.h"
#include "core/System/Error/Error.h"
#include "core/System/Memory/Memory.h"
#include "platform/MonotonicClock.h"

namespace {

namespace K = Quillmar::Kavex;
namespace X = KavexFixture;
using X::Bytes;

// File flags as the tests pass them to AddFile. kCompressed already contains the kExists bit
// (0x80000000 | 0x200), and the tests OR further bits onto these two for the other storage forms.
constexpr uint32_t kExists = 0x80000000;
constexpr uint32_t kCompressed = 0x80000200;

std::vector<std::string> Details() {
  return X::DetailTexts();
}

// Matches only at the start of a detail, since rfind from position 0 can find nothing later. An
// expected text may therefore stop before a part that varies, but its leading code and function
// name must be exact.
bool HasDetail(const std::string& prefix) {
  for (const std::string& d : Details()) {
    if (d.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Called just before the step under test, so that a detail left by an earlier step cannot satisfy
// HasDetail.
void ClearDetails() {
  Quillmar::Error::SetLastInfoObject(nullptr);
}

class Read : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
    ClearDetails();
  }
  // Tests set single hooks such as repairFile or switchToDelta. Putting back a default FileHooks
  // here keeps them from acting in the next test.
  void TearDown() override {
    K::GetFileHooks() = K::FileHooks{};
    KavexTest::TearDown();
  }

  // Writes the bytes to a test file and opens it by path. The check is an EXPECT because a
  // function that returns a value cannot use ASSERT, so after a failed open the test goes on with
  // whatever the handle holds. A test that needs two archives must give the second its own name.
  uint64_t OpenArchive(const Bytes& bytes, const std::string& name = "t.kvx") {
    const std::string path = Write(name, bytes);
    uint64_t handle = 0;
    EXPECT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &handle)) << K::ThreadLastDetailText();
    return handle;
  }

  // Reads until a call fails or delivers 0 bytes. A failure in the middle looks like the end here,
  // so callers must compare the result with the full contents. Only the first n bytes of each
  // piece count: 1000 bytes in pieces of 7 give 142 full reads and a last one of 6.
  static Bytes ReadAll(KFileHandle file, uint32_t piece) {
    Bytes out;
    Bytes buffer(piece);
    uint32_t n = 0;
    while (KFileReadFile(file, buffer.data(), piece, &n) && n > 0) {
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
  }
};

// The contents of the files of the main fixture, by name.
struct Sample {
  std::string name;
  Bytes content;
};

std::vector<Sample> Samples() {
  return {{"stored.txt", X::Content(1000, 1)},     {"zlib.bin", X::Content(10000, 2)},
          {"dir\\crypt.bin", X::Content(9000, 3)}, {"single.bin", X::Content(3000, 4)},
          {"sums.bin", X::Content(12000, 5)},      {"empty.txt", {}}};
}

// User data in front, then an archive holding every storage form.
Bytes MainFixture() {
  const std::vector<Sample> s = Samples();
  X::Classic c;
  c.hashCount = 16;
  // Stored raw: the bytes in the archive are the contents themselves, so the size given is the
  // same 1000.
  X::AddFile(c, s[0].name, s[0].content, 1000, kExists);
  X::AddFile(c, s[1].name, X::SectorStored(s[1].content, {}), 10000, kCompressed);
  // Encryption takes the file's name as an input, so the options carry the same name, folder part
  // included, that AddFile gets below.
  X::SectorOptions crypt;
  crypt.encrypt = true;
  crypt.name = s[2].name;
  X::AddFile(c, s[2].name, X::SectorStored(s[2].content, crypt), 9000, kCompressed | 0x10000);
  // One compressed block with no sector table in front, unlike the SectorStored files. Bit
  // 0x01000000 marks that form, and 3000 bytes fit into a single 4096-byte sector.
  X::AddFile(c, s[3].name, X::CompressSector(s[3].content.data(), 3000), 3000,
             kCompressed | 0x01000000);
  X::SectorOptions sums;
  sums.checksums = true;
  X::AddFile(c, s[4].name, X::SectorStored(s[4].content, sums), 12000, kCompressed | 0x04000000);
  X::AddFile(c, s[5].name, {}, 0, kExists);
  // The block is padded to 512 bytes, so the archive proper begins at offset 512 rather than 0.
  // Each test on this fixture thereby also checks that positions are taken from the archive's
  // start and not from the start of the disk file.
  Bytes user = X::UserDataBlock({'u', 's', 'e', 'r'}, 512);
  user.resize(512, 0);
  return X::Concat({user, c.Build()});
}

TEST_F(Read, EveryStorageFormReadsBackWholeAndInPieces) {
  const uint64_t archive = OpenArchive(MainFixture());
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    // The piece sizes hit different boundaries. Pieces of 7 straddle the sector edge (585 * 7 =
    // 4095, so the next one covers 4095 to 4101), 1000 is exactly stored.txt, 4096 is one sector,
    // and 65536 is more than the longest sample, so one call must deliver the whole file.
    for (uint32_t piece : {7u, 1000u, 4096u, 65536u}) {
      KFileHandle file = nullptr;
      ASSERT_EQ(KFileOpenFileEx(archive, s.name.c_str(), nullptr, 0, &file, nullptr, -1), 1u)
          << K::ThreadLastDetailText();
      EXPECT_EQ(KFileGetFileSize(file), static_cast<int64_t>(s.content.size()));
      EXPECT_EQ(ReadAll(file, piece), s.content) << piece;
      KFileCloseFile(file);
    }
    void* buffer = nullptr;
    uint32_t size = 0;
    // The 2 asks for two extra bytes behind the contents. They are not counted in size and must be
    // zero, so a caller can treat the buffer as terminated text. For empty.txt, size is 0 and the
    // buffer still holds those two bytes.
    ASSERT_TRUE(KFileLoadFile(archive, s.name.c_str(), &buffer, &size, 2, 0));
    ASSERT_EQ(size, s.content.size());
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    EXPECT_EQ(Bytes(bytes, bytes + size), s.content);
    EXPECT_EQ(bytes[size], 0);
    EXPECT_EQ(bytes[size + 1], 0);
    KFileUnloadFile(buffer);
  }
}

TEST_F(Read, AtTheEndAndPastIt) {
  const uint64_t archive = OpenArchive(MainFixture());
  for (const char* name : {"stored.txt", "zlib.bin"}) {
    SCOPED_TRACE(name);
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, name, 0, &file));
    const int64_t size = KFileGetFileSize(file);
    uint8_t buffer[100];
    uint32_t n = 99;
    // 100 bytes from 50 before the end: the 50 that are there, last error 38.
    KFileSetFilePointer(file, -50, 2);
    // Cleared first, so that the 38 seen afterwards must come from this read.
    K::SetLibraryLastError(0);
    EXPECT_TRUE(KFileReadFile(file, buffer, 100, &n));
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(KFileGetLastError(), 38u);
    // At the end: true and 0 bytes with an out count, false without.
    K::SetLibraryLastError(0);
    // A value the read would not deliver, so that the 0 below proves the count was written.
    n = 99;
    EXPECT_TRUE(KFileReadFile(file, buffer, 100, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(KFileGetLastError(), 38u);
    EXPECT_FALSE(KFileReadFile(file, buffer, 100, nullptr));
    // A positioned read beyond the end is out of range.
    ClearDetails();
    // The range for a start offset includes the size itself. For stored.txt, offset 1001 fails
    // with "out of range (0, 1000)", while offset 1000 succeeds below with 0 bytes.
    EXPECT_FALSE(KFileReadFileAt(file, buffer, size + 1, 10, &n));
    EXPECT_TRUE(HasDetail("87 kavex_read - offset:" + std::to_string(size + 1) +
                          " out of range (0, " + std::to_string(size) + ")"));
    EXPECT_TRUE(KFileReadFileAt(file, buffer, size, 10, &n));
    EXPECT_EQ(n, 0u);
    KFileCloseFile(file);
  }
}

TEST_F(Read, PositionsSizesAndQueries) {
  const uint64_t archive = OpenArchive(MainFixture());
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "zlib.bin", 0, &file));
  const Bytes content = Samples()[1].content;
  // Each seek starts where the one-byte read before it stopped. After reading byte 100 the
  // position is 101, so +50 gives 151. -10 from the end of 10000 gives 9990. -20000 from there
  // would be negative and stops at 0. The unknown origin 7 counts from the start.
  struct Seek {
    int64_t distance;
    uint32_t origin;
    int64_t expected;
  } seeks[] = {{100, 0, 100}, {50, 1, 151}, {-10, 2, 9990}, {-20000, 1, 0}, {5000, 7, 5000}};
  for (const Seek& s : seeks) {
    KFileSetFilePointer(file, s.distance, s.origin);
    uint8_t byte = 0;
    uint32_t n = 0;
    ASSERT_TRUE(KFileReadFile(file, &byte, 1, &n));
    EXPECT_EQ(byte, content[s.expected]) << s.distance << " " << s.origin;
  }
  uint8_t buffer[16];
  uint32_t n = 0;
  // Crosses a sector edge: 6 bytes come from the end of sector 0 (4090 to 4095) and 10 from the
  // start of sector 1.
  ASSERT_TRUE(KFileReadFileAt(file, buffer, 4090, 16, &n));
  EXPECT_EQ(Bytes(buffer, buffer + n), Bytes(content.begin() + 4090, content.begin() + 4106));
  EXPECT_EQ(KFileGetFileSizeLow(file), 10000u);
  EXPECT_EQ(KFileGetFileFlags(file), kCompressed);
  EXPECT_TRUE(file->IsCompressed());
  EXPECT_LT(KFileGetFileCompressedSize(file), 10000);
  EXPECT_EQ(std::string(KFileGetFileName(file)), "zlib.bin");
  // Room for four characters and the terminating zero, so the copy must be cut to "zlib" and still
  // be terminated.
  char name[5];
  KFileGetFileNameCopyTo(file, name, sizeof name);
  EXPECT_EQ(std::string(name), "zlib");
  uint64_t owner = 0;
  EXPECT_TRUE(KFileGetOwnerArchiveOut(file, &owner));
  EXPECT_EQ(owner, archive);
  EXPECT_EQ(KFileIsFileLocal(file, false), 1);
  char display[1100];
  K::FileDisplayName(file, display, sizeof display);
  EXPECT_EQ(std::string(display), Path("t.kvx") + " # zlib.bin");
  KFileHandle again = nullptr;
  // Reopening gives a second handle with its own close; the first one is closed separately after
  // it.
  ASSERT_TRUE(KFileReopenFile(file, &again));
  EXPECT_EQ(KFileGetFileSize(again), 10000);
  KFileCloseFile(again);
  KFileCloseFile(file);
  // Without a record.
  EXPECT_EQ(KFileGetFileSize(nullptr), -1);
  EXPECT_EQ(KFileGetFileCompressedSize(nullptr), -1);
  EXPECT_EQ(std::string(KFileGetFileName(nullptr)), "");
  // Closing or flushing a null handle counts as success, so cleanup code may do it without a
  // check. PatchHeaderIsCheckedAtOpen relies on this after its failed opens.
  EXPECT_TRUE(KFileCloseFile(nullptr));
  EXPECT_TRUE(KFileFlushFileIfAny(nullptr));
}

TEST_F(Read, AFileOutlivesTheCloseOfItsArchive) {
  const uint64_t archive = OpenArchive(MainFixture());
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "sums.bin", 0, &file));
  // Closed before the first read. Sector tables are loaded by reads and not by the open, so the
  // table, the checksums and the data must all still be reachable through the file handle alone.
  ASSERT_TRUE(KFileCloseArchive(archive));
  EXPECT_EQ(ReadAll(file, 5000), Samples()[4].content);
  KFileCloseFile(file);
}

TEST_F(Read, ClosedFilesAndArchivesLeaveNoReference) {
  const uint64_t archive = OpenArchive(MainFixture());
  for (const Sample& s : Samples()) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, s.name.c_str(), 0, &file));
    KFileCloseFile(file);
  }
  KFileHandle user = nullptr;
  ASSERT_TRUE(KFileOpenArchiveUserData(archive, &user));
  KFileCloseFile(user);
  KFileHandle missing = nullptr;
  // The failed open is part of the test: it too must give back whatever reference to the archive
  // it took during the lookup.
  EXPECT_EQ(KFileOpenFileEx(archive, "missing", nullptr, 0, &missing, nullptr, -1), 0u);
  ASSERT_TRUE(KFileCloseArchive(archive));
  // The low byte of an archive handle is its slot number. A slot that reads 0 has been given up,
  // which would not happen while some file still held the archive.
  EXPECT_EQ(K::HandleInSlot(static_cast<uint32_t>(archive & 0xFF)), 0u);
}

TEST_F(Read, UserData) {
  const uint64_t archive = OpenArchive(MainFixture());
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenArchiveUserData(archive, &file)) << K::ThreadLastDetailText();
  EXPECT_EQ(std::string(KFileGetFileName(file)), "(user data)");
  // Only the four bytes of user data come back, not the padding up to 512.
  EXPECT_EQ(ReadAll(file, 3), (Bytes{'u', 's', 'e', 'r'}));
  KFileCloseFile(file);
  // An archive without user data.
  X::Classic c;
  X::AddFile(c, "a", {'a'}, 1, kExists);
  const uint64_t plain = OpenArchive(c.Build(), "plain.kvx");
  // The variable still holds the handle closed above, so the failed call must overwrite it with
  // null.
  EXPECT_FALSE(KFileOpenArchiveUserData(plain, &file));
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(KFileGetLastError(), 2u);
  EXPECT_EQ(std::string(K::ThreadLastDetailText()),
            "KFileOpenArchiveUserData - KFILE_ERROR_FILE_NOT_FOUND");
}

TEST_F(Read, DiskFilesOpenAsResultTwo) {
  const uint64_t archive = OpenArchive(MainFixture());
  const std::string path = Write("loose.txt", {'l', 'o', 'o', 's', 'e'});
  KFileHandle file = nullptr;
  // Result 2 means the name was opened as a disk file, where 1 means a file inside an archive.
  // Although an archive handle is passed in, the opened file has no owner, as the check for 0
  // below shows.
  EXPECT_EQ(KFileOpenFileEx(archive, path.c_str(), nullptr, 1, &file, nullptr, -1), 2u);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(KFileGetFileSize(file), 5);
  EXPECT_EQ(ReadAll(file, 2), (Bytes{'l', 'o', 'o', 's', 'e'}));
  EXPECT_EQ(KFileGetOwnerArchive(file), 0u);
  KFileCloseFile(file);
  // The same file through the stream-cipher stack, without a key: the bytes as they are.
  ASSERT_TRUE(KFileOpenIOFile(path.c_str(), 4101, nullptr, 0, &file));
  EXPECT_EQ(ReadAll(file, 4), (Bytes{'l', 'o', 'o', 's', 'e'}));
  KFileCloseFile(file);
  EXPECT_FALSE(KFileOpenIOFile(Path("absent").c_str(), 4101, nullptr, 0, &file));
  EXPECT_EQ(file, nullptr);
}

TEST_F(Read, FolderArchivesOpenTheirDiskFiles) {
  ASSERT_EQ(mkdir(Path("game").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("game/sub").c_str(), 0755), 0);
  Write("game/sub/b.txt", {'b', 'e', 'e'});
  // In a folder archive the user data is an ordinary file of this name in the top folder.
  Write("game/(user data)", {'u', 'd'});
  uint64_t folder = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("game").c_str(), 0, 0, &folder));
  KFileHandle file = nullptr;
  // Names use a backslash between folders, and the lookup turns it into the disk path
  // game/sub/b.txt.
  EXPECT_EQ(KFileOpenFileEx(folder, "sub\\b.txt", nullptr, 0, &file, nullptr, -1), 2u)
      << K::ThreadLastDetailText();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file, 2), (Bytes{'b', 'e', 'e'}));
  KFileCloseFile(file);
  ASSERT_TRUE(KFileOpenArchiveUserData(folder, &file));
  EXPECT_EQ(ReadAll(file, 2), (Bytes{'u', 'd'}));
  KFileCloseFile(file);
  // The lookup itself answers where a folder's file lies, so deleting one finds it.
  char diskPath[1024] = {};
  uint64_t owner = 0;
  EXPECT_EQ(K::GetFileBlockEntry(folder, "sub\\b.txt", nullptr, 0, &owner, nullptr, nullptr,
                                 diskPath, -1),
            K::kFoundInFolder);
  EXPECT_EQ(owner, folder);
  EXPECT_NE(std::string(diskPath).find("b.txt"), std::string::npos) << diskPath;
  // Deleting answers 2 for a disk file, like opening. The access call then confirms that the file
  // itself is gone.
  EXPECT_EQ(KFileDeleteFile(folder, "sub\\b.txt", 0), 2);
  EXPECT_EQ(access(Path("game/sub/b.txt").c_str(), F_OK), -1);
}

TEST_F(Read, AFolderArchiveNeverOpensAFileOutsideItsFolder) {
  ASSERT_EQ(mkdir(Path("outside").c_str(), 0755), 0);
  Write("outside/secret.txt", {'s'});
  ASSERT_EQ(mkdir(Path("game").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("game/sub").c_str(), 0755), 0);
  Write("game/sub/b.txt", {'b'});
  ASSERT_EQ(symlink(Path("outside/secret.txt").c_str(), Path("game/out-link").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("game/out-folder").c_str()), 0);
  // A relative link target is resolved from the folder that holds the link, so this one leads to
  // game/sub/b.txt, inside the archive's folder.
  ASSERT_EQ(symlink("sub/b.txt", Path("game/in-link").c_str()), 0);
  uint64_t folder = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("game").c_str(), 0, 0, &folder));
  const std::string absolute = Path("outside/secret.txt");
  // What counts is where a name ends up, not how it is written. "sub/./b.txt" and in-link stay
  // inside. "sub/../../outside/secret.txt" goes down one level and up two, which leaves the
  // folder, and the links to outside lead out without any dots in the name.
  const struct {
    const char* name;
    bool found;
  } cases[] = {
      {"sub\\b.txt", true},
      {"sub/./b.txt", true},
      {"in-link", true},  // a link that stays inside
      {"..\\outside\\secret.txt", false},
      {"sub\\..\\..\\outside\\secret.txt", false},
      {"sub/../../outside/secret.txt", false},
      {absolute.c_str(), false},
      {"out-link", false},
      {"out-folder\\secret.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KFileHandle file = nullptr;
    const uint32_t opened = KFileOpenFileEx(folder, c.name, nullptr, 0, &file, nullptr, -1);
    EXPECT_EQ(file != nullptr, c.found) << opened;
    if (file != nullptr) KFileCloseFile(file);
    char diskPath[1024] = {};
    // The lookup must agree with the open for every name, since other operations, such as
    // deleting, act on the path it returns.
    EXPECT_EQ(K::GetFileBlockEntry(folder, c.name, nullptr, 0, nullptr, nullptr, nullptr,
                                   diskPath, -1) == K::kFoundInFolder,
              c.found);
  }
  // Nor is a view of it a folder outside.
  uint64_t view = 0;
  EXPECT_FALSE(KFileOpenArchiveView(folder, "..\\outside", 0, &view));
  EXPECT_TRUE(KFileOpenArchiveView(folder, "sub", 0, &view));
}

TEST_F(Read, MemoryFiles) {
  KFileHandle owned = nullptr;
  // Without a buffer from the caller the file brings its own memory, 32768 bytes from the start.
  ASSERT_TRUE(KFileOpenDirectFile(&owned, nullptr));
  EXPECT_EQ(KFileGetFileSize(owned), 32768);
  KFileCloseFile(owned);
  KFileMemoryBuffer buffer;
  buffer.size = 6;
  buffer.data = static_cast<uint8_t*>(Quillmar::Memory::Alloc(6, 0, nullptr, 0, nullptr));
  std::memcpy(buffer.data, "memory", 6);
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenDirectFile(&file, &buffer));
  uint8_t out[8] = {};
  uint32_t n = 0;
  // Eight bytes are asked for at offset 2 of 6, so the read is shortened to the 4 that remain and
  // still succeeds. Offset 7 lies past the size and fails.
  ASSERT_TRUE(KFileReadFileAt(file, out, 2, 8, &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "mory");
  EXPECT_FALSE(KFileReadFileAt(file, out, 7, 1, &n));
  ASSERT_TRUE(KFileSetFileSize(file, 3));
  EXPECT_EQ(KFileGetFileSize(file), 3);
  KFileCloseFile(file);
  // The caller still owns a buffer it passed in: closing the file does not free it, so it is freed
  // here, and only after the close.
  Quillmar::Memory::Free(buffer.data);
}

TEST_F(Read, OpenErrors) {
  X::Classic c;
  // Raw storage needs equal sizes, and here 10 stored bytes claim to be 12.
  X::AddFile(c, "badsize.txt", Bytes(10, 'b'), 12, kExists);
  X::AddFile(c, "deleted.txt", {}, 0, kExists | 0x02000000);
  // Sectors whose offset table could not fit in the stored bytes.
  X::AddFile(c, "huge.bin", Bytes(12, 0), 0x40000000, kCompressed);
  const uint64_t archive = OpenArchive(c.Build());
  struct Case {
    const char* name;
    uint32_t error;
  } cases[] = {{"missing.txt", 2}, {"deleted.txt", 2}, {"badsize.txt", 1006}, {"huge.bin", 1006}};
  for (const Case& e : cases) {
    // A non-null start value, so that the null check below proves the failed open cleared it.
    KFileHandle file = reinterpret_cast<KFileHandle>(1);
    EXPECT_EQ(KFileOpenFileEx(archive, e.name, nullptr, 0, &file, nullptr, -1), 0u) << e.name;
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(KFileGetLastError(), e.error) << e.name;
    EXPECT_EQ(std::string(K::ThreadLastDetailText()), std::string("KFileOpenFileEx - ") + e.name);
  }
  EXPECT_EQ(KFileFileExistsEx(archive, "deleted.txt", nullptr, 0, nullptr, nullptr, -1), 0u);
  // The existence query only looks the entry up. A file with inconsistent sizes therefore exists
  // although it cannot be opened, while a deleted one does not.
  EXPECT_EQ(KFileFileExistsEx(archive, "badsize.txt", nullptr, 0, nullptr, nullptr, -1), 1u);
}

// A file whose sector table or checksum table is damaged, with the detail it leaves.
struct TableCase {
  const char* what;
  // Offsets counted from the start of the file's stored data, where the table itself stands. The
  // first entry is thus the table's own length, and each following one is the end of a sector.
  std::vector<uint32_t> entries;
  Bytes body;
  uint32_t flags;
  std::string detail;
  bool outside = false;  // the file's data placed beyond the end of the archive file
};

TEST_F(Read, SectorAndChecksumTableErrors) {
  const Bytes sector(100, 'x');  // stored raw: as long as its contents
  const Bytes two = X::Concat({sector, sector});
  // The sound table for 612 bytes in two sectors would be {12, 112, 212}. With checksums a fourth
  // entry ends their area, and the table takes 16 bytes. That area must have at most 4 bytes a
  // sector: 228 - 216 = 12 is over the limit of 8. A smaller one, 221 - 216 = 5, is taken as
  // compressed and then fails to decode.
  const TableCase cases[] = {
      {"equal neighbours",
       {12, 12, 212},
       two,
       kCompressed,
       "104 ValidateSectorTable - fail to validate 1 12 12 entry: "},
      {"beyond the stored size",
       {12, 112, 900},
       two,
       kCompressed,
       "104 ValidateSectorTable - fail to validate 2 900 112 entry: "},
      {"checksum area of 4n + 4",
       {16, 116, 216, 228},
       X::Concat({two, Bytes(12, 0)}),
       kCompressed | 0x04000000,
       "104 InitializeChecksumTable - fail to validate checksum 12 8"},
      {"checksum area not decodable",
       {16, 116, 216, 221},
       X::Concat({two, Bytes{0xEE, 1, 2, 3, 4}}),
       kCompressed | 0x04000000,
       "1006 InitializeChecksumTable - fail to decompress checksum 5"},
      {"table not readable",
       {12, 112, 212},
       two,
       kCompressed,
       "104 InitializeSectorTable - fail to read sector table of size:16, streaming:0",
       true},
  };
  for (const TableCase& t : cases) {
    SCOPED_TRACE(t.what);
    // Every case starts from a fresh library state, because the archives are not closed one by
    // one. The table hooks have to be installed again after the reset, as SetUp did.
    K::ResetArchiveLibraryForTesting();
    K::InstallArchiveTableHooks();
    X::Classic c;
    X::AddFile(c, "t.bin", X::HandSectors(t.entries, t.body), 612, t.flags);
    if (t.outside) c.files[0].position = 0x10000000;
    Bytes bytes = c.Build();
    bytes[14] = 0;  // sector shift 0: sectors of 512 bytes, two for this file
    const uint64_t archive = OpenArchive(bytes, "small.kvx");
    KFileHandle file = nullptr;
    // Opening succeeds in all these cases; the damage comes to light only when the first read
    // loads the tables.
    ASSERT_TRUE(KFileOpenFile(archive, "t.bin", 0, &file));
    ClearDetails();
    uint8_t buffer[612];
    uint32_t n = 0;
    EXPECT_FALSE(KFileReadFile(file, buffer, sizeof buffer, &n));
    EXPECT_TRUE(HasDetail(t.detail)) << ::testing::PrintToString(Details());
    EXPECT_TRUE(HasDetail("0 KFileReadFile - " + Path("small.kvx") + " - t.bin"));
    KFileCloseFile(file);
  }
}

TEST_F(Read, ChecksumEntriesZeroAndAllOnes) {
  // Two raw sectors of zeros (Adler-32 from 0 of zeros is 0, stored as 0xFFFFFFFF).
  struct Case {
    uint32_t first, second;
    bool ok;
  } cases[] = {{0xFFFFFFFF, 0, true}, {0, 0, true}, {0xFFFFFFFF, 0x12345678, false}, {1, 0, false}};
  for (const Case& k : cases) {
    K::ResetArchiveLibraryForTesting();
    K::InstallArchiveTableHooks();
    Bytes sums;
    X::Append(sums, k.first, 4);
    X::Append(sums, k.second, 4);
    X::Classic c;
    // Four table entries take 16 bytes, the sectors end at 4112 and 8208, and the checksum area
    // ends at 8216. Its 8 bytes are exactly 4 for each sector, so the sums are stored
    // uncompressed.
    X::AddFile(
        c, "z.bin",
        X::HandSectors({16, 16 + 4096, 16 + 8192, 24 + 8192}, X::Concat({Bytes(8192, 0), sums})),
        8192, kCompressed | 0x04000000);
    const uint64_t archive = OpenArchive(c.Build());
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, "z.bin", 0, &file));
    // Filled with ones, so that the zeros expected below must have been written by the read.
    Bytes buffer(8192, 1);
    uint32_t n = 0;
    EXPECT_EQ(KFileReadFile(file, buffer.data(), 8192, &n), k.ok) << k.first << " " << k.second;
    if (k.ok) {
      EXPECT_EQ(buffer, Bytes(8192, 0));
    }
    KFileCloseFile(file);
  }
}

TEST_F(Read, DamagedChecksummedSectorFailsItsRead) {
  X::SectorOptions sums;
  sums.checksums = true;
  const Bytes content = X::Content(12000, 5);
  Bytes stored = X::SectorStored(content, sums);
  // Entry 1 of the offset table, at byte 4, gives the start of sector 1. Sector 0 and both tables
  // stay as they were.
  stored[X::Le32At(stored, 4) + 3] ^= 0x40;  // a byte of sector 1
  X::Classic c;
  X::AddFile(c, "sums.bin", stored, 12000, kCompressed | 0x04000000);
  const uint64_t archive = OpenArchive(c.Build());
  KFileHandle file = nullptr;
  ASSERT_TRUE(KFileOpenFile(archive, "sums.bin", 0, &file));
  Bytes buffer(4096);
  uint32_t n = 0;
  EXPECT_TRUE(KFileReadFile(file, buffer.data(), 4096, &n));  // sector 0 is fine
  // The position now stands at 4096, the start of the damaged sector. The read fails as a whole,
  // with a count of 0.
  EXPECT_FALSE(KFileReadFile(file, buffer.data(), 4096, &n));
  EXPECT_EQ(n, 0u);
  KFileCloseFile(file);
}

// A patch layer that passes every request on, and a switch that leaves it the way the delta
// layer does: the stack without it, the record pointed past the stored header.
constexpr System_Kavex::IOLayerNode MakePassingPatchLayer() {
  System_Kavex::IOLayerNode n;
  n.flags = System_Kavex::kLayerPatch;
  return n;
}
constexpr System_Kavex::IOLayerNode kPassingPatchLayer = MakePassingPatchLayer();
int g_switches = 0;

// Both changes belong together. Clearing the patch bit selects the same stack without that layer,
// and the 28 bytes added are the header's length, so later reads begin with the data behind it.
bool SwitchPastHeader(K::FileRecord* record, const uint8_t*, uint32_t) {
  ++g_switches;
  record->stack = System_Kavex::IOStackManager::Get().GetStack(record->stack->flags &
                                                               ~System_Kavex::kLayerPatch);
  record->dataPosition += 28;
  return true;
}

TEST_F(Read, PatchHeaderIsCheckedAtOpen) {
  System_Kavex::SetIOLayerTable(System_Kavex::kLayerPatch, &kPassingPatchLayer);
  K::GetFileHooks().switchToDelta = &SwitchPastHeader;
  X::Classic c;
  const uint32_t patch = kExists | 0x00100000;
  X::AddFile(c, "good.patch", X::PatchHeader(0x80000000), 28, patch);
  X::AddFile(c, "word.patch", X::PatchHeader(0x80000001), 28, patch);
  X::AddFile(c, "byte.patch", X::PatchHeader(0x80000000, 7), 28, patch);
  X::AddFile(c, "short.patch", Bytes(7, 0), 7, patch);
  X::AddFile(c, "far.patch", X::PatchHeader(0x80000000), 28, patch);
  c.files.back().position = 0x10000000;  // beyond the end of the archive file
  const uint64_t archive = OpenArchive(c.Build());
  struct Case {
    const char* name;
    std::string detail;
  } cases[] = {{"good.patch", ""},
               {"word.patch", "131 ReadAndInitializeMetadata - meta corrupted 0 -2147483647"},
               {"byte.patch", "131 ReadAndInitializeMetadata - meta corrupted 7 -2147483648"},
               {"short.patch", "104 ReadAndInitializeMetadata - read incomplete 7"},
               {"far.patch", "104 ReadAndInitializeMetadata - fail in readFunc "}};
  for (const Case& p : cases) {
    ClearDetails();
    g_switches = 0;
    KFileHandle file = nullptr;
    const uint32_t result = KFileOpenFileEx(archive, p.name, nullptr, 0x2000, &file, nullptr, -1);
    EXPECT_EQ(result, p.detail.empty() ? 1u : 0u) << p.name;
    if (!p.detail.empty()) {
      EXPECT_TRUE(HasDetail(p.detail)) << ::testing::PrintToString(Details());
    } else {
      // Switched once at open; asked again, the switched record has nothing left to check.
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(g_switches, 1);
      EXPECT_TRUE(K::ReadAndInitializeMetadata(file->record.Get()))
          << ::testing::PrintToString(Details());
      EXPECT_EQ(g_switches, 1);
    }
    KFileCloseFile(file);
    // Without flag 0x2000 the header is not read at open.
    g_switches = 0;
    ASSERT_TRUE(KFileOpenFile(archive, p.name, 0, &file)) << p.name;
    EXPECT_EQ(g_switches, 0);
    KFileCloseFile(file);
  }
}

// Counts the damaged reads the error handler is asked about and whether the force-repair flag
// was set for them.
class Recorder final : public System_Kavex::KvxErrorHandler {
 public:
  // Returning false leaves the error unhandled, so the read goes on to its own repair and retry
  // steps.
  bool HandleNonStreamableFileError(K::FileRecord*, void*, int64_t, uint32_t) override {
    ++calls;
    if (K::ForceRepairRequested()) ++forced;
    return false;
  }
  int calls = 0;
  int forced = 0;
};

class ReadRetry : public Read {
 protected:
  void SetUp() override {
    Read::SetUp();
    Bytes stored = X::SectorStored(X::Content(5000, 9), {});
    // Entry 0 of the offset table gives the start of sector 0. The change is made one byte further
    // on, so the sector's first byte stays intact.
    stored[X::Le32At(stored, 0) + 1] ^= 0xFF;  // sector 0 no longer inflates
    X::Classic c;
    X::AddFile(c, "broken.bin", stored, 5000, kCompressed);
    m_archive = OpenArchive(c.Build());
    ASSERT_TRUE(KFileOpenFile(m_archive, "broken.bin", 0, &m_file));
    auto recorder = std::make_unique<Recorder>();
    // The plain pointer is taken before ownership moves to the record. It is valid only as long as
    // m_file stays open.
    m_recorder = recorder.get();
    m_file->record->errorHandler = std::move(recorder);
    m_previous = Quillmar::Platform::SetMonotonicClockForTesting(&m_clock);
  }
  // The clock goes back first, because m_clock dies with the fixture and must not remain
  // installed. The file is closed before the base class tears down the library.
  void TearDown() override {
    Quillmar::Platform::SetMonotonicClockForTesting(m_previous);
    KFileCloseFile(m_file);
    Read::TearDown();
  }

  // The repair hook is a plain function pointer and cannot reach the fixture, so its count and
  // answer are static. They outlive a test, so each test must set them at its start.
  static int s_repairs;
  static bool s_repairAnswer;
  static bool Repair(K::FileRecord*, void*, int64_t, uint32_t) {
    ++s_repairs;
    return s_repairAnswer;
  }

  uint64_t m_archive = 0;
  KFileHandle m_file = nullptr;
  Recorder* m_recorder = nullptr;
  Quillmar::Platform::FakeMonotonicClock m_clock;
  Quillmar::Platform::MonotonicClock* m_previous = nullptr;
};
int ReadRetry::s_repairs = 0;
bool ReadRetry::s_repairAnswer = false;

TEST_F(ReadRetry, RepairedFileIsReadFiveMoreTimesWithPauses) {
  s_repairs = 0;
  s_repairAnswer = true;
  K::GetFileHooks().repairFile = &Repair;
  uint8_t buffer[100];
  uint32_t n = 7;
  EXPECT_FALSE(KFileReadFile(m_file, buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 0u);
  // One first read and five repeats, each reported to the handler. A repair comes between two
  // reads, which makes five. The pauses before the repeats grow from 0.1 to 1 second, 2.8 seconds
  // in all, and pass at once on the fake clock.
  EXPECT_EQ(m_recorder->calls, 6);
  EXPECT_TRUE(HasDetail("87 kavex_read - fail to repair offset 0 amount 100"));
  EXPECT_EQ(s_repairs, 5);
  EXPECT_EQ(m_clock.SleptMicroseconds(),
            (std::vector<uint64_t>{100000, 200000, 500000, 1000000, 1000000}));
  EXPECT_EQ(std::string(K::ThreadLastDetailText()),
            "KFileReadFile - " + Path("t.kvx") + " - broken.bin");
  EXPECT_EQ(K::ThreadLastDetailCode(), 0);
}

TEST_F(ReadRetry, FailedRepairReadsOnceMoreUnlessRetryIsOff) {
  s_repairs = 0;
  s_repairAnswer = false;
  K::GetFileHooks().repairFile = &Repair;
  uint8_t buffer[100];
  uint32_t n = 0;
  EXPECT_FALSE(KFileReadFile(m_file, buffer, sizeof buffer, &n));
  // When the repair itself fails there is just one more read, without a pause. The force-repair
  // flag is set for that read alone, hence one forced call out of two, and it is cleared again
  // afterwards.
  EXPECT_EQ(m_recorder->calls, 2);
  EXPECT_EQ(m_recorder->forced, 1);
  EXPECT_FALSE(K::ForceRepairRequested());
  KFileEnableReadRetry(false);
  m_recorder->calls = m_recorder->forced = 0;
  EXPECT_FALSE(KFileReadFile(m_file, buffer, sizeof buffer, &n));
  // With retry switched off, the first failure is final: no second read and no forced repair.
  EXPECT_EQ(m_recorder->calls, 1);
  EXPECT_EQ(m_recorder->forced, 0);
  EXPECT_TRUE(m_clock.SleptMicroseconds().empty());
}

}  // namespace
