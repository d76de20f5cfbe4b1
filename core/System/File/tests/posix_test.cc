// The plain layer against real files in a fresh folder.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/System/File/FileStack.h"
#include "core/System/File/testing/FileTestSupport.h"
#include "core/System/Using/ProgramVariant.h"

namespace Quillmar::File::Testing {
namespace {

using PosixTest = FileTest;

// Builds the expected detail text. The format must take an int and then a string, in that order,
// since snprintf reads its arguments by the format alone. Text beyond 2047 characters is cut.
std::string Format(const char* format, int number, const std::string& path) {
  char text[2048];
  snprintf(text, sizeof text, format, number, path.c_str());
  return text;
}

// One row is one Open of the same name "f" plus the state it must leave behind. The code is
// compared only in rows where the open fails, so the 0 in the other rows is a filler.
struct OpenCase {
  const char* label;
  uint32_t mode;
  bool existing;  // the file is there before the open
  bool opens;
  int32_t code;           // error code when it does not open
  const char* afterOpen;  // content after open + close ("-" = no file)
};

TEST_F(PosixTest, OpenModesAgainstExistingAndMissingFiles) {
  // Plain read access creates a missing file; only the existing-only bit turns that into a
  // failure. A mode without access bits is refused even for a file that exists, and the file keeps
  // its content.
  const OpenCase cases[] = {
      {"read existing", kModeRead, true, true, 0, "old"},
      {"read missing creates", kModeRead, false, true, 0, ""},
      {"read existing-only missing", kModeRead | kModeExistingOnly, false, false, 4, "-"},
      {"second read bit", kModeRead2 | kModeExistingOnly, true, true, 0, "old"},
      {"write-only second bit", kModeWrite2, true, true, 0, "old"},
      {"no access bits", 0, true, false, 8, "old"},
      {"create new over existing", kModeCreateNew | kModeWrite, true, false, 4, "old"},
      {"create new missing", kModeCreateNew | kModeWrite, false, true, 0, ""},
      {"create-truncate existing", kModeCreateTruncate | kModeWrite, true, true, 0, ""},
      {"truncate existing-only", kModeTruncate | kModeExistingOnly | kModeWrite, true, true, 0, ""},
      {"truncate existing-only missing", kModeTruncate | kModeExistingOnly | kModeWrite, false,
       false, 4, "-"},
      {"delete on open", kModeRead | kModeDeleteOnOpen, true, true, 0, "-"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Path("f");
    // The previous row may have left "f" behind. The result is ignored because the name is often
    // missing already.
    unlink(path.c_str());
    if (c.existing) WriteText("f", "old");
    // Clears the code so that one left by an earlier row cannot satisfy the check below.
    SetErrorCode(0);
    // Starts from a non-null value that is never dereferenced, so the null check in the failing
    // branch proves that Open itself clears the output.
    Handle* handle = reinterpret_cast<Handle*>(1);
    EXPECT_EQ(Open(path.c_str(), c.mode, &handle), c.opens);
    if (c.opens) {
      // An ASSERT rather than an EXPECT: it leaves the test at once, and the next lines
      // dereference the handle.
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(handle->mode, c.mode);
      EXPECT_STREQ(handle->name, path.c_str());
      EXPECT_EQ(handle->info.kind, kKindFile);
      EXPECT_TRUE(Close(handle));
    } else {
      EXPECT_EQ(handle, nullptr);
      EXPECT_EQ(LastErrorCode(), c.code);
    }
    // "-" must be told apart from "", which stands for a file that exists and is empty. In the
    // delete-on-open row the file is gone once the handle has been closed.
    if (std::string(c.afterOpen) == "-")
      EXPECT_FALSE(Exists("f"));
    else
      EXPECT_EQ(ReadText("f"), c.afterOpen);
  }
}

TEST_F(PosixTest, OpenFailuresRecordTheirMessages) {
  Handle* handle = nullptr;
  const std::string missing = Path("missing");
  EXPECT_FALSE(Open(missing.c_str(), kModeRead | kModeExistingOnly, &handle));
  EXPECT_EQ(LastErrorDetail(), Format("Posix Open (%d) - %s", ENOENT, missing));
  // The raw errno is kept beside the layer's own error code, so a caller can ask for either.
  EXPECT_EQ(LastSystemError(), ENOENT);
  EXPECT_EQ(LastErrorDetailTag(), kDetailTagFileSystem);

  // The file is missing here as well, yet the message names the mode: a mode without access bits
  // is reported ahead of the absent file.
  EXPECT_FALSE(Open(missing.c_str(), 0, &handle));
  EXPECT_EQ(LastErrorDetail(), "Posix Open - Bad file mode - " + missing);

  // A folder is no file, whatever the access bits.
  for (uint32_t mode : {kModeRead | kModeExistingOnly, uint32_t{kModeRead}}) {
    // The detail says "Read" although the call is Open, and the code is "not found" rather than
    // "open failed". Callers that tell these codes apart see a folder as a file that is not there.
    EXPECT_FALSE(Open(m_dir.c_str(), mode, &handle));
    EXPECT_EQ(LastErrorCode(), kErrorNotFound);
    EXPECT_EQ(LastErrorDetail(), Format("Posix Read (%d) - File not found - %s", EISDIR, m_dir));
  }
}

// The one core build serves both programs: the Launcher's says each failure as the Vedev's does,
// without the system error number; the code and the system error stay the same.
TEST_F(PosixTest, TheLaunchersFailureTextsCarryNoSystemErrorNumber) {
  WriteText("f", "0123");
  const std::string file = Path("f");
  const std::string missing = Path("missing");
  // `fail` runs the operation and returns false when it failed as expected. `code` has to match
  // under both variants, while the detail text is chosen by variant.
  struct Case {
    const char* what;
    std::function<bool()> fail;
    int32_t code;
    std::string vedev;
    std::string launcher;
  };
  // The lambdas hold this variable by reference, so it must be declared before them and outlive
  // them. The two Open rows write to it; the read and write rows use whatever the loop below has
  // put there.
  Handle* handle = nullptr;
  const std::vector<Case> cases = {
      {"missing file", [&] { return Open(missing.c_str(), kModeRead | kModeExistingOnly, &handle); },
       kErrorOpenFailed, Format("Posix Open (%d) - %s", ENOENT, missing), "Posix Open - " + missing},
      {"folder", [&] { return Open(m_dir.c_str(), kModeRead, &handle); }, kErrorNotFound,
       Format("Posix Read (%d) - File not found - %s", EISDIR, m_dir),
       "Posix Read - File not found - " + m_dir},
      {"read of a write-only file",
       [&] {
         char buffer[4];
         uint32_t count = 4;
         return ReadAt(handle, buffer, 0, &count, 0);
       },
       kErrorSystemBase + EBADF, Format("Posix Read (%d) - %s", EBADF, file), "Posix Read - " + file},
      {"write to a read-only file",
       [&] {
         uint32_t count = 2;
         return WriteAt(handle, "ab", 0, &count, 0);
       },
       kErrorSystemBase + EBADF, Format("Posix Write (%d) - %s", EBADF, file),
       "Posix Write - " + file},
      {"read past the end",
       [&] {
         char buffer[4];
         uint32_t count = 4;
         return !ReadAt(handle, buffer, 10, &count, 0);  // succeeds with nothing read
       },
       kErrorEndOfFile, Format("Posix Read (%d) - End of File - %s", 0, file),
       "Posix Read - End of File - " + file},
  };
  for (const Using::ProgramVariant variant :
       {Using::ProgramVariant::kVedev, Using::ProgramVariant::kLauncher}) {
    // The variant is set outside the inner loop, so the whole table runs once under each program
    // before the next is chosen.
    Using::SetProgramVariant(variant);
    for (const Case& c : cases) {
      const std::string what = c.what;
      Handle* open = nullptr;
      // The label picks the handle: rfind with position 0 tests for a prefix. "read of" gets a
      // write-only handle, "write to" and "read past" a read-only one, and the other rows start
      // with null because they open for themselves. Rewording a label can therefore change what
      // its row tests.
      if (what.rfind("read of", 0) == 0) {
        ASSERT_TRUE(Open(file.c_str(), kModeWrite2, &open));
      }
      if (what.rfind("write to", 0) == 0 || what.rfind("read past", 0) == 0) {
        ASSERT_TRUE(Open(file.c_str(), kModeRead | kModeExistingOnly, &open));
      }
      // Must come before c.fail(), which reads `handle` at the time of the call and not when the
      // table was built.
      handle = open;
      SetErrorCode(0);
      EXPECT_FALSE(c.fail()) << c.what;
      EXPECT_EQ(LastErrorCode(), c.code) << c.what;
      EXPECT_EQ(LastErrorDetail(),
                variant == Using::ProgramVariant::kLauncher ? c.launcher : c.vedev)
          << c.what;
      // Closed only after the code and the detail have been compared, so nothing Close does to the
      // error state can reach those checks.
      if (open != nullptr) Close(open);
      handle = nullptr;
    }
  }
  // The choice of variant outlasts this test body, so it is put back for the tests that run after
  // it in the same process.
  Using::ResetProgramVariantForTesting();
}

TEST_F(PosixTest, WriteOnlyAndAppendModes) {
  WriteText("f", "12345");
  Handle* handle = nullptr;
  // With the append bit the first Write goes to the end without a SetPosition: "ab" lands after
  // the five bytes, giving "12345ab".
  ASSERT_TRUE(Open(Path("f").c_str(), kModeWrite2 | kModeAppend | kModeExistingOnly, &handle));
  uint32_t count = 2;
  EXPECT_TRUE(Write(handle, "ab", &count));
  EXPECT_EQ(count, 2u);
  char buffer[8];
  // The count goes in as the bytes wanted and comes back as the bytes moved, so it is set afresh
  // before each call.
  count = 4;
  EXPECT_FALSE(ReadAt(handle, buffer, 0, &count, 0));  // write-only
  EXPECT_EQ(LastErrorCode(), kErrorSystemBase + EBADF);
  EXPECT_EQ(LastErrorDetail(), Format("Posix Read (%d) - %s", EBADF, Path("f")));
  EXPECT_TRUE(Close(handle));
  EXPECT_EQ(ReadText("f"), "12345ab");
}

TEST_F(PosixTest, AppendWritesLandAtTheEndAsItIsThen) {
  WriteText("f", "12345");
  Handle* first = nullptr;
  Handle* second = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeWrite | kModeAppendOnly, &first));
  ASSERT_TRUE(Open(Path("f").c_str(), kModeWrite | kModeAppendOnly, &second));
  // Both handles were opened when the file was 5 bytes long. The writes land at 5, 7 and 9, so the
  // second handle's "cd" follows the first "ab" instead of overwriting it. A start position
  // remembered from the open would lose data here.
  for (Handle* handle : {first, second, first}) {
    uint32_t count = 2;
    EXPECT_TRUE(Write(handle, handle == first ? "ab" : "cd", &count));
  }
  uint32_t count = 1;
  // An append-only handle refuses a write at a given offset and leaves the file as it was.
  EXPECT_FALSE(WriteAt(first, "x", 0, &count, 0)) << "would not land where it is meant to";
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
  Close(first);
  Close(second);
  EXPECT_EQ(ReadText("f"), "12345abcdab");
}

TEST_F(PosixTest, ReadsAtAndPastTheEnd) {
  WriteText("f", "0123456789");
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeRead | kModeExistingOnly, &handle));
  char buffer[16] = {};
  uint32_t count = 16;
  // 16 bytes asked for at offset 6 of 10 yield 4. The call returns true and still records the
  // end-of-file code, so a non-zero code after a successful read is no failure.
  EXPECT_TRUE(ReadAt(handle, buffer, 6, &count, 0));  // short read at the end succeeds
  EXPECT_EQ(std::string(buffer, count), "6789");
  EXPECT_EQ(LastErrorCode(), kErrorEndOfFile);

  // The short read above left the very code that is expected next; without this reset the second
  // check would prove nothing.
  SetErrorCode(0);
  count = 4;
  EXPECT_TRUE(ReadAt(handle, buffer, 10, &count, 0));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LastErrorCode(), kErrorEndOfFile);
  EXPECT_EQ(LastErrorDetail(), Format("Posix Read (%d) - End of File - %s", 0, Path("f")));

  // Read follows the position.
  ASSERT_TRUE(SetPosition(handle, -3, 2));
  // An offset of -3 with origin 2 counts back from the end, so the position is 7. Reading two
  // bytes gives "78" and moves it to 9.
  count = 2;
  EXPECT_TRUE(Read(handle, buffer, &count));
  EXPECT_EQ(std::string(buffer, count), "78");
  int64_t at = 0;
  EXPECT_TRUE(GetPosition(handle, &at));
  EXPECT_EQ(at, 9);
  EXPECT_TRUE(Close(handle));
}

