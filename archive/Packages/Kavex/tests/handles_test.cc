// The handle table, references, closing, the library's settings and its last errors.
#include <algorithm>
#include <thread>
#include <vector>

#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"

namespace {

using namespace Quillmar::Kavex;

// This fixture adds nothing to KavexTest and only names the group. The tests count on starting
// with an empty handle table: three opens must give a list of exactly 3, and 256 opens in a row
// must succeed.
class Handles : public KavexTest {};

TEST_F(Handles, HandleLayoutSortsByPriorityThenNewestFirst) {
  // The arguments are priority, serial and slot. The slot fills the low 8 bits, the serial the
  // next 40 and the priority the top 16, so 7, 0x12345678 and 0x3C give 0x000700123456783C.
  const uint64_t h = MakeArchiveHandle(7, 0x12345678, 0x3C);
  EXPECT_EQ(h & 0xFF, 0x3Cu);
  EXPECT_EQ((h >> 8) & 0xFFFFFFFFFFull, 0x12345678ull);
  EXPECT_EQ(h >> 48, 7u);
  // A serial with its top bit set is sign-extended into 40 bits.
  EXPECT_EQ((MakeArchiveHandle(0, 0x80000000u, 0) >> 8) & 0xFFFFFFFFFFull, 0xFF80000000ull);
  // Handles rank by plain integer comparison, so the field order decides. Priority 2 with serial 1
  // beats priority 1 with serial 900, and serial 901 in slot 0 beats serial 900 in slot 255,
  // because the slot byte lies below the serial.
  EXPECT_GT(MakeArchiveHandle(2, 1, 0), MakeArchiveHandle(1, 900, 255));
  EXPECT_GT(MakeArchiveHandle(1, 901, 0), MakeArchiveHandle(1, 900, 255));
  // Priorities that do not fit keep ranking on top.
  EXPECT_EQ(MakeArchiveHandle(70000, 1, 0) >> 48, 0xFFFFu);
}

TEST_F(Handles, OpenLimitAndTheSlotReusedWithNewSerialBits) {
  const std::string path = Write("a.kvx", SmallArchive());
  // The slot number is a single byte, so 256 archives fill the table and the next open has to
  // fail.
  std::vector<uint64_t> handles(256);
  for (auto& h : handles) ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &h));
  // Starting from 1 shows that a failed open writes 0 to the output handle rather than leaving it
  // alone.
  uint64_t extra = 1;
  EXPECT_FALSE(KFileOpenArchive(path.c_str(), 0, 0, &extra));
  EXPECT_EQ(extra, 0u);
  // One failure is recorded in three places: the library's last error, the thread's error word and
  // the thread's detail with its text. Each must hold 2201.
  EXPECT_EQ(KFileGetLastError(), 2201u);
  EXPECT_EQ(ThreadErrorWord(), 2201);
  EXPECT_EQ(ThreadLastDetailCode(), 2201);
  EXPECT_EQ(std::string(ThreadLastDetailText()),
            "KFileOpenArchive - Out of Archive Handles - " + path);

  // A view takes a slot of its own, so it meets the same limit even though its parent is already
  // open. Its detail text adds the sub folder after the archive's path.
  uint64_t view = 0;
  EXPECT_FALSE(KFileOpenArchiveView(handles[0], "sub", 0, &view));
  EXPECT_EQ(std::string(ThreadLastDetailText()),
            "KFileOpenArchiveView - Out of Archive Handles - " + path + " / sub");

  // The other 255 slots stay taken, so the next open has to land in the one freed here.
  const uint64_t old = handles[10];
  ASSERT_TRUE(KFileCloseArchive(old));
  uint64_t reused = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &reused));
  // The slot byte is the same but the serial differs. That difference lets the lookup refuse the
  // old handle with error 6 instead of returning the archive that now sits in its slot.
  EXPECT_EQ(reused & 0xFF, old & 0xFF);
  EXPECT_NE(reused, old);
  EXPECT_EQ(GetArchivePtr(old, false), nullptr);
  EXPECT_EQ(KFileGetLastError(), 6u);
}

