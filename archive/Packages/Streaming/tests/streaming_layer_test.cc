// Streaming start-up and the streaming file layer against a real HTTP server: streamed files
// read through the file interface fill their partial data files, other paths reach the plain
// layer, the layer's own answers for manifest entries, shutdown, and servers that fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "archive/Packages/Streaming/tests/StreamingTestSupport.h"
#include "archive/Packages/Streaming/testing/TransportTestSupport.h"
#include "core/System/File/File.h"

namespace Quillmar::Streaming {
namespace {

using Testing::Fault;
using Testing::FileServer;

// The fixture's file is not a whole number of 65536-byte pieces: four of them make 262144 bytes
// and 37856 remain, so its end lies inside a piece. The partial data file keeps its presence bits
// right after these 300000 bytes, which the flush test relies on.
constexpr size_t kSize = 300000;

class StreamingLayerTest : public ::testing::Test {
 protected:
  // GoogleTest runs this before each test body, after the fixture's members are built, so m_server
  // already has its address when the manifest text is put together. The file system and the
  // transport settings are process-wide and are reset first, so that nothing left by an earlier
  // test shapes this one.
  void SetUp() override {
    File::ShutdownFileSystem();
    TransportSettings::ResetForTesting();
    TransportSettings::SetServerSwitchTimeForTesting(50);
    TransportSettings::SetTimeout(2000);
    SetLoadRetryPauseForTesting(1);
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quillmar-layer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_game = m_dir + "/game";
    ASSERT_EQ(mkdir(m_game.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_game + "/data").c_str(), 0755), 0);
    m_data = Testing::Pattern(kSize);
    // The server path is what the manifest entry composes to: location "/root/", then server path
    // "files/", then name "a.bin". Changing one of them without the others turns the fetch into a
    // missing file.
    m_server.Put("/root/files/a.bin", m_data);
    m_server.Put("/root/files/bad.bin", m_data, Fault::kFail);
    // Entries are keyed by their path below the installation folder, while name and path=sp say
    // where the bytes lie on the server. The two entries below remote/ have nothing on disk or on
    // the server and serve only the questions about names, types and sizes. The entry without a
    // name and with size 0 is answered as a folder.
    Write(m_dir + "/manifest.txt",
          "version=2\r\nserver=main\r\n\tlocation=" + m_server.Base() +
              "/root/\r\n\tmaxretry=2\r\nserverpath=sp\r\n\tpath=files/\r\n"
              "file=data/a.bin\r\n\tname=a.bin\r\n\tsize=" +
              std::to_string(kSize) +
              "\r\n\tpath=sp\r\n"
              "file=data/bad.bin\r\n\tname=bad.bin\r\n\tsize=5000\r\n\tpath=sp\r\n"
              "file=remote/deep/x/b.bin\r\n\tname=b.bin\r\n\tsize=10\r\n\tpath=sp\r\n"
              "file=remote/c.bin\r\n\tname=c.bin\r\n\tsize=20\r\n\tpath=sp\r\n"
              "file=data/empty\r\n\tsize=0\r\n");
    Testing::ClearDetails();
  }
  // GoogleTest calls this even when the body stopped at a failed assertion, so streaming may still
  // be on or already shut down; a second shutdown does nothing. Streaming goes down before the
  // file system, because its layer sits on that stack. The write and mark-only flags, the two
  // hooks and the manifest are process-wide and would otherwise reach the next test.
  void TearDown() override {
    ShutdownStreaming();
    SetWriteEnabled(false);
    SetMarkOnly(false);
    Storage::SetHttpRangeFetch(nullptr);
    SetManifestReader(nullptr);
    DropManifestInfo();
    File::ShutdownFileSystem();
    TransportSettings::ResetForTesting();
    SetLoadRetryPauseForTesting(100);
    const std::string command = "rm -rf '" + m_dir + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    Testing::ClearDetails();
  }