TEST_F(PosixTest, WritesFollowThePositionAndRefreshTheSize) {
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeRead | kModeWrite | kModeCreateTruncate, &handle));
  // The file was just truncated, so the size starts at 0; the checks further down show that it is
  // renewed after writes and after a new end of file.
  EXPECT_EQ(GetFileSize(handle)->size, 0);
  uint32_t count = 5;
  EXPECT_TRUE(WriteAt(handle, "hello", 0, &count, 0));
  count = 0;
  EXPECT_TRUE(WriteAt(handle, "zzz", 1, &count, 0));  // nothing written
  // From "hello", writing "EL" at 1 gives "hELlo" and leaves the position at 3. "LO!" then runs
  // past the old end to "hELLO!", which is 6 bytes.
  ASSERT_TRUE(SetPosition(handle, 1, 0));
  count = 2;
  EXPECT_TRUE(Write(handle, "EL", &count));
  count = 3;
  EXPECT_TRUE(Write(handle, "LO!", &count));
  EXPECT_EQ(GetFileSize(handle)->size, 6);
  FileInfo info;
  EXPECT_TRUE(GetFileInfo(handle, &info));
  EXPECT_STREQ(info.name, Path("f").c_str());
  // Two back from the end at 6 puts the new end at 4 and leaves "hELL".
  ASSERT_TRUE(SetEndOfFile(handle, -2, 2));
  EXPECT_EQ(GetFileSize(handle)->size, 4);
  EXPECT_TRUE(Flush(handle));
  EXPECT_TRUE(SetCacheMode(handle, kCacheModeNoCache));
  EXPECT_TRUE(Close(handle));
  EXPECT_EQ(ReadText("f"), "hELL");
}