TEST_F(Handles, ClosingTwiceAndStaleHandles) {
  const std::string path = Write("a.kvx", SmallArchive());
  uint64_t h = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &h));
  // A second holder keeps the record alive after the close, so the second close finds it closed.
  ArchiveRecord* held = GetArchivePtr(h, true);
  ASSERT_NE(held, nullptr);
  // This close gives up the reference that the open created. The one taken above with true
  // remains, so the record is not destroyed yet.
  ASSERT_TRUE(KFileCloseArchive(h));
  EXPECT_NE(GetArchivePtr(h, false), nullptr);  // still resolves for the holder
  // Clearing the error first proves that the 6 checked below comes from the second close.
  SetLibraryLastError(0);
  EXPECT_TRUE(KFileCloseArchive(h));  // the answer is that of the release
  EXPECT_EQ(KFileGetLastError(), 6u);
  EXPECT_EQ(ThreadErrorWord(), 6);
  EXPECT_EQ(std::string(ThreadLastDetailText()),
            "KFileCloseArchive - Stale Archive Handle - " + path);
  // This gives back the last reference, which destroys the record and empties its slot.
  EXPECT_TRUE(ReleaseArchive(held));
  // Now the slot is free: the handle is invalid.
  EXPECT_FALSE(KFileCloseArchive(h));
  // With no record left there is no path to report, so the text comes from the failed lookup and
  // not from the close.
  EXPECT_EQ(std::string(ThreadLastDetailText()), "GetArchivePtr - KFILE_ERROR_INVALID_HANDLE");
  EXPECT_EQ(ThreadLastDetailCode(), 6);
}

TEST_F(Handles, HandleZeroGivesNullWithoutAnError) {
  // The value 1234 is a marker: if it is still there after each call, that call did not touch the
  // last error. Handle 0 stands for no archive, so the lookup gives null and the close gives false
  // without reporting a fault.
  SetLibraryLastError(1234);
  EXPECT_EQ(GetArchivePtr(0, true), nullptr);
  EXPECT_EQ(KFileGetLastError(), 1234u);
  EXPECT_FALSE(KFileCloseArchive(0));
  EXPECT_EQ(KFileGetLastError(), 1234u);
}

TEST_F(Handles, LastErrorIsProcessWideDetailsStayOnTheirThread) {
  std::thread other([] {
    uint64_t h = 0;
    KFileOpenArchive("/nonexistent/kavex/x.kvx", 0, 0, &h);
    EXPECT_EQ(ThreadLastDetailCode(), 2);
  });
  // The join has to come before the checks, so that the failed open in the other thread has
  // already set the shared error.
  other.join();
  EXPECT_EQ(KFileGetLastError(), 2u);
  // The error number 2 is visible here, but the detail belongs to the thread that failed, so this
  // thread must not see it.
  EXPECT_NE(ThreadLastDetailCode(), 2);
}

TEST_F(Handles, ListingAndWalkingInSearchOrder) {
  const std::string path = Write("a.kvx", SmallArchive());
  uint64_t low = 0, high = 0, newer = 0;
  // Two archives share priority 1, so their order depends on the serial alone. The expected order
  // is priority 5, then the later of the two, then the earlier.
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 1, 0, &low));
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 5, 0, &high));
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 1, 0, &newer));
  uint64_t list[8];
  ASSERT_EQ(ListOpenArchives(list, 8), 3u);
  EXPECT_EQ(list[0], high);
  EXPECT_EQ(list[1], newer);
  EXPECT_EQ(list[2], low);
  // An array too small for the three handles, or a null one, yields 256 instead of a count. That
  // is the table's capacity, so an array of that size can hold any result.
  EXPECT_EQ(ListOpenArchives(list, 2), 256u);
  EXPECT_EQ(ListOpenArchives(nullptr, 8), 256u);
  // The walk starts with 0, passes each returned handle back in to get the next, and ends when 0
  // comes back. It must visit the archives in the same order as the list.
  EXPECT_EQ(KFileGetArchiveList(0), high);
  EXPECT_EQ(KFileGetArchiveList(high), newer);
  EXPECT_EQ(KFileGetArchiveList(newer), low);
  EXPECT_EQ(KFileGetArchiveList(low), 0u);
}

