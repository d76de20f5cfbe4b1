// The range transport against a real HTTP server: block and part arithmetic, MD5-blocked and
// split downloads with their Range requests, hostile answers, the server choice by weight and
// time of day, switching off failing servers, local copies and the statistics.
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/tests/StreamingTestSupport.h"
#include "archive/Packages/Streaming/testing/TransportTestSupport.h"
#include "core/System/Log/Log.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Streaming {
namespace {

using Testing::Fault;
using Testing::FileServer;

// The cast makes the product 64 bits wide: an hour is 3.6e12 nanoseconds, far beyond 32 bits.
constexpr int64_t kHour = int64_t{3600} * Time::kNanosecondsPerSecond;

// Stored files carry a 32-byte digest after each block, so file offsets and stored offsets drift
// apart by 32 per block. AlignRange widens an inclusive range to whole blocks with their digests
// and returns how many leading data bytes to skip. For 65636 to 65735 the stored range is 65568 to
// 131135 with a skip of 100.
TEST(RangeArithmetic, AlignRangeCoversWholeBlocksAndTheirDigests) {
  struct Case {
    int64_t first, last, fileSize;
    int32_t block;
    int64_t wantFirst, wantLast, wantSkip;
  } cases[] = {
      // 10 bytes 5 into the first block: the whole block and its digest.
      {5, 14, 200000, 65536, 0, 65536 + 32 - 1, 5},
      // Inside the second block.
      {65536 + 100, 65536 + 199, 200000, 65536, 65536 + 32, 2 * 65536 + 64 - 1, 100},
      // The last, shorter block stops at the file's end and its digest.
      {131072 + 10, 131072 + 20, 131072 + 50, 65536, 131072 + 64, 131072 + 49 + 96, 10},
      // A file one byte short of a whole number of blocks.
      {65536, 131070, 131071, 65536, 65536 + 32, 131070 + 64, 0},
  };
  for (const Case& c : cases) {
    // AlignRange rewrites both ends in place, so each case works on copies.
    int64_t first = c.first, last = c.last;
    EXPECT_EQ(Storage::AlignRange(&first, &last, c.block, c.fileSize), c.wantSkip);
    EXPECT_EQ(first, c.wantFirst);
    EXPECT_EQ(last, c.wantLast);
  }
}

// Checks how an aligned range is cut where one stored part ends and the next begins, and that each
// part knows how much of the caller's data it brings.
TEST(RangeArithmetic, SplitRangeNamesPartsAndCountsTheirData) {
  constexpr int32_t kSplit = 1048576, kBlock = 65536;
  // A part holds 1048576 / 65536 = 16 blocks, each with its digest, so it takes 512 bytes more
  // than its data.
  constexpr int64_t kPart = kSplit + 16 * 32;
  // 1000 bytes across the boundary of parts 0 and 1, starting 100 bytes before it.
  const int64_t offset = kSplit - 100;
  int64_t first = offset, last = offset + 999;
  // The offset 1048476 lies in block 15, which begins at 983040, so the skip is 65436. The range
  // ends in block 16, the first block of part 1.
  const int64_t skip = Storage::AlignRange(&first, &last, kBlock, 4 * int64_t{kSplit});
  SplitPartList parts;
  SplitRange("dir/file", first, last, skip, kSplit, kBlock, 1000, &parts);
  ASSERT_EQ(parts.Size(), 2u);
  EXPECT_EQ(parts[0].path, "dir/file.0");
  EXPECT_EQ(parts[0].firstByte, 15 * (kBlock + 32));
  EXPECT_EQ(parts[0].lastByte, kPart - 1);
  // The amount counts only the caller's bytes, without digests and skipped bytes: 100 up to the
  // boundary here and the remaining 900 in the next part.
  EXPECT_EQ(parts[0].amount, 100);
  EXPECT_EQ(parts[1].path, "dir/file.1");
  EXPECT_EQ(parts[1].firstByte, 0);
  EXPECT_EQ(parts[1].lastByte, kBlock + 32 - 1);
  EXPECT_EQ(parts[1].amount, 900);
}

// The current manifest with one HTTP file server, filled through the manifest's own calls.
class TransportTest : public ::testing::Test {
 protected:
  // Installs the transport as the fetch behind Storage::HttpSource, so the tests can read through
  // a source as other code does. Servers and files are added by each test itself.
  void SetUp() override {
    TransportSettings::ResetForTesting();
    TransportSettings::SetServerSwitchTimeForTesting(200);
    char pattern[] = "/tmp/quillmar-transport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    Log::ResetForTesting();
    // The option takes the folder as a pointer packed into an integer. m_dir is not changed again
    // before TearDown resets the log, so the pointer stays valid throughout the test.
    Log::SetChannelOption(kStreamingLogChannel, Log::kOptionFolder,
                          reinterpret_cast<uintptr_t>(m_dir.c_str()));
    m_manifest = GetManifestInfo();
    m_manifest->SetBaseFolder(m_dir + "/game");
    Testing::ClearDetails();
    InstallRangeTransport();
  }
  // The fixture lets go of its own reference before the shared manifest is dropped, and the log is
  // reset before the folder holding its file is removed.
  void TearDown() override {
    Storage::SetHttpRangeFetch(nullptr);
    m_manifest.Reset();
    DropManifestInfo();
    Log::ResetForTesting();
    TransportSettings::ResetForTesting();
    const std::string command = "rm -rf '" + m_dir + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
    Testing::ClearDetails();
  }