  // Binary mode keeps the "\r\n" line ends exactly as given. The stream is closed when the
  // function returns, so the file is complete before the caller's next statement reads it.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Starts with the fixture's manifest and m_game as the installation folder. When streaming is
  // already on, this still answers true but leaves the running set-up alone, so a test that wants
  // a fresh start must call ShutdownStreaming first.
  bool Start() {
    return InitializeStreaming((m_dir + "/manifest.txt").c_str(), m_game.c_str(), nullptr, nullptr);
  }
  // The detail list is read from its front as the newest entry. An empty list gives an empty
  // string, so this can be streamed into any assertion message.
  std::string NewestDetail() const {
    std::vector<std::string> texts = Testing::DetailTexts();
    return texts.empty() ? std::string() : texts.front();
  }
  // The count goes in as the wanted length and comes back as the length read, and the string is
  // cut to it: 100 bytes asked at kSize - 10 give a string of 10. After a failed read the content
  // means nothing, so callers look at *ok.
  static std::string ReadRange(File::Handle* handle, int64_t offset, uint32_t count, bool* ok) {
    std::string out(count, '\0');
    *ok = File::ReadAt(handle, out.data(), offset, &count, 0);
    out.resize(count);
    return out;
  }
  // The layer is recognised by the address of its operation table. The answer is whether the
  // search filled the reference; nothing here compares its position with that of other layers.
  static bool StreamingOnTop() {
    File::StackRef found;
    File::FindLayerOnDefault(found, &FileStack_Streaming::Operations);
    return static_cast<bool>(found);
  }

  // The temporary root. It holds the manifests and the game folder, and TearDown removes it as a
  // whole.
  std::string m_dir;
  std::string m_game;
  // The bytes the server holds for a.bin, against which the reads are compared by offset.
  std::string m_data;
  FileServer m_server;
};

// Follows one file from its manifest entry to disk: opened twice, fetched by the first read,
// served locally by the second, and then read once more through the plain layer after streaming is
// gone.
TEST_F(StreamingLayerTest, StreamedFileIsReadThroughTheFileInterfaceIntoItsPartialFile) {
  char before[1024];
  ASSERT_TRUE(File::GetWorkingDirectory(before, sizeof(before)));
  ASSERT_TRUE(Start()) << NewestDetail();
  EXPECT_TRUE(IsInitialized());
  EXPECT_TRUE(StreamingOnTop());
  char after[1024];
  ASSERT_TRUE(File::GetWorkingDirectory(after, sizeof(after)));
  EXPECT_STREQ(before, after);

  const std::string path = m_game + "/data/a.bin";
  File::Handle* first = nullptr;
  File::Handle* second = nullptr;
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead, &first)) << NewestDetail();
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead, &second));
  EXPECT_EQ(first, second);  // one shared handle per streamed file
  EXPECT_TRUE(IsStreamedHandle(first));
  EXPECT_EQ(File::GetFileInfoOrNull(first)->size, static_cast<int64_t>(kSize));
  // Opening alone fetches nothing; the entry's size comes from the manifest, and the range becomes
  // local only through the read below.
  EXPECT_FALSE(IsHandleRangeLocal(first, 1000, 5000));
  EXPECT_EQ(GetHandlePresentBytes(first), 0);

  bool ok = false;
  EXPECT_EQ(ReadRange(first, 1000, 5000, &ok), m_data.substr(1000, 5000));
  ASSERT_TRUE(ok) << NewestDetail();
  EXPECT_TRUE(IsHandleRangeLocal(first, 1000, 5000));
  // Only a lower bound is checked, since the number of present bytes need not equal the 5000 that
  // were asked for.
  EXPECT_GT(GetHandlePresentBytes(first), 0);
  // A snapshot of the request count. The check that it is above zero matters: without it the later
  // "no new request" comparison would also pass if the server had never been asked.
  const size_t requests = m_server.Seen().size();
  EXPECT_GT(requests, 0u);
  // Local now: the second read asks the server nothing. A read crossing the end is cut.
  EXPECT_EQ(ReadRange(first, 2000, 1000, &ok), m_data.substr(2000, 1000));
  EXPECT_EQ(m_server.Seen().size(), requests);
  // The read starts at 299990 and wants 100 bytes, but only 10 are left. It still counts as a
  // success, with the shorter length.
  EXPECT_EQ(ReadRange(first, kSize - 10, 100, &ok), m_data.substr(kSize - 10));
  EXPECT_TRUE(ok);

  // The first close leaves the shared handle open; the second frees it.
  EXPECT_TRUE(File::Close(first));
  EXPECT_EQ(ReadRange(second, 1000, 10, &ok), m_data.substr(1000, 10));
  EXPECT_TRUE(File::Close(second));

  // The fetched bytes are in the partial data file at their place, as the plain layer sees it.
  ShutdownStreaming();
  // With the layer popped, the same path opens the partial data file itself. Matching bytes at
  // offset 1000 show that fetched data is stored at its own offset and not packed together.
  File::Handle* plain = nullptr;
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead | File::kModeExistingOnly, &plain));
  EXPECT_FALSE(IsStreamedHandle(plain));
  EXPECT_EQ(ReadRange(plain, 1000, 5000, &ok), m_data.substr(1000, 5000));
  EXPECT_TRUE(File::Close(plain));
}