// Several threads write their blocks through one handle (as the readers of one streamed file
// store what they fetched) while another asks for the file's size: every answer is a size the
// file had, and once the writers are done the size is the whole file's, not one a refresh took
// while the last blocks were on their way.
TEST_F(PosixTest, TheSizeStaysTrueWhileOtherThreadsWriteThroughTheHandle) {
  constexpr int kWriters = 4;
  constexpr int kBlocksEach = 64;
  constexpr uint32_t kBlock = 4096;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Handle* handle = nullptr;
    ASSERT_TRUE(Open(Path("f").c_str(), kModeRead | kModeWrite | kModeCreateTruncate, &handle));
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
      // `writer` is copied because the loop variable changes while the threads start. Everything
      // else is shared by reference and stays alive until the joins below.
      writers.emplace_back([&, writer] {
        const std::vector<char> block(kBlock, static_cast<char>('a' + writer));
        for (int i = 0; i < kBlocksEach; ++i) {
          // The writers take turns block by block and never overlap: writer 2 puts its block 1 at
          // 4096 * 6 = 24576. Each one keeps pushing the end of the file outwards while the others
          // write.
          const int64_t offset = int64_t{kBlock} * (i * kWriters + writer);
          uint32_t count = kBlock;
          EXPECT_TRUE(WriteAt(handle, block.data(), offset, &count, 0));
        }
        // Counted down after the writer's last block, so the polling loop below goes on as long as
        // any block may still be under way.
        running.fetch_sub(1);
      });
    }
    int64_t seen = 0;
    while (running.load() > 0) {
      FileInfo info;
      EXPECT_TRUE(GetFileInfo(handle, &info));
      // Nothing shrinks the file during a round, so an answer smaller than an earlier one would be
      // a stale size put over a newer one.
      EXPECT_GE(info.size, seen);
      seen = info.size;
    }
    // All writes must be finished before the final size is compared, here 4096 * 64 * 4 = 1048576
    // bytes. A std::thread destroyed without a join would also end the process.
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(GetFileSize(handle)->size, int64_t{kBlock} * kBlocksEach * kWriters);
    EXPECT_TRUE(Close(handle));
  }
}