TEST_F(Handles, FindOpenArchiveIgnoresCaseAndMatchesTheSubFolder) {
  const std::string path = Write("Game.KVX", SmallArchive());
  uint64_t h = 0, view = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &h));
  ASSERT_TRUE(KFileOpenArchiveView(h, "Data/Maps", 0, &view));
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(KFileFindOpenArchiveByPath(upper.c_str()), h);
  // The view was opened with "Data/Maps", yet it is found by a folder in other case, with
  // backslashes and a trailing separator. The next check shows that a matching path is not enough
  // when the folder differs.
  EXPECT_EQ(KFileFindOpenArchive(path.c_str(), "data\\maps\\"), view);
  EXPECT_EQ(KFileFindOpenArchive(path.c_str(), "other\\"), 0u);
}

TEST_F(Handles, NameSpecNamesTheArchiveAndItsInnerName) {
  const std::string path = Write("a.kvx", SmallArchive());
  uint64_t h = 0, view = 0, folder = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &h));
  ASSERT_TRUE(KFileOpenArchiveView(h, "Data/Maps", 0, &view));
  ASSERT_TRUE(KFileOpenArchive(m_dir.c_str(), 0, 0, &folder));
  char spec[2048];
  ASSERT_TRUE(KFileGetArchiveNameSpec(h, spec, sizeof spec));
  EXPECT_EQ(std::string(spec), path);
  ASSERT_TRUE(KFileGetArchiveNameSpec(view, spec, sizeof spec));
  // The inner name follows a '#', with backslashes and without the trailing separator that the
  // stored base folder has.
  EXPECT_EQ(std::string(spec), path + "#Data\\Maps");
  ASSERT_TRUE(KFileGetArchiveNameSpec(folder, spec, sizeof spec));
  std::string folderText = m_dir;  // a folder archive keeps its folder with '\'
  std::replace(folderText.begin(), folderText.end(), '/', '\\');
  EXPECT_EQ(std::string(spec), folderText);
  // Adding 1 keeps the serial but points to the next slot, so the handle matches no open archive.
  // On failure the buffer becomes an empty string, which keeps the previous spec from being taken
  // for an answer.
  EXPECT_FALSE(KFileGetArchiveNameSpec(h + 1, spec, sizeof spec));
  EXPECT_EQ(spec[0], 0);
}

TEST_F(Handles, ViewHoldsItsParentUntilItGoes) {
  const std::string path = Write("a.kvx", SmallArchive());
  uint64_t h = 0, view = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 3, 0, &h));
  // The view has its own priority, 4, independent of its parent's 3.
  ASSERT_TRUE(KFileOpenArchiveView(h, "sub/dir", 4, &view));
  bool isView = false;
  ASSERT_TRUE(KFileIsArchiveView(view, &isView));
  EXPECT_TRUE(isView);
  EXPECT_TRUE(KFileArchiveHasContent(view));
  // The close succeeds although the view still needs the archive: the view holds a reference, so
  // the parent's record stays until the view goes.
  ASSERT_TRUE(KFileCloseArchive(h));
  EXPECT_NE(GetArchivePtr(h, false), nullptr);  // the view keeps it
  // The folder is stored with backslashes and a trailing separator, whatever form the caller used.
  EXPECT_EQ(GetArchivePtr(view, false)->baseFolder, "sub\\dir\\");
  // Closing the view also drops its reference to the parent. That was the last one, so both slots
  // become empty and the list below has no entries.
  ASSERT_TRUE(KFileCloseArchive(view));
  EXPECT_EQ(GetArchivePtr(h, false), nullptr);
  uint64_t list[4];
  EXPECT_EQ(ListOpenArchives(list, 4), 0u);
}