TEST_F(StreamingLayerTest, PathsOutsideTheManifestReachThePlainLayer) {
  ASSERT_TRUE(Start()) << NewestDetail();
  const std::string local = m_game + "/data/local.txt";
  Write(local, "plain bytes");
  File::Handle* handle = nullptr;
  ASSERT_TRUE(File::Open(local.c_str(), File::kModeRead, &handle));
  EXPECT_FALSE(IsStreamedHandle(handle));
  bool ok = false;
  // "plain " takes 6 bytes, so offset 6 with length 5 gives "bytes", the end of the 11-byte file.
  EXPECT_EQ(ReadRange(handle, 6, 5, &ok), "bytes");
  EXPECT_TRUE(ok);
  EXPECT_EQ(File::GetFileInfoOrNull(handle)->size, 11);
  EXPECT_TRUE(File::Close(handle));
  EXPECT_EQ(File::GetFileType(local.c_str()), File::kKindFile);
  EXPECT_TRUE(File::Delete(local.c_str()));
  // access asks the operating system directly, so the deletion is confirmed without going through
  // the file interface under test.
  EXPECT_EQ(access(local.c_str(), F_OK), -1);
  EXPECT_FALSE(File::Open((m_game + "/data/none").c_str(),
                          File::kModeRead | File::kModeExistingOnly, &handle));
}

TEST_F(StreamingLayerTest, ManifestEntriesAreAnsweredByTheLayer) {
  ASSERT_TRUE(Start()) << NewestDetail();
  const std::string path = m_game + "/data/a.bin";
  // Types and sizes come from the manifest, also for entries with nothing on disk.
  EXPECT_EQ(File::GetFileType((m_game + "/data/empty").c_str()), File::kKindFolder);
  // The folder remote does not exist on disk in this test, so both the type and the size of 20 can
  // only come from the manifest.
  EXPECT_EQ(File::GetFileType((m_game + "/remote/c.bin").c_str()), File::kKindFile);
  File::FileInfo info;
  ASSERT_TRUE(File::GetFileInfoByName((m_game + "/remote/c.bin").c_str(), &info));
  EXPECT_EQ(info.size, 20);

  File::Handle* handle = nullptr;
  // Opening for writing succeeds although writing is not yet permitted; the refusal comes at the
  // write.
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead | File::kModeWrite, &handle));
  // Writes need the installer's permission; mark-only writes record presence only.
  uint32_t count = 4;
  EXPECT_FALSE(File::WriteAt(handle, "abcd", 0, &count, 0));
  SetWriteEnabled(true);
  const std::string block = m_data.substr(0, 65536);
  // The count is passed by pointer and may be changed by a call, so it is set again before each
  // write.
  count = static_cast<uint32_t>(block.size());
  EXPECT_TRUE(File::WriteAt(handle, block.data(), 0, &count, 0));
  EXPECT_TRUE(IsHandleRangeLocal(handle, 0, 65536));
  SetMarkOnly(true);
  count = 65536;
  // Offset 131072 is 2 * 65536, so the piece from 65536 to 131071 stays missing between the
  // written one and the marked one. The checks that follow ask by path instead of by handle, and
  // both see the same presence record.
  EXPECT_TRUE(File::WriteAt(handle, block.data(), 131072, &count, 0));
  EXPECT_TRUE(IsRangeLocal(path.c_str(), 131072, 65536));
  EXPECT_TRUE(MarkHandleRangeMissing(handle, 131072, 65536));
  EXPECT_FALSE(IsRangeLocal(path.c_str(), 131072, 65536));
  // Neither the writes nor the presence questions fetched anything: the data came from the caller.
  EXPECT_TRUE(m_server.Seen().empty());

  // Deleting a streamed path answers true and keeps the file.
  EXPECT_TRUE(File::Delete(path.c_str()));
  EXPECT_EQ(access(path.c_str(), F_OK), 0);

  // Streamed paths count their present bytes, other paths their whole length.
  uint64_t local = 0, total = 0;
  // The counters are added to, not overwritten. The first call adds 65536 present bytes out of
  // 196608, as the marked piece was set back to missing; the second adds 100 to both for a path
  // outside the manifest, although no such file exists. That makes 65636 of 196708.
  AddLocalAmount(path.c_str(), 0, 3 * 65536, &local, &total);
  AddLocalAmount((m_game + "/data/local").c_str(), 0, 100, &local, &total);
  EXPECT_EQ(local, 65536u + 100u);
  EXPECT_EQ(total, 3u * 65536u + 100u);
  EXPECT_TRUE(File::Close(handle));
}