  // By default a server may not be switched off, so several failing reads in one test can keep
  // using it. Tests about switching off pass canDeactivate as 1.
  void AddServer(const std::string& name, const std::string& location, int32_t canDeactivate = 0,
                 int32_t maxRetries = 2) {
    Manifests::ServerItem server(name);
    server.location = location;
    server.canDeactivate = canDeactivate;
    server.maxRetries = maxRetries;
    m_manifest->AddServer(name.c_str(), server);
  }
  // A file entry below the server path "files/"; answers its source.
  Storage::HttpSource AddFile(const std::string& name, int64_t size, int32_t md5Block,
                              int32_t split) {
    Manifests::FileItem item(name);
    item.fileName = name;
    item.path = "files/";
    item.size = size;
    // A file with neither blocks nor parts gets no transport and is fetched under its plain name.
    // Otherwise the transport is registered first under the file's name, because the item must
    // point to the registered one when it is added.
    if (split > 0 || md5Block > 0) {
      m_manifest->SetTransport(name.c_str(), Manifests::TransportItem(name, md5Block, split));
      item.transport = m_manifest->FindTransportItem(name.c_str());
    }
    m_manifest->AddFileItems(name.c_str(), item);
    // A source names its file by the id in the path table, so the id is looked up after the entry
    // was added, and by the resolved path, not the bare name.
    const int32_t id = m_manifest->PathTable().GetId(m_manifest->ResolvePath(name.c_str()).c_str());
    return Storage::HttpSource(id, static_cast<uint64_t>(size));
  }
  // Reads the log file afresh at every call; if there is none yet, the answer is an empty string.
  std::string LogText() const {
    std::ifstream in(m_dir + "/" + kStreamingLogName, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string NewestDetail() const {
    std::vector<std::string> texts = Testing::DetailTexts();
    return texts.empty() ? std::string() : texts.front();
  }

  std::string m_dir;
  // Held as a counted reference, so the manifest stays alive for the whole test even if the
  // transport lets go of it.
  Jobs::RefPtr<ManifestInfo> m_manifest;
  FileServer m_server;
};

// Serves a file as digest-blocked parts and checks both the bytes returned and the exact ranges
// requested for them.
TEST_F(TransportTest, SplitBlockedFileIsFetchedByRangeAndChecked) {
  constexpr int32_t kSplit = 4096, kBlock = 1024;
  const std::string data = Testing::Pattern(3 * kSplit + 500);
  const std::string stored = Testing::WithBlockDigests(data, kBlock);
  // Four blocks and four digests: 4096 + 4 * 32 = 4224 bytes. The 12788 data bytes make 13 blocks
  // and 13204 stored bytes, hence three full parts and a last one of 532.
  const size_t part = kSplit + kSplit / kBlock * 32;
  for (size_t p = 0; p * part < stored.size(); ++p) {
    m_server.Put("/root/files/big." + std::to_string(p), stored.substr(p * part, part));
  }
  AddServer("main", m_server.Base() + "/root/");
  // The size given is that of the data without its digests.
  Storage::HttpSource source = AddFile("big", data.size(), kBlock, kSplit);

  // Across the boundary of parts 0 and 1; then the file's last, shorter block.
  struct Read {
    int64_t offset;
    uint32_t count;
  } reads[] = {{kSplit - 10, 30}, {3 * kSplit + 490, 10}, {0, 3 * kSplit + 500}};
  for (const Read& r : reads) {
    std::string got(r.count, '\0');
    ASSERT_TRUE(source.ReadAt(got.data(), r.offset, r.count)) << NewestDetail();
    EXPECT_EQ(got, data.substr(r.offset, r.count));
  }
  const std::vector<std::string> seen = m_server.Seen();
  ASSERT_GE(seen.size(), 3u);
  // Offset 4086 lies in block 3 of part 0, which is stored from 3 * 1056 = 3168 up to the part's
  // last byte, 4223. The other 20 bytes need only the first block of part 1, stored at 0 to 1055.
  EXPECT_EQ(seen[0], "/root/files/big.0 bytes=3168-4223");
  EXPECT_EQ(seen[1], "/root/files/big.1 bytes=0-1055");
  // The short last block: 500 data bytes and their digest of 32.
  EXPECT_EQ(seen[2], "/root/files/big.3 bytes=0-531");
  EXPECT_GT(TransportSettings::GetTotalBytes(), 0);
  EXPECT_GT(TransportSettings::GetAverageSpeed(), 0);
  TransportSettings::ResetStatistics();
  EXPECT_EQ(TransportSettings::GetTotalBytes(), 0);
  EXPECT_EQ(TransportSettings::GetAverageSpeed(), 0);
}

// Each fault must end in its own message, both in the error detail and in the log, and the one
// answer that happens to hold the right bytes must be accepted.
TEST_F(TransportTest, HostileAnswersFailWithTheirMessage) {
  constexpr int32_t kBlock = 1024;
  const std::string data = Testing::Pattern(4 * kBlock);
  const std::string stored = Testing::WithBlockDigests(data, kBlock);
  struct Case {
    Fault fault;
    int64_t offset;
    bool ok;
    const char* message;
  } cases[] = {
      {Fault::kIgnoreRange, 0, true, ""},  // the first block is what was asked
      // The file's first block has a good digest but is not the block asked for.
      {Fault::kIgnoreRange, 2 * kBlock, false, "Server ignored the range request"},
      {Fault::kCorrupt, kBlock, false, "MD5 check failed"},
      {Fault::kShort, kBlock, false, "Downloaded smaller than expected"},
      {Fault::kFail, 0, false, "DownloadURL failed"},
  };
  // This server may not be switched off, so the failure in one case does not leave the next
  // without a server.
  AddServer("main", m_server.Base() + "/");
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(index++);
    // The split size of 1 MiB exceeds the file, so there is a single part, stored under the suffix
    // ".0". A new name per case keeps the faults apart.
    m_server.Put("/files/" + name + ".0", stored, c.fault);
    Storage::HttpSource source = AddFile(name, data.size(), kBlock, 1 << 20);
    // Cleared so that the newest detail surely belongs to this case.
    Testing::ClearDetails();
    std::string got(100, '\0');
    EXPECT_EQ(source.ReadAt(got.data(), c.offset, 100), c.ok) << name;
    if (c.ok) {
      EXPECT_EQ(got, data.substr(c.offset, 100));
      continue;
    }
    const std::string url = m_server.Base() + "/files/" + name;
    // The message names the file's URL without the part suffix, followed by " (". The log line
    // checked next ends right after that URL.
    EXPECT_EQ(NewestDetail().rfind(std::string(c.message) + " - " + url + " (", 0), 0u)
        << NewestDetail();
    EXPECT_NE(LogText().find(std::string(" - ") + c.message + " - " + url + "\n"),
              std::string::npos);
  }
  // A missing file, told apart.
  Storage::HttpSource missing = AddFile("missing", data.size(), kBlock, 1 << 20);
  std::string got(10, '\0');
  EXPECT_FALSE(missing.ReadAt(got.data(), 0, 10));
  // The URL follows directly after "DownloadURL failed - " in the loop's last case; here "File not
  // found" stands in its place.
  EXPECT_EQ(NewestDetail().rfind("DownloadURL failed - File not found", 0), 0u);
}

TEST_F(TransportTest, PlainFileRangeAndServerIgnoringIt) {
  const std::string data = Testing::Pattern(5000);
  m_server.Put("/files/plain", data);
  m_server.Put("/files/whole", data, Fault::kIgnoreRange);
  AddServer("main", m_server.Base() + "/");
  Storage::HttpSource plain = AddFile("plain", data.size(), 0, 0);
  Storage::HttpSource whole = AddFile("whole", data.size(), 0, 0);
  std::string got(100, '\0');
  ASSERT_TRUE(plain.ReadAt(got.data(), 1234, 100)) << NewestDetail();
  EXPECT_EQ(got, data.substr(1234, 100));
  // Without blocks the range is asked exactly as read. HTTP ranges include their last byte, so 100
  // bytes from 1234 end at 1333.
  EXPECT_EQ(m_server.Seen().back(), "/files/plain bytes=1234-1333");
  // The whole file from its start is not the asked range: refused, never copied.
  std::string other(100, 'x');
  // There are no digests here to reveal wrong bytes, so the position of the answer has to be
  // checked instead. The same server is good enough for a read from offset 0, where the whole file
  // begins with what was asked.
  EXPECT_FALSE(whole.ReadAt(other.data(), 1234, 100));
  EXPECT_EQ(NewestDetail().rfind("Server ignored the range request", 0), 0u) << NewestDetail();
  EXPECT_TRUE(whole.ReadAt(other.data(), 0, 100));
  EXPECT_EQ(other, data.substr(0, 100));
}

TEST_F(TransportTest, RangeOutsideTheFileAndOtherSchemesMakeNoRequest) {
  const std::string data = Testing::Pattern(2048);
  m_server.Put("/files/f.0", Testing::WithBlockDigests(data, 1024));
  AddServer("main", m_server.Base() + "/");
  Storage::HttpSource source = AddFile("f", data.size(), 1024, 1 << 20);
  std::string got(100, '\0');
  // 2000 + 100 passes the file's end at 2048, so the read is refused before a request goes out. It
  // is not shortened to the 48 bytes that are left.
  EXPECT_FALSE(source.ReadAt(got.data(), 2000, 100));
  EXPECT_TRUE(m_server.Seen().empty());

  TransportRequest request;
  request.url = "ftp://example/files/f";
  EXPECT_FALSE(FetchByScheme(request, got.data(), 2048, 0, 10));
  request.url = m_server.Base() + "/files/f";
  // The URL is now one whose scheme is known, so it is the switch alone that stops this fetch.
  SetTransportEnabled(false);
  EXPECT_FALSE(FetchByScheme(request, got.data(), 2048, 0, 10));
  EXPECT_TRUE(m_server.Seen().empty());
}

TEST_F(TransportTest, LocalCopyIsReadThroughTheFileStackOnlyBelowAConfiguredRoot) {
  const std::string data = Testing::Pattern(3000);
  ASSERT_EQ(system(("mkdir -p '" + m_dir + "/mirror'").c_str()), 0);
  // Both files have the same content, so a read that got out of the root could not be noticed by
  // its bytes; the answer of the fetch is what counts.
  for (const char* name : {"/mirror/files-local", "/secret"}) {
    std::ofstream out(m_dir + name, std::ios::binary);
    out << data;
  }
  ASSERT_EQ(symlink((m_dir + "/secret").c_str(), (m_dir + "/mirror/link").c_str()), 0);
  std::string got(50, '\0');
  TransportRequest request;
  // The scheme is written in capitals on purpose for this test: it has to be matched without
  // regard to case.
  request.url = "FILE://" + m_dir + "/mirror/files-local";
  EXPECT_FALSE(FetchByScheme(request, got.data(), 3000, 2900, 50)) << "no root configured yet";
  // A folder that does not exist is refused as a root when it is added, and not only when
  // something is read.
  EXPECT_FALSE(TransportSettings::AddLocalRoot((m_dir + "/none").c_str()));
  ASSERT_TRUE(TransportSettings::AddLocalRoot((m_dir + "/mirror").c_str()));
  ASSERT_TRUE(FetchByScheme(request, got.data(), 3000, 2900, 50));
  EXPECT_EQ(got, data.substr(2900, 50));
  // 2990 + 50 goes beyond the 3000 bytes of the file, while the read above ended at 2950.
  EXPECT_FALSE(FetchByScheme(request, got.data(), 3000, 2990, 50));  // past the end
  // Outside the root: a missing file, a climb out by "..", and a link that leads out.
  for (const char* name : {"/mirror/none", "/mirror/../secret", "/mirror/link"}) {
    request.url = "file://" + m_dir + name;
    EXPECT_FALSE(FetchByScheme(request, got.data(), 3000, 0, 50)) << name;
  }
  TransportSettings::ClearLocalRoots();
  // The file that was read before, to show that clearing the roots takes effect for the next
  // fetch.
  request.url = "file://" + m_dir + "/mirror/files-local";
  EXPECT_FALSE(FetchByScheme(request, got.data(), 3000, 0, 50));
}

// Folders named by the program's source count as roots only while it names them, with the same
// confinement as added ones; an empty, relative or "/" name allows nothing.
TEST_F(TransportTest, LocalCopyIsReadBelowTheFoldersTheRootsSourceNamesNow) {
  const std::string data = Testing::Pattern(1000);
  ASSERT_EQ(system(("mkdir -p '" + m_dir + "/media' '" + m_dir + "/game'").c_str()), 0);
  for (const char* name : {"/media/files-local", "/secret"}) {
    std::ofstream out(m_dir + name, std::ios::binary);
    out << data;
  }
  ASSERT_EQ(symlink((m_dir + "/secret").c_str(), (m_dir + "/media/link").c_str()), 0);
  std::vector<std::string> named;
  // The lambda refers to the local vector, so changing the vector changes the roots without
  // registering again. It also must not outlive the vector, which is why the source is set to null
  // before the test ends.
  TransportSettings::SetLocalRootsSource([&named] { return named; });
  std::string got(10, '\0');
  TransportRequest request;
  request.url = "file://" + m_dir + "/media/files-local";
  // Each case replaces the whole list of folders. The accepted ones include a trailing slash and a
  // ".." that resolves to the right folder, so roots are compared in resolved form and not by
  // their spelling.
  struct Case {
    std::vector<std::string> folders;
    bool read;
  } cases[] = {
      {{}, false},
      {{"", "media", "/", m_dir + "/missing"}, false},
      {{m_dir + "/game"}, false},
      {{m_dir + "/game", m_dir + "/media"}, true},
      {{m_dir + "/media/"}, true},
      {{m_dir + "/game/../media"}, true},
  };
  for (const Case& c : cases) {
    named = c.folders;
    EXPECT_EQ(FetchByScheme(request, got.data(), 1000, 100, 10), c.read) << ::testing::PrintToString(c.folders);
  }
  // The last case succeeds, so the buffer holds the ten bytes read there.
  EXPECT_EQ(got, data.substr(100, 10));
  named = {m_dir + "/media"};
  // With media as the only root, both paths begin with its name but lead to the file beside it.
  for (const char* name : {"/media/../secret", "/media/link"}) {
    request.url = "file://" + m_dir + name;
    EXPECT_FALSE(FetchByScheme(request, got.data(), 1000, 0, 10)) << name;
  }
  TransportSettings::SetLocalRootsSource(nullptr);
  request.url = "file://" + m_dir + "/media/files-local";
  EXPECT_FALSE(FetchByScheme(request, got.data(), 1000, 0, 10));
}

// Two local folders act as servers, one of them missing. The first read that picks the missing one
// fails and switches that server off, and the remaining reads must all go to the other.
TEST_F(TransportTest, FailedReadSwitchesOffItsServerAndTheChoiceMoves) {
  const std::string data = Testing::Pattern(500);
  ASSERT_EQ(system(("mkdir -p '" + m_dir + "/good/files'").c_str()), 0);
  {
    std::ofstream out(m_dir + "/good/files/f", std::ios::binary);
    out << data;
  }
  // The root covers both server folders, so reads from "bad" fail because the file is missing and
  // not because the place is forbidden.
  ASSERT_TRUE(TransportSettings::AddLocalRoot(m_dir.c_str()));
  AddServer("bad", "file://" + m_dir + "/bad/", 1);
  AddServer("good", "file://" + m_dir + "/good/", 1);
  Storage::HttpSource source = AddFile("f", data.size(), 0, 0);
  // A fixed seed makes the sequence of random choices repeatable.
  srand(1);
  int failures = 0;
  for (int i = 0; i < 40; ++i) {
    std::string got(20, '\0');
    if (source.ReadAt(got.data(), 10, 20)) {
      EXPECT_EQ(got, data.substr(10, 20));
    } else {
      ++failures;
    }
  }
  // Only the bad server fails, once: afterwards it is never chosen.
  EXPECT_LE(failures, 1);
  EXPECT_EQ(m_manifest->Servers()["good"].active, 1);
  // One choice is counted per failed read, even though a server may be tried more than once within
  // it.
  EXPECT_EQ(m_manifest->Servers()["bad"].useCount, failures);
  EXPECT_EQ(m_manifest->Servers()["bad"].active, failures == 1 ? 0 : 1);
}

// Draws many servers at two times of day and compares how often each comes up with the ratio of
// their weights.
TEST_F(TransportTest, ChoiceFollowsWeightsAndTimeOfDay) {
  AddServer("plain", "http://127.0.0.9/plain/");
  AddServer("night", "http://127.0.0.9/night/");
  AddServer("never", "http://127.0.0.9/never/");
  // 22:00 to 6:00 at 300, and a whole-day slot of 0.
  m_manifest->Servers()["night"].schedule = {{0, 300}, {6 * kHour, 100}, {22 * kHour, 300}};
  m_manifest->Servers()["never"].schedule = {{0, 0}};
  srand(3);
  std::map<std::string, int> night, day;
  for (int i = 0; i < 4000; ++i) {
    ++night[m_manifest->ChooseServerAt({}, 23 * kHour)];
    ++day[m_manifest->ChooseServerAt({}, 12 * kHour)];
  }
  // count is used here because operator[] would add an entry for a server that was never drawn.
  EXPECT_EQ(night.count("http://127.0.0.9/never/") + day.count("http://127.0.0.9/never/"), 0u);
  // A server without a schedule weighs 100, so about 3000 and 1000 of the 4000 draws are expected
  // at night, a ratio of 3, and equal shares by day. The tolerance leaves room for chance.
  EXPECT_NEAR(double(night["http://127.0.0.9/night/"]) / night["http://127.0.0.9/plain/"], 3.0,
              0.4);
  EXPECT_NEAR(double(day["http://127.0.0.9/night/"]) / day["http://127.0.0.9/plain/"], 1.0, 0.15);
  // The counter covers both times of day. It has to be compared here, because the next choice of
  // "plain" raises it again.
  EXPECT_EQ(m_manifest->Servers()["plain"].useCount,
            night["http://127.0.0.9/plain/"] + day["http://127.0.0.9/plain/"]);

  // The valid servers of a file limit the choice; all of them off leaves nothing.
  EXPECT_EQ(m_manifest->ChooseServerAt({"unknown", "plain"}, 0), "http://127.0.0.9/plain/");
  m_manifest->Servers()["plain"].active = 0;
  // "plain" is switched off and "never" has weight 0, so the choice is an empty URL and not a
  // fallback to a server outside the list.
  EXPECT_EQ(m_manifest->ChooseServerAt({"plain", "never"}, 12 * kHour), "");
  m_manifest->Servers()["night"].active = 0;
  Storage::HttpSource source = AddFile("f", 100, 0, 0);
  std::string got(10, '\0');
  // With no server to choose, the read fails and no URL can be built for the file.
  EXPECT_FALSE(source.ReadAt(got.data(), 0, 10));
  EXPECT_EQ(m_manifest->MakeFileURL(source.FileId()), "");
}

// A server is found again from a finished URL, by comparing the URL with the servers' locations.
TEST_F(TransportTest, RetriesAndSwitchingOffFollowTheServerOfTheURL) {
  AddServer("a", "HTTP://127.0.0.9/a/", 1, 3);
  AddServer("b", "http://127.0.0.9/b/", 0, 7);
  Storage::HttpSource source = AddFile("f", 100, 0, 0);
  const int32_t id = source.FileId();
  // The location has its scheme in capitals and the URL has "/A/" in place of "/a/"; both must
  // still match, so the comparison ignores case.
  EXPECT_EQ(m_manifest->GetMaxRetry("http://127.0.0.9/A/files/f", id), 3);
  EXPECT_EQ(m_manifest->GetMaxRetry("http://127.0.0.9/b/files/f", id), 7);
  // A URL below no known location gets the default of 10. So does a file id that the table does
  // not hold, even when the URL belongs to a known server.
  EXPECT_EQ(m_manifest->GetMaxRetry("http://127.0.0.8/files/f", id), 10);
  EXPECT_EQ(m_manifest->GetMaxRetry("http://127.0.0.9/a/files/f", id + 100), 10);
  m_manifest->DeactivateServers("http://127.0.0.9/b/files/f", id);
  EXPECT_EQ(m_manifest->Servers()["b"].active, 1);  // may not be switched off
  m_manifest->DeactivateServers("http://127.0.0.9/a/files/f", id);
  EXPECT_EQ(m_manifest->Servers()["a"].active, 0);
}

}  // namespace
}  // namespace Quillmar::Streaming