TEST_F(Handles, QueriesOnAnOpenArchiveAndOnUnknownHandles) {
  const std::string path = Write("a.kvx", SmallArchive());
  uint64_t h = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 9, 0, &h));
  // The buffer is shorter than the path on purpose: the name is cut to 7 characters plus the
  // terminator, and the call still succeeds.
  char name[8];
  EXPECT_TRUE(KFileGetArchiveName(h, name, sizeof name));
  EXPECT_EQ(std::string(name), path.substr(0, 7));
  uint32_t priority = 0;
  EXPECT_TRUE(KFileGetArchivePriority(h, &priority));
  EXPECT_EQ(priority, 9u);
  EXPECT_EQ(KFileGetArchiveFormatVersionWord(h), 1u);
  EXPECT_EQ(KFileGetBlockCount(h), 1u);
  EXPECT_TRUE(KFileArchiveHasContent(h));
  EXPECT_EQ(KFileGetArchiveSize(h), Read(path).size());
  EXPECT_TRUE(KFileIsArchiveFileComplete(h));
  bool hasFile = false;
  EXPECT_TRUE(KFileArchiveHasIOFile(h, &hasFile));
  EXPECT_TRUE(hasFile);
  KFileSetArchiveUserWord(h, 0xFEEDu);
  EXPECT_EQ(KFileGetArchiveUserWord(h), 0xFEEDu);
  EXPECT_TRUE(KFileFlushArchiveFile(h));
  KFileFlushArchive(h);  // reopens the file; the archive stays usable
  EXPECT_TRUE(KFileIsArchiveFileComplete(h));
  EXPECT_TRUE(KFileSetArchiveExtraData(h, "ab", 2, nullptr, 0, "c", 1, "text"));

  // Flipping the lowest serial bit leaves the slot byte alone, so the lookup reaches an occupied
  // slot and has to refuse the handle because of its serial.
  const uint64_t bogus = h ^ 0x100;
  EXPECT_FALSE(KFileGetArchiveName(bogus, name, sizeof name));
  EXPECT_EQ(name[0], 0);
  EXPECT_FALSE(KFileGetArchivePriority(bogus, &priority));
  EXPECT_EQ(KFileGetBlockCount(bogus), 0u);
  EXPECT_FALSE(KFileIsArchiveFileComplete(bogus));
  // Unlike its neighbours, this query succeeds for an unknown handle and gives its answer through
  // the output, which becomes false. A caller that looks at the return value alone learns nothing.
  EXPECT_TRUE(KFileArchiveHasIOFile(bogus, &hasFile));
  EXPECT_FALSE(hasFile);
  EXPECT_FALSE(KFileSetArchiveExtraData(bogus, nullptr, 0, nullptr, 0, nullptr, 0, nullptr));
  KFileFlushArchive(bogus);  // nothing to do
}

TEST_F(Handles, ArchiveFileLongerThanTheArchive) {
  KavexFixture::Bytes bytes = SmallArchive();
  bytes.resize(bytes.size() + 100, 0);  // e.g. a partial data file's trailer behind it
  const std::string path = Write("a.kvx", bytes);
  uint64_t readOnly = 0, writable = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &readOnly));
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, kOpenWritable, &writable));
  // The file is 100 bytes longer than its archive. Opened read-only, that counts as incomplete
  // until a hook vouches for the tail; opened writable, it counts as complete without one.
  EXPECT_FALSE(KFileIsArchiveFileComplete(readOnly));  // no trailer check installed
  EXPECT_TRUE(KFileIsArchiveFileComplete(writable));
  // The hook belongs to the library and not to a handle, so the archive that is already open uses
  // it on the next query. It is cleared again at the end to keep it out of other tests.
  GetLibraryHooks().isPartialTailComplete = [](IArchiveFile*, int64_t) { return true; };
  EXPECT_TRUE(KFileIsArchiveFileComplete(readOnly));
  GetLibraryHooks().isPartialTailComplete = nullptr;
}