// Holds its own copy of the name, so the result does not depend on how long the callback's entry
// lives. The defaulted comparison lets whole vectors be compared at once.
struct Listed {
  std::string name;
  int isFolder;
  bool operator==(const Listed&) const = default;
};

// The context is the vector handed to ProcessDirFast. The cast is unchecked, so the test must pass
// exactly this vector type.
bool Collect(const File::DirEntry* entry) {
  static_cast<std::vector<Listed>*>(entry->context)->push_back({entry->name, entry->isFolder});
  return true;
}

TEST_F(StreamingLayerTest, ListingMergesTheManifestWithTheDisk) {
  ASSERT_TRUE(Start()) << NewestDetail();
  // The folder has to exist before Write, because an ofstream creates a file but not its parent
  // folders.
  ASSERT_EQ(mkdir((m_game + "/remote").c_str(), 0755), 0);
  Write(m_game + "/remote/c.bin", "x");  // on disk and in the manifest: listed once
  ASSERT_EQ(mkdir((m_game + "/remote/zz").c_str(), 0755), 0);
  std::vector<Listed> listed;
  ASSERT_TRUE(File::ProcessDirFast((m_game + "/remote").c_str(), &listed, &Collect, false));
  // The order is part of the check. The entry remote/deep/x/b.bin shows up as the single folder
  // "deep/x", since deep itself holds no file, and zz comes from the disk alone.
  EXPECT_EQ(listed, (std::vector<Listed>{{"c.bin", 0}, {"deep/x", 1}, {"zz", 1}}));
  // The folder is found in spite of its different case, and only files directly in it are listed:
  // b.bin, two folders further down, is not.
  EXPECT_EQ(ListStreamedFilesIn(nullptr, (m_game + "/REMOTE").c_str()),
            std::vector<std::string>{"c.bin"});
  EXPECT_EQ(ListStreamedFiles(nullptr).size(), 4u);  // the folder entry is not a file
}

// The manifest entry is enough to open the file, so the server's failure appears only at the first
// read.
TEST_F(StreamingLayerTest, FailingServerGivesAClearReadError) {
  ASSERT_TRUE(Start()) << NewestDetail();
  File::Handle* handle = nullptr;
  ASSERT_TRUE(File::Open((m_game + "/data/bad.bin").c_str(), File::kModeRead, &handle));
  bool ok = true;
  ReadRange(handle, 0, 100, &ok);
  EXPECT_FALSE(ok);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(NewestDetail().rfind("FetchData - fail to fetch remote", 0), 0u) << NewestDetail();
  // A failed fetch must not record its range as present, or a later read would take the unfilled
  // part of the partial file for data.
  EXPECT_FALSE(IsHandleRangeLocal(handle, 0, 100));
  EXPECT_TRUE(File::Close(handle));
}

// The listening socket never calls accept. Connecting succeeds, but no answer follows, so only the
// timeout can end the read.
TEST_F(StreamingLayerTest, ServerThatNeverAnswersTimesOut) {
  // Connections are queued by the kernel but never answered.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  // The port is left at 0, which makes the kernel pick a free one. getsockname then reads it back,
  // in network byte order, hence the ntohs where the manifest is written.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Write(m_dir + "/stalled.txt",
        "version=2\r\nserver=mute\r\n\tlocation=http://127.0.0.1:" +
            std::to_string(ntohs(address.sin_port)) +
            "/\r\n\tmaxretry=1\r\nfile=s.bin\r\n\tname=s.bin\r\n\tsize=100\r\n");
  // Replaces the 2000 set in SetUp before the read that has to wait it out.
  TransportSettings::SetTimeout(100);
  ASSERT_TRUE(
      InitializeStreaming((m_dir + "/stalled.txt").c_str(), m_game.c_str(), nullptr, nullptr))
      << NewestDetail();
  File::Handle* handle = nullptr;
  ASSERT_TRUE(File::Open((m_game + "/s.bin").c_str(), File::kModeRead, &handle));
  bool ok = true;
  ReadRange(handle, 0, 10, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(NewestDetail().rfind("FetchData - fail to fetch remote", 0), 0u) << NewestDetail();
  EXPECT_TRUE(File::Close(handle));
  // The listener stays open until the read has failed; closed earlier, connections would be
  // refused and the timeout would not be tested.
  close(listener);
}