TEST_F(PosixTest, MoveRefusesAnExistingDestination) {
  WriteText("a", "A");
  WriteText("b", "B");
  // A refused move leaves both files as they were; the same source then moves to a free name.
  EXPECT_FALSE(Move(Path("a").c_str(), Path("b").c_str()));
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
  EXPECT_EQ(ReadText("a"), "A");
  EXPECT_EQ(ReadText("b"), "B");
  EXPECT_TRUE(Move(Path("a").c_str(), Path("c").c_str()));
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ(ReadText("c"), "A");
}

// A layer that fails every WriteAt once armed: a disk that fills up in the middle of a copy.
std::atomic<int> g_writesLeft{-1};
bool FailingWriteAt(const StackRef& layer, Request* request) {
  // A negative counter forwards everything. Armed with n, it lets n writes through and fails the
  // next; the decrement then leaves it at -1, so it disarms itself. From 0, the first write fails
  // and later ones are forwarded again.
  if (g_writesLeft >= 0 && g_writesLeft-- == 0) {
    SetErrorCode(kErrorDiskFull);
    return false;
  }
  return Forward(layer, request);
}
// Only the WriteAt slot is filled; the braces leave the others empty. A copy must write through
// WriteAt for this layer to see it.
constexpr OperationTable MakeFailingWrites() {
  OperationTable table{};
  table.slots[SlotOf(kOpWriteAt)] = &FailingWriteAt;
  return table;
}
const OperationTable kFailingWrites = MakeFailingWrites();