TEST_F(Handles, PendingWriterRunsAtTheLastReleaseAndDecidesTheBackup) {
  struct Case {
    bool writerSucceeds;
    bool backupKept;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    const std::string path = Write("w.kvx", SmallArchive());
    uint64_t h = 0;
    ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, kOpenWritable, &h));
    // The backup is written while the archive is being changed.
    const std::string backup = Write("w.kvx.writeCacheBackup", {1, 2, 3});
    // The counter is static because the lambdas below must capture nothing to become plain
    // function pointers, and such lambdas can still use a static variable.
    static int runs;
    runs = 0;
    // The pointer is taken without a reference, so the close below is the last release and runs
    // the writer.
    ArchiveRecord* archive = GetArchivePtr(h, false);
    // The unary plus turns each lambda into a function pointer. Without it the two branches would
    // have unrelated types and the conditional would not compile.
    archive->pendingWriter = c.writerSucceeds ? +[](ArchiveRecord*) { ++runs; return true; }
                                              : +[](ArchiveRecord*) { ++runs; return false; };
    // The close returns the writer's result. Success deletes the backup; failure keeps it, since
    // the archive may then be only partly written.
    EXPECT_EQ(KFileCloseArchive(h), c.writerSucceeds);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Exists(backup), c.backupKept) << c.writerSucceeds;
    std::remove(backup.c_str());
  }
}

TEST_F(Handles, FlushAndCloseDropsThePendingWriter) {
  const std::string path = Write("w.kvx", SmallArchive());
  uint64_t h = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, kOpenWritable, &h));
  GetArchivePtr(h, false)->pendingWriter = [](ArchiveRecord*) {
    ADD_FAILURE() << "must not run";
    return false;
  };
  // Had the writer run, it would have added a failure and returned false, so a true result here
  // fits a writer that was dropped.
  EXPECT_TRUE(KFileFlushAndCloseArchive(h));
}

TEST_F(Handles, DestructionIsLoggedWhenALogIsSet) {
  const std::string path = Write("a.kvx", SmallArchive());
  std::string log = Path("archive.log");
  // The log path is given with backslashes but read back with slashes, so both spellings have to
  // reach the same file.
  std::string backslashed = log;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  ASSERT_TRUE(KFileSetArchiveLogFile(backslashed.c_str()));
  uint64_t h = 0;
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &h));
  ASSERT_TRUE(KFileCloseArchive(h));
  const KavexFixture::Bytes text = Read(log);
  // The log holds a single entry after an open and a close, so the open itself writes nothing.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "Deleting archive '" + path + "'\n--------------------------\n");
  // Null turns logging off. The next open and close must leave the file at its earlier size.
  ASSERT_TRUE(KFileSetArchiveLogFile(nullptr));
  ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &h));
  ASSERT_TRUE(KFileCloseArchive(h));
  EXPECT_EQ(Read(log).size(), text.size());
}