// The canceled preallocation makes the storage file's open fail after the path was recognised as
// streamed. A retry without it must work, which shows that no half-made shared handle stays behind
// for that path.
TEST_F(StreamingLayerTest, StorageThatCannotBeOpenedFailsTheOpenCleanly) {
  ASSERT_TRUE(Start()) << NewestDetail();
  const std::string path = m_game + "/data/a.bin";
  File::PreallocateInfo canceled;
  File::PreallocateInfo::Init(&canceled);
  canceled.status = File::PreallocateInfo::kCanceled;
  File::Handle* handle = nullptr;
  EXPECT_FALSE(File::OpenEx(path.c_str(), File::kModeRead, &canceled, &handle));
  EXPECT_EQ(NewestDetail(), "FileStack_Streaming::StreamingOpen - Unable to open the storage file");
  // Nothing of the failed open stays: the next open makes a working handle.
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead, &handle));
  bool ok = false;
  EXPECT_EQ(ReadRange(handle, 0, 10, &ok), m_data.substr(0, 10));
  EXPECT_TRUE(File::Close(handle));
}

TEST_F(StreamingLayerTest, ThreadsOpeningOneFileShareItsHandle) {
  ASSERT_TRUE(Start()) << NewestDetail();
  const std::string path = m_game + "/data/a.bin";
  File::Handle* handles[4] = {};
  std::vector<std::thread> threads;
  // The loop variable is a reference to an array element, so each thread writes its own slot and
  // needs no lock. The array outlives the threads because they are joined in this function.
  for (File::Handle*& handle : handles) {
    threads.emplace_back([&path, &handle] { File::Open(path.c_str(), File::kModeRead, &handle); });
  }
  for (std::thread& thread : threads) thread.join();
  for (File::Handle* handle : handles) EXPECT_EQ(handle, handles[0]);
  // Every successful open counts, so the one shared handle takes four closes.
  for (File::Handle* handle : handles) EXPECT_TRUE(File::Close(handle));
}

TEST_F(StreamingLayerTest, StartUpFailuresAndRepeats) {
  char before[1024];
  ASSERT_TRUE(File::GetWorkingDirectory(before, sizeof(before)));
  // A manifest that cannot be read: streaming stays off, the working folder as it was.
  EXPECT_FALSE(
      InitializeStreaming((m_dir + "/none.txt").c_str(), m_game.c_str(), nullptr, nullptr));
  EXPECT_EQ(NewestDetail(), "InitializeStreaming - Could not load manifest");
  EXPECT_FALSE(IsInitialized());
  EXPECT_FALSE(StreamingOnTop());
  char after[1024];
  ASSERT_TRUE(File::GetWorkingDirectory(after, sizeof(after)));
  EXPECT_STREQ(before, after);

  // An installation folder that does not exist: relative names (the folder's own too) resolve
  // against the manifest's folder, and the working folder is put back afterwards.
  ASSERT_TRUE(InitializeStreaming((m_dir + "/manifest.txt").c_str(), "missing", nullptr, nullptr))
      << NewestDetail();
  ASSERT_TRUE(File::GetWorkingDirectory(after, sizeof(after)));
  EXPECT_STREQ(before, after);
  EXPECT_TRUE(IsStreamedPath((m_dir + "/missing/data/a.bin").c_str()));
  // Start passes m_game, yet the running set-up keeps the folder "missing", as the repeated path
  // check shows. Changing the installation folder takes a shutdown first.
  EXPECT_TRUE(Start());  // already on: nothing changes
  EXPECT_TRUE(IsStreamedPath((m_dir + "/missing/data/a.bin").c_str()));
  ShutdownStreaming();
  EXPECT_FALSE(IsInitialized());
}