// Collects the names in a folder. The lambda captures nothing, so that it converts to a plain
// function pointer; the vector travels through the entry's context. Returning true keeps the walk
// going, and the last argument lists links as themselves.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  ProcessDirFast(
      folder.c_str(), &names,
      [](const DirEntry* entry) {
        static_cast<std::vector<std::string>*>(entry->context)->push_back(entry->name);
        return true;
      },
      true);
  // The order in which a folder yields its entries is not fixed, so callers compare a sorted list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PosixTest, CopyWithOverwriteKeepsTheOldFileWhenTheCopyFails) {
  WriteText("source", std::string(100, 'n'));
  WriteText("dest", "old contents");
  chmod(Path("dest").c_str(), 0640);
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  PushLayerOnDefault(&kFailingWrites);
  // Armed with 0, so the copy's very first WriteAt fails and no byte of the new content is
  // written.
  g_writesLeft = 0;
  EXPECT_FALSE(Copy(Path("source").c_str(), Path("dest").c_str(), true));
  g_writesLeft = -1;
  EXPECT_EQ(ReadText("dest"), "old contents");
  // The exact listing also proves that the failed copy took its partial file away with it.
  EXPECT_EQ(Listing(m_dir), (std::vector<std::string>{"dest", "source"}));  // nothing beside

  // The layer is still on the stack but now only forwards, so this copy takes the same path and
  // succeeds.
  EXPECT_TRUE(Copy(Path("source").c_str(), Path("dest").c_str(), true));
  EXPECT_EQ(ReadText("dest"), std::string(100, 'n'));
  struct stat status;
  ASSERT_EQ(stat(Path("dest").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);  // the replacement keeps the permissions
  EXPECT_EQ(Listing(m_dir), (std::vector<std::string>{"dest", "source"}));
}