TEST_F(Handles, ConcurrentOpensAndClosesKeepTheTableConsistent) {
  const std::string path = Write("a.kvx", SmallArchive());
  std::vector<std::thread> threads;
  // Four threads each hold at most one archive at a time, so the 800 opens in total never come
  // near the limit of 256.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&path] {
      for (int i = 0; i < 200; ++i) {
        uint64_t h = 0;
        if (KFileOpenArchive(path.c_str(), 0, 0, &h)) {
          ArchivePtrLock lock = ArchivePtrLock::Acquire(h);
          EXPECT_TRUE(lock);
          // The lock holds a reference of its own. It is given back before the close so that the
          // close is the last release and frees the slot.
          lock.Release();
          EXPECT_TRUE(KFileCloseArchive(h));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  uint64_t list[4];
  EXPECT_EQ(ListOpenArchives(list, 4), 0u);
}

// ---- Settings ----

TEST_F(Handles, BasePathLengthLimitAndTrailingSeparator) {
  char out[400];
  // 258 characters are the most that fit: the added separator makes 259, and the terminator fills
  // a buffer of 260. One more is refused with error 161, and the earlier path stays in force.
  const std::string ok = "/" + std::string(257, 'b');  // 258 characters
  KFileSetBasePath(ok.c_str());
  KFileGetBasePath(out, sizeof out);
  EXPECT_EQ(std::string(out), ok + "/");
  SetLibraryLastError(0);
  const std::string tooLong = "/" + std::string(258, 'c');  // 259 characters
  KFileSetBasePath(tooLong.c_str());
  EXPECT_EQ(KFileGetLastError(), 161u);
  EXPECT_EQ(std::string(ThreadLastDetailText()), "KFileSetBasePath - KFILE_ERROR_BAD_PATHNAME");
  KFileGetBasePath(out, sizeof out);
  EXPECT_EQ(std::string(out), ok + "/");
  KFileSetBasePath("C:\\Games\\x");
  KFileGetBasePath(out, sizeof out);
  // The added separator follows the style of the path, so a path written with backslashes ends in
  // one.
  EXPECT_EQ(std::string(out), "C:\\Games\\x\\");
  KFileSetBasePath("");
  char bundle[1024] = {};
  Quillmar::Process::GetBundleFolder(bundle, sizeof bundle);
  KFileGetBasePath(out, sizeof out);
  // The expected text is the bundle folder, cut to the same 259 characters that a set path may
  // reach.
  EXPECT_EQ(std::string(out), std::string(bundle).substr(0, 259));
}

TEST_F(Handles, RelativeArchivePathsResolveAgainstTheBasePath) {
  Write("rel.kvx", SmallArchive());
  KFileSetBasePath(m_dir.c_str());
  uint64_t h = 0;
  ASSERT_TRUE(KFileOpenArchive("rel.kvx", 0, 0, &h));
  char name[1024];
  KFileGetArchiveName(h, name, sizeof name);
  // The archive's name is the full path, so later queries do not depend on the base path in force
  // at that time.
  EXPECT_EQ(std::string(name), Path("rel.kvx"));
}

TEST_F(Handles, LogPathLimitAndSwitches) {
  EXPECT_FALSE(KFileSetArchiveLogFile(std::string(260, 'x').c_str()));
  EXPECT_EQ(KFileGetLastError(), 161u);
  EXPECT_EQ(std::string(ThreadLastDetailText()),
            "KFileSetArchiveLogFile - KFILE_ERROR_BAD_PATHNAME");
  // Here the whole 259 characters are available, one more than for the base path, because no
  // separator is added.
  EXPECT_TRUE(KFileSetArchiveLogFile(std::string(259, 'x').c_str()));
  EXPECT_TRUE(KFileSetDefaultLookupFlags(0xFF));
  // The setter keeps just the two lowest bits, so 0xFF comes back as 3.
  EXPECT_EQ(KFileGetDefaultLookupFlags(), 3u);
  EXPECT_FALSE(ReadRetryDisabled());
  // The setter takes "enable" while the state is kept as "disabled", so passing false makes the
  // getter return true.
  EXPECT_TRUE(KFileEnableReadRetry(false));
  EXPECT_TRUE(ReadRetryDisabled());
  EXPECT_TRUE(KFileEnableAttributes(false));
  EXPECT_TRUE(AttributesDisabled());
}

}  // namespace