// Checks what start-up puts in place (layer, current queue, worker) and that shutdown takes each
// away, with a file still open across it.
TEST_F(StreamingLayerTest, ShutdownPopsTheLayerAndStopsTheThreads) {
  ASSERT_TRUE(Start()) << NewestDetail();
  EXPECT_EQ(GetCurrentQueue(), &DefaultQueue());
  EXPECT_TRUE(DefaultQueue().HasWorkerForTesting());
  const std::string path = m_game + "/data/a.bin";
  // A handle still open at shutdown stays its owner's, who closes it below the layer.
  File::Handle* open = nullptr;
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead, &open));
  bool ok = false;
  ReadRange(open, 0, 100, &ok);
  ASSERT_TRUE(ok);

  ShutdownStreaming();
  EXPECT_FALSE(IsInitialized());
  EXPECT_FALSE(StreamingOnTop());
  EXPECT_EQ(GetCurrentQueue(), nullptr);
  EXPECT_FALSE(DefaultQueue().HasWorkerForTesting());
  // The handle outlives the layer: it no longer counts as streamed but is still valid, and its
  // owner must close it.
  EXPECT_FALSE(IsStreamedHandle(open));
  EXPECT_TRUE(File::Close(open));
  ShutdownStreaming();  // a second call does nothing

  // Streamed paths now reach the plain layer: a missing one is missing.
  File::Handle* handle = nullptr;
  EXPECT_FALSE(File::Open((m_game + "/remote/c.bin").c_str(),
                          File::kModeRead | File::kModeExistingOnly, &handle));
  // This folder exists only as a manifest entry, so without the layer nothing answers for it.
  EXPECT_EQ(File::GetFileType((m_game + "/data/empty").c_str()), File::kKindMissing);

  // Streaming comes up again in the same process.
  ASSERT_TRUE(Start()) << NewestDetail();
  // The second run opens a partial data file left by the first one and must still deliver the
  // right bytes.
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead, &handle));
  EXPECT_EQ(ReadRange(handle, 100, 50, &ok), m_data.substr(100, 50));
  EXPECT_TRUE(File::Close(handle));
}


TEST_F(StreamingLayerTest, FlushOfAStreamedHandleWritesItsPartialFile) {
  ASSERT_TRUE(Start()) << NewestDetail();
  const std::string path = m_game + "/data/a.bin";
  File::Handle* handle = nullptr;
  ASSERT_TRUE(File::Open(path.c_str(), File::kModeRead, &handle));
  bool ok = false;
  ReadRange(handle, 40000, 100, &ok);  // block 2 of the partial file
  ASSERT_TRUE(ok);
  // Reads the first byte after the file's data, where the presence bits begin, reopening the file
  // each time to see what is on disk. get() gives -1 at the end of the file, so an expected 0 also
  // proves that the byte exists.
  auto bitsOnDisk = [&] {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kSize));
    return in.get();
  };
  EXPECT_EQ(bitsOnDisk(), 0) << "block writes save their bits later";
  EXPECT_TRUE(File::Flush(handle));
  // 0x4 is bit 2 alone: offset 40000 lies in the third block, and no other of the first eight
  // blocks was fetched.
  EXPECT_EQ(bitsOnDisk(), 0x4);
  EXPECT_TRUE(File::Close(handle));
}

TEST_F(StreamingLayerTest, ShutdownNeverFreesARecordUnderARead) {
  ASSERT_TRUE(Start()) << NewestDetail();
  File::Handle* handle = nullptr;
  ASSERT_TRUE(File::Open((m_game + "/data/a.bin").c_str(), File::kModeRead, &handle));
  // Tells the main thread when shutdown may start. Waiting for two finished reads puts the
  // shutdown among the 18 reads of the loop, whose last offset is 289000.
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // Ranges that are missing, each fetched while shutdown may run.
    for (int64_t at = 0; at + 100 < static_cast<int64_t>(kSize); at += 17000) {
      std::string out(100, '\0');
      uint32_t count = 100;
      // A read may fail once shutdown has begun, and that passes. One that answers true must carry
      // the right bytes, so an unfilled part of the partial file must not be handed out as data.
      if (File::ReadAt(handle, out.data(), at, &count, 0)) {
        EXPECT_EQ(out, m_data.substr(static_cast<size_t>(at), 100));
      }
      // Failed reads count too; otherwise the waiting loop below could spin forever.
      ++reads;
    }
  });
  while (reads.load() < 2) std::this_thread::yield();
  ShutdownStreaming();
  // The reader still uses the handle, so it must have ended before the handle is closed.
  reader.join();
  EXPECT_FALSE(IsStreamedHandle(handle));
  EXPECT_TRUE(File::Close(handle));
}