TEST_F(PosixTest, CopyRangeCopiesBetweenOffsetsOnOneVolumeAndAcrossVolumes) {
  std::string bytes((3 << 20) + 2000, '\0');
  // Spreads the index over the byte values, so a piece read from or written to a wrong offset does
  // not match by chance as a run of equal bytes would.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  WriteText("source", bytes);
  // The shared-memory folder is another volume where there is one: the system refuses to copy
  // into it and the buffer does the work.
  char shm[] = "/dev/shm/quillmar-copy-range-XXXXXX";
  // mkdtemp replaces the X's in place, so `shm` holds the real folder name afterwards. It returns
  // null where the folder cannot be made.
  const bool otherVolume = mkdtemp(shm) != nullptr;
  const std::string elsewhere = otherVolume ? std::string(shm) + "/dest" : Path("dest2");
  for (const std::string& path : {Path("dest"), elsewhere}) {
    SCOPED_TRACE(path);
    Handle* from = nullptr;
    Handle* to = nullptr;
    ASSERT_TRUE(Open(Path("source").c_str(), kModeRead | kModeExistingOnly, &from));
    ASSERT_TRUE(Open(path.c_str(), kModeWrite | kModeCreateTruncate, &to));
    EXPECT_EQ(IsOnVolumeOf(from, path.c_str()), path == Path("dest"));
    EXPECT_FALSE(CopyRange(from, bytes.size() - 10, to, 0, 11)) << "the source ends first";
    // Two pieces, the second first, at offsets other than the source's.
    EXPECT_TRUE(CopyRange(from, 1000 + (1 << 20), to, 7 + (1 << 20), 2 << 20));
    // Together the pieces map source bytes from 1000 on to offsets from 7 on, 3 MiB in all. That
    // makes the file 7 + 3 MiB long, and the comparison below starts at 7 because no piece covers
    // the bytes before it.
    EXPECT_TRUE(CopyRange(from, 1000, to, 7, 1 << 20));
    int64_t position = -1;
    ASSERT_TRUE(GetPosition(from, &position));
    // CopyRange works by explicit offsets and leaves the source handle's own position where it
    // was.
    EXPECT_EQ(position, 0);
    Close(from);
    Close(to);
    std::ifstream in(path, std::ios::binary);
    const std::string copied{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(copied.size(), 7 + (3u << 20));
    EXPECT_TRUE(copied.compare(7, 3 << 20, bytes, 1000, 3 << 20) == 0);
  }
  if (otherVolume) {
    // This folder lies outside the test folder, so it is removed here. The file goes first because
    // rmdir takes only an empty folder.
    unlink(elsewhere.c_str());
    rmdir(shm);
  }
  EXPECT_FALSE(CopyRange(nullptr, 0, nullptr, 0, 1));
  EXPECT_TRUE(IsOnVolumeOf(nullptr, "/") == false);
}

TEST_F(PosixTest, CopyCodesAndTheNoOverwriteForm) {
  WriteText("source", "data");
  WriteText("dest", "old");
  EXPECT_FALSE(Copy(Path("source").c_str(), Path("dest").c_str(), false));
  // The two failures have different codes: an existing destination gives "open failed", a missing
  // source "not found".
  EXPECT_EQ(LastErrorCode(), kErrorOpenFailed);
  EXPECT_EQ(ReadText("dest"), "old");
  EXPECT_FALSE(Copy(Path("none").c_str(), Path("x").c_str(), false));
  EXPECT_EQ(LastErrorCode(), kErrorNotFound);
  EXPECT_FALSE(Exists("none"));  // the source open never creates
  EXPECT_TRUE(Copy(Path("source").c_str(), Path("new").c_str(), false));
  EXPECT_EQ(ReadText("new"), "data");
  WriteText("empty", "");
  // A source without bytes must still produce a destination file, although there is nothing to
  // write.
  EXPECT_TRUE(Copy(Path("empty").c_str(), Path("empty2").c_str(), false));
  EXPECT_EQ(ReadText("empty2"), "");
}

// The context handed to Record. The set makes the result independent of the order of the walk, and
// the int beside each name is the entry's folder flag. A negative stopAfter means no limit.
struct Seen {
  std::string folder;
  std::set<std::pair<std::string, int>> entries;
  int stopAfter = -1;
};

bool Record(const DirEntry* entry) {
  auto* seen = static_cast<Seen*>(entry->context);
  seen->folder = entry->folder;
  seen->entries.insert({entry->name, entry->isFolder});
  // Returning false ends the walk. With stopAfter 1 the first entry is stored, the size is 1, and
  // 1 < 1 is false, so no second entry arrives.
  return seen->stopAfter < 0 || static_cast<int>(seen->entries.size()) < seen->stopAfter;
}

TEST_F(PosixTest, DirectoryWalkReportsKindsAndFollowsLinksOnRequest) {
  WriteText("file", "x");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(Path("sub").c_str(), Path("link-to-sub").c_str()), 0);
  ASSERT_EQ(symlink(Path("gone").c_str(), Path("dangling").c_str()), 0);

  Seen followed;
  // When links are followed, the link to a folder counts as a folder, and the dangling one is left
  // out because it leads to nothing.
  EXPECT_TRUE(ProcessDirFast(m_dir.c_str(), &followed, &Record, false));
  EXPECT_EQ(followed.folder, m_dir);
  EXPECT_EQ(followed.entries,
            (std::set<std::pair<std::string, int>>{{"file", 0}, {"sub", 1}, {"link-to-sub", 1}}));

  Seen notFollowed;
  // When links are not followed, both are listed under their own names as non-folders, even the
  // one whose target is missing.
  EXPECT_TRUE(ProcessDirFast(m_dir.c_str(), &notFollowed, &Record, true));
  EXPECT_EQ(notFollowed.entries,
            (std::set<std::pair<std::string, int>>{
                {"file", 0}, {"sub", 1}, {"link-to-sub", 0}, {"dangling", 0}}));

  Seen stopped;
  stopped.stopAfter = 1;
  // A walk stopped by its callback returns false, just as one that could not open the folder does
  // below. The return value alone does not tell the two apart.
  EXPECT_FALSE(ProcessDirFast(m_dir.c_str(), &stopped, &Record, true));
  EXPECT_EQ(stopped.entries.size(), 1u);

  Seen none;
  EXPECT_FALSE(ProcessDirFast(Path("gone").c_str(), &none, &Record, true));
  EXPECT_EQ(LastErrorCode(), kErrorSystemBase + ENOENT);
  EXPECT_EQ(LastErrorDetail(), Format("Posix ProcessDirFast (%d) - %s", ENOENT, Path("gone")));
}

// Turns every separator, including those of the test folder's own path, so no slash is left for a
// system call to find by luck.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST_F(PosixTest, BackslashesBecomeSlashesBeforeEverySystemCall) {
  const std::string folder = Backslashed(Path("a/b"));
  EXPECT_TRUE(CreateDirectory(folder.c_str(), true, false));
  EXPECT_TRUE(IsDirectory(Backslashed(Path("a")).c_str()));
  const std::string file = Backslashed(Path("a/b/f.txt"));
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(file.c_str(), kModeWrite | kModeCreateTruncate, &handle));
  // The handle keeps the converted name, not the spelling the caller passed in.
  EXPECT_STREQ(handle->name, Path("a/b/f.txt").c_str());
  uint32_t count = 3;
  EXPECT_TRUE(Write(handle, "abc", &count));
  EXPECT_TRUE(Close(handle));
  EXPECT_EQ(ReadText("a/b/f.txt"), "abc");

  FileInfo info;
  EXPECT_TRUE(GetFileInfoByName(file.c_str(), &info));
  EXPECT_EQ(info.size, 3);
  EXPECT_EQ(info.kind, kKindFile);
  EXPECT_EQ(info.attributes, kAttributePlainFile);
  EXPECT_EQ(GetFileType(file.c_str()), kKindFile);

  Seen seen;
  EXPECT_TRUE(ProcessDirFast(folder.c_str(), &seen, &Record, true));
  EXPECT_EQ(seen.folder, Path("a/b"));

  EXPECT_TRUE(SetAttributes(file.c_str(), kAttributeReadOnly));
  struct stat status;
  ASSERT_EQ(stat(Path("a/b/f.txt").c_str(), &status), 0);
  // Read-only takes the write bit from user, group and others alike; 0222 covers all three.
  EXPECT_EQ(status.st_mode & 0222, 0u);
  // Writable again for its user alone, whatever it was before.
  EXPECT_TRUE(SetAttributes(file.c_str(), kAttributePlainFile));
  ASSERT_EQ(stat(Path("a/b/f.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0222, 0200u);

  const std::string moved = Backslashed(Path("a/g.txt"));
  EXPECT_TRUE(Move(file.c_str(), moved.c_str()));
  // The form without overwrite succeeds because the move has just freed the destination name.
  EXPECT_TRUE(Copy(moved.c_str(), file.c_str(), false));
  EXPECT_TRUE(Delete(moved.c_str()));
  EXPECT_TRUE(Delete(file.c_str()));
  // Both files are deleted by now, so the folder is empty when it is removed.
  EXPECT_TRUE(RemoveDirectory(folder.c_str()));
  EXPECT_FALSE(Exists("a/b"));
}

TEST_F(PosixTest, PathsLongerThanTheStackBufferAreNeverCut) {
  // Each "/." names the same folder again, so the path grows past 1500 characters without any deep
  // nesting. If it were cut on the way, "long.txt" would not turn up in the test folder.
  std::string longPath = m_dir;
  while (longPath.size() < 1500) longPath += "/.";
  longPath += "/long.txt";
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(longPath.c_str(), kModeWrite | kModeCreateTruncate, &handle));
  EXPECT_TRUE(Close(handle));
  EXPECT_TRUE(Exists("long.txt"));
  EXPECT_EQ(GetFileType(longPath.c_str()), kKindFile);
  EXPECT_TRUE(Delete(longPath.c_str()));
  EXPECT_FALSE(Exists("long.txt"));
}

TEST_F(PosixTest, RootCharsAndAbsolutePaths) {
  // The root is the part of a path that cannot be climbed above. "/volumes/" is 9 characters and
  // "Disk/" another 5, which gives 14; without the closing slash "/Volumes/Data" gives 13. Letter
  // case and the kind of slash do not matter, but "VolumesX" is another name and leaves only the
  // leading slash.
  const struct {
    const char* path;
    uint32_t root;
  } cases[] = {
      {"", 0},
      {"rel/x", 0},
      {"/usr", 1},
      {"\\usr", 1},
      {"/volumes/Disk/a", 14},
      {"\\Volumes\\Data\\x", 14},
      {"/VolumesX/a", 1},
      {"/Volumes/Data", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetRootChars(c.path), c.root);
    EXPECT_EQ(IsAbsolutePath(c.path), c.root > 0);
  }
}

TEST_F(PosixTest, MakeAbsolutePathFoldsDotsAndResolvesLinksOnRequest) {
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink(Path("real").c_str(), Path("link").c_str()), 0);
  char out[1024];
  // Without link resolution the folding is done on the text alone: neither "x" nor "y" exists. "."
  // vanishes and "y/.." cancels out, while "f." stays because it is a name that merely ends in a
  // dot.
  EXPECT_TRUE(MakeAbsolutePath((m_dir + "/x/./y/../link/f.").c_str(), out, sizeof out, false));
  EXPECT_EQ(std::string(out), m_dir + "/x/link/f.");
  // With resolution "link" becomes "real", and "f" is kept although there is no such file.
  EXPECT_TRUE(MakeAbsolutePath((m_dir + "\\link\\f\\.").c_str(), out, sizeof out, true));
  EXPECT_EQ(std::string(out), m_dir + "/real/f");

  char cwd[1024];
  // The working directory belongs to the whole process, so it is saved here and set back below for
  // later tests.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_TRUE(SetWorkingDirectory(m_dir.c_str()));
  char here[1024];
  // The expected path is built from what the system reports, which may be spelled differently from
  // m_dir.
  EXPECT_TRUE(GetWorkingDirectory(here, sizeof here));
  EXPECT_TRUE(MakeAbsolutePath("sub/./name", out, sizeof out, false));
  EXPECT_EQ(std::string(out), std::string(here) + "/sub/name");
  ASSERT_TRUE(SetWorkingDirectory(cwd));

  char small[8];
  // A result too long for the buffer is cut to 7 characters plus the terminator, and the call
  // still returns true. A caller cannot learn of the cut from the return value.
  EXPECT_TRUE(MakeAbsolutePath("/abcdefghijkl", small, sizeof small, false));
  EXPECT_STREQ(small, "/abcdef");
  EXPECT_FALSE(GetWorkingDirectory(nullptr, 10));
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
}