// Counts the working-folder changes the file interface is asked for.
std::atomic<int> g_folderChanges{0};
// Counts and then forwards, so the request takes its usual course and the layer only observes.
bool CountFolderChange(const File::StackRef& layer, File::Request* request) {
  ++g_folderChanges;
  return File::Forward(layer, request);
}
// Every slot is first set to plain forwarding and only then is the one slot replaced; the other
// way round, the loop would overwrite the counter. The table's address also identifies the layer
// when it is popped, so it has to stay in place.
const File::OperationTable kFolderWatch = [] {
  File::OperationTable table{};
  for (File::Operation& slot : table.slots) slot = &File::Forward;
  table.slots[File::SlotOf(File::kOpSetWorkingDirectory)] = &CountFolderChange;
  return table;
}();

TEST_F(StreamingLayerTest, StartUpNeverChangesTheWorkingFolder) {
  // Pushed before start-up, so that the watch is already on the stack for every request start-up
  // makes.
  File::PushLayerOnDefault(&kFolderWatch);
  g_folderChanges = 0;
  // An installation folder that exists, and one that does not (taken relative to the
  // manifest's folder): relative names resolve all the same.
  ASSERT_TRUE(Start()) << NewestDetail();
  EXPECT_TRUE(IsStreamedPath((m_game + "/data/a.bin").c_str()));
  ShutdownStreaming();
  ASSERT_TRUE(InitializeStreaming((m_dir + "/manifest.txt").c_str(), "elsewhere", nullptr, nullptr))
      << NewestDetail();
  EXPECT_TRUE(IsStreamedPath((m_dir + "/elsewhere/data/a.bin").c_str()));
  ShutdownStreaming();
  EXPECT_EQ(g_folderChanges.load(), 0);
  EXPECT_TRUE(File::PopLayer(&kFolderWatch));
}

TEST_F(StreamingLayerTest, NestedManifestsAreReadByTheLoader) {
  // A local part named relative to the installation folder, and a part downloaded from the
  // manifest's own servers, checked against the MD5 in its name.
  Write(m_game + "/local.part",
        "file=data/local.bin\r\n\tname=a.bin\r\n\tsize=" + std::to_string(kSize) +
            "\r\n\tpath=sp\r\n");
  // The part names sp without defining it: server paths of the outer manifest hold for its parts.
  const std::string remote =
      "file=data/remote.bin\r\n\tname=a.bin\r\n\tsize=" + std::to_string(kSize) +
      "\r\n\tpath=sp\r\n";
  // The MD5 of the content is built into the name, so the name and the served text must be made
  // from the same string.
  const std::string partName = "parts/more-" + Testing::HexMD5(remote) + ".txt";
  m_server.Put("/root/" + partName, remote);
  Write(m_dir + "/nested.txt",
        "version=2\r\nserver=main\r\n\tlocation=" + m_server.Base() +
            "/root/\r\nserverpath=sp\r\n\tpath=files/\r\nmanifest=local.part\r\n"
            "manifest_partial=" + partName + "\r\n");
  ASSERT_TRUE(
      InitializeStreaming((m_dir + "/nested.txt").c_str(), m_game.c_str(), nullptr, nullptr))
      << NewestDetail();
  // Both entries fetch the same server file, a.bin, under different local paths, one from each
  // kind of part.
  for (const char* name : {"/data/local.bin", "/data/remote.bin"}) {
    SCOPED_TRACE(name);
    File::Handle* handle = nullptr;
    ASSERT_TRUE(File::Open((m_game + name).c_str(), File::kModeRead, &handle));
    bool ok = false;
    EXPECT_EQ(ReadRange(handle, 7000, 300, &ok), m_data.substr(7000, 300));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(File::Close(handle));
  }
  // Needed before the next start, which would otherwise answer true at once without loading the
  // manifest.
  ShutdownStreaming();
  // A part whose content does not match the MD5 in its name fails the start.
  m_server.Put("/root/" + partName, remote + "\r\n");
  EXPECT_FALSE(
      InitializeStreaming((m_dir + "/nested.txt").c_str(), m_game.c_str(), nullptr, nullptr));
}

}  // namespace
}  // namespace Quillmar::Streaming