TEST_F(PosixTest, CreateDirectoryWithParentsAndObstacles) {
  EXPECT_TRUE(CreateDirectory(Path("p/q/r").c_str(), true, false));
  EXPECT_TRUE(CreateDirectory(Path("p/q/r").c_str(), true, false));  // already there
  EXPECT_FALSE(CreateDirectory(Path("x/y").c_str(), false, false));  // parent missing
  WriteText("file", "");
  // Creating parents does not help when one of them is a plain file.
  EXPECT_FALSE(CreateDirectory(Path("file/sub").c_str(), true, false));
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
  EXPECT_FALSE(CreateDirectory(Path("file").c_str(), false, false));
  EXPECT_FALSE(CreateNewDirectory(Path("p/q").c_str(), false));  // exists: not new
  EXPECT_TRUE(CreateNewDirectory(Path("p/new").c_str(), false));

  // The open-permissions flag never lifts the creation mask: no folder made open to all.
  const mode_t previous = umask(022);
  EXPECT_TRUE(CreateDirectory(Path("open").c_str(), false, true));
  // umask returns the mask it replaces, so this one call restores the old value and proves that
  // CreateDirectory left 022 in place.
  EXPECT_EQ(umask(previous), 022u);
  struct stat status;
  ASSERT_EQ(stat(Path("open").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
}

TEST_F(PosixTest, FreeSpaceOfAPathNotThereYetIsItsParentsVolume) {
  // None of the three parts exists, so the answer has to come from the nearest folder that does.
  EXPECT_GT(GetFreeSpace(Path("not/yet/there").c_str()), 0u);
  EXPECT_EQ(GetFreeSpace(""), 0u);
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
  // A missing name without a slash offers no parent to fall back on, so the answer is 0.
  EXPECT_EQ(GetFreeSpace("no-slash-and-missing"), 0u);
}

TEST_F(PosixTest, ModificationTimesClampToThe32BitRange) {
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeWrite, &handle));
  const int64_t before1901 = -200LL * 365 * 86400 * 1000000000;  // about 1800
  // The asked time is -6307200000 seconds, or -5360515200 once moved to the Unix epoch. That is
  // below INT32_MIN, so it is clamped and not wrapped, and the call still succeeds.
  EXPECT_TRUE(SetFileInfo(handle, before1901));
  // File times here are nanoseconds from a point 946684800 seconds after the Unix epoch, so the
  // limit is moved by that much. The handle holds the clamped time, not the one asked for.
  EXPECT_EQ(handle->info.modificationTime, (INT32_MIN - 946684800LL) * 1000000000);
  // In range: 315532800 + 946684800 = 1262217600 Unix seconds. The LL suffix keeps the product in
  // 64 bits.
  const int64_t y2010 = 315532800LL * 1000000000;
  EXPECT_TRUE(SetFileInfo(handle, y2010));
  EXPECT_TRUE(Close(handle));
  struct stat status;
  ASSERT_EQ(stat(Path("f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 946684800 + 315532800);
  FileInfo info;
  EXPECT_TRUE(GetFileInfoByName(Path("f").c_str(), &info));
  EXPECT_EQ(info.modificationTime, y2010);
}

TEST_F(PosixTest, FileInUseMeansItCannotBeOpenedForWriting) {
  WriteText("f", "x");
  EXPECT_FALSE(IsFileInUse(Path("f").c_str()));  // writable: not in use
  // The answer false comes with an error code set, so a caller must go by the return value here.
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
  // A missing file and a folder also count as not in use, so false does not promise that the path
  // can be written.
  EXPECT_FALSE(IsFileInUse(Path("missing").c_str()));
  EXPECT_FALSE(IsFileInUse(m_dir.c_str()));
}

}  // namespace
}  // namespace Quillmar::File::Testing
