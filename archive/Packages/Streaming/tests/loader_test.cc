// Loading manifests from files and from a real HTTP server (MD5 in the part's name, damaged
// parts refused, retries), the backup copy, and linking: server paths, transports, schedules.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/tests/StreamingTestSupport.h"
#include "archive/Packages/Streaming/testing/TransportTestSupport.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Streaming {
namespace {

using Testing::ClearDetails;
using Testing::DetailTexts;
using Testing::FileServer;

// Cases give their times as text and the expected schedule goes through the same parser, so no
// check depends on the unit the parser returns.
int64_t At(const char* text) {
  return Time::ParseHourMinute(text);
}

// A schedule is a list of start times, each with a usage that holds until the next entry. It
// begins at 0:00, and time that no slot covers has usage 100.
TEST(Schedule, TimeSlotsMergeIntoTheDay) {
  struct Slot {
    const char* start;
    const char* end;
    int32_t usage;
  };
  // `slots` are added in the order listed and `want` is the whole schedule after the last one. In
  // the first case 22:00 to 6:00 runs over midnight, so it splits into an entry at 0:00 and one at
  // 22:00, with 100 between them. In the second, equal start and end times cover the whole day and
  // leave a single entry.
  struct Case {
    std::vector<Slot> slots;
    std::vector<std::pair<const char*, int32_t>> want;
  } cases[] = {
      {{{"22:00", "6:00", 300}}, {{"0:00", 300}, {"6:00", 100}, {"22:00", 300}}},
      {{{"8:00", "8:00", 0}}, {{"0:00", 0}}},
      {{{"8:00", "10:00", 50}, {"12:00", "14:00", 70}},
       {{"0:00", 100}, {"8:00", 50}, {"10:00", 100}, {"12:00", 70}, {"14:00", 100}}},
      // Out of order and overlapping: each slot holds from its start to its end.
      {{{"12:00", "14:00", 70}, {"8:00", "13:00", 50}},
       {{"0:00", 100}, {"8:00", 50}, {"13:00", 70}, {"14:00", 100}}},
      // Up to midnight, then a slot inside it.
      {{{"20:00", "0:00", 40}, {"21:00", "22:00", 10}},
       {{"0:00", 100}, {"20:00", 40}, {"21:00", 10}, {"22:00", 40}}},
  };
  for (const Case& c : cases) {
    Manifests::ServerItem server("s");
    for (const Slot& s : c.slots) {
      Manifests::TimeslotItem slot("t");
      slot.startTime = At(s.start);
      slot.endTime = At(s.end);
      slot.usage = s.usage;
      // The order of the calls matters where slots overlap, because the later one wins. With 12:00
      // to 14:00 at 70 and then 8:00 to 13:00 at 50, the 70 is left only from 13:00 on.
      Manifests::AddTimeslot(server, slot);
    }
    // Stops the test on a wrong length, since the loop below indexes the schedule by the expected
    // count.
    ASSERT_EQ(server.schedule.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(server.schedule[i].startTime, At(c.want[i].first)) << i;
      EXPECT_EQ(server.schedule[i].usage, c.want[i].second) << i;
    }
  }
}

// The expected digest is taken from the end of the name, with either kind of slash before it and
// with or without an extension after it.
TEST(ValidateMD5, NameCarriesTheDigest) {
  const std::string data = "version=2\r\n";
  const std::string md5 = Testing::HexMD5(data);
  EXPECT_TRUE(ValidateMD5(("http://h/a/part-" + md5).c_str(), data.data(), data.size()));
  EXPECT_TRUE(ValidateMD5(("x\\part-" + md5 + ".txt").c_str(), data.data(), data.size()));
  EXPECT_FALSE(ValidateMD5(("http://h/part-" + md5).c_str(), "other", 5));
  // The text after the dash has the 32 characters of a digest, but two are not hex digits. That is
  // refused, whereas the four characters of part-1234 below count as no digest at all.
  EXPECT_FALSE(ValidateMD5("http://h/part-zz345678901234567890123456789012", "", 0));
  // Details are listed newest first and stay on the thread, so they are emptied here to make sure
  // the front one comes from the next call.
  Testing::ClearDetails();
  EXPECT_TRUE(ValidateMD5("http://h/part-1234", "x", 1));  // no digest: accepted
  EXPECT_EQ(DetailTexts().front(),
            "ValidateMD5 - Warning, failed to find MD5 from http://h/part-1234");
}

// Adds to the fresh manifest of the base class the state that loading keeps outside any one
// manifest: the installed reader, the retry pause and the manifest that LoadManifest leaves
// behind.
class LoaderTest : public Testing::ManifestTest {
 protected:
  void SetUp() override {
    ManifestTest::SetUp();
    // A damaged part is tried ten times, so the pause between tries is cut to 1 here. TearDown
    // puts back 100.
    SetLoadRetryPauseForTesting(1);
    InstallManifestLoader();
  }
  // The reader, the pause and the loaded manifest would outlive the test, so they are undone here,
  // before the base class removes the test's folder.
  void TearDown() override {
    SetManifestReader(nullptr);
    SetLoadRetryPauseForTesting(100);
    DropManifestInfo();
    ManifestTest::TearDown();
  }
  // Binary mode keeps the \r\n line ends as given. The stream closes on return, so the file is
  // complete before a load reads it.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(Path(name), std::ios::binary);
    out << text;
  }
  // Each test gets a new fixture object and so its own server, which is what makes an exact count
  // of the requests seen possible.
  FileServer m_server;
};

// Holds one reference of each kind: server to time slot, file to server path, file to transport.
// The server names its slot before the slot is defined, so references can be resolved only once
// the whole text is read. The last entry names a path that nothing defines, yet linking is
// expected to succeed; its size is 0, unlike the file of size 5 that is refused below for the same
// reason.
constexpr const char kLinked[] =
    "version=2\r\nserver=main\r\n\tlocation=http://127.0.0.9/\r\n\ttimeslotid=night\r\n"
    "timeslot=night\r\n\tstarttime=22:00\r\n\tendtime=6:00\r\n\tusage=300\r\n"
    "serverpath=sp\r\n\tpath=data/\r\ntransport=t\r\n\tmd5size=1024\r\n\tsplitsize=4096\r\n"
    "file=a.bin\r\n\tname=a.bin\r\n\tsize=10\r\n\tpath=sp\r\n\ttransportitem=t\r\n"
    "file=folder\r\n\tsize=0\r\n\tpath=nowhere\r\n\ttransportitem=none\r\n";

TEST_F(LoaderTest, LinkResolvesReferencesAndRefusesUnknownOnes) {
  ASSERT_TRUE(Read(kLinked));
  ASSERT_TRUE(m_manifest->Link());
  const std::optional<Manifests::FileItem> file = m_manifest->FindFileItem("a.bin");
  ASSERT_TRUE(file.has_value());
  // Linking has replaced the reference sp with the path of that server path item.
  EXPECT_EQ(file->path, "data/");
  ASSERT_NE(file->transport, nullptr);
  EXPECT_EQ(file->transport->md5BlockSize, 1024);
  // The night slot crosses midnight and so gives three entries, at 0:00, 6:00 and 22:00.
  EXPECT_EQ(m_manifest->Servers()["main"].schedule.size(), 3u);
  EXPECT_TRUE(m_manifest->PathTable().IsFrozen());

  // The first two texts differ only in the version: an unknown transport is refused in version 2
  // and let through in version 0.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"version=2\r\nfile=b\r\n\tsize=5\r\n\ttransportitem=missing\r\n", false},
      {"version=0\r\nfile=b\r\n\tsize=5\r\n\ttransportitem=missing\r\n", true},
      {"version=2\r\nfile=b\r\n\tsize=5\r\n\tpath=missing\r\n", false},
      {"version=2\r\nserver=s\r\n\tlocation=http://127.0.0.9/\r\n\ttimeslotid=x\r\n", false},
  };
  for (const Case& c : cases) {
    // Linking freezes the path table, so every case reads into a new manifest. A refused link must
    // leave the table open, which the last check of the loop covers.
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    ASSERT_TRUE(Read(c.text));
    EXPECT_EQ(m_manifest->Link(), c.ok) << c.text;
    EXPECT_EQ(m_manifest->PathTable().IsFrozen(), c.ok);
  }
}

TEST_F(LoaderTest, SizesAndBlockSizesNoStorageCanUseAreRefusedWithAClearError) {
  // The large size is 2^55, which a signed 64-bit number can hold but a partial data file cannot.
  // The transport cases are reported through the file b that uses the transport.
  struct Case {
    const char* text;
    const char* detail;
  } cases[] = {
      {"file=b\r\n\tsize=-1\r\n", "ManifestInfo::Link - size -1 of b does not fit a partial data file"},
      {"file=b\r\n\tsize=36028797018963968\r\n",
       "ManifestInfo::Link - size 36028797018963968 of b does not fit a partial data file"},
      {"transport=t\r\n\tmd5size=0\r\n\tsplitsize=10\r\nfile=b\r\n\tsize=5\r\n"
       "\ttransportitem=t\r\n",
       "ManifestInfo::Link - MD5 block size 0 of transport t of b"},
      {"transport=t\r\n\tmd5size=-4\r\n\tsplitsize=10\r\nfile=b\r\n\tsize=5\r\n"
       "\ttransportitem=t\r\n",
       "ManifestInfo::Link - MD5 block size -4 of transport t of b"},
  };
  for (const Case& c : cases) {
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    ASSERT_TRUE(Read(c.text));
    Testing::ClearDetails();
    EXPECT_FALSE(m_manifest->Link()) << c.text;
    const std::vector<std::string> details = Testing::DetailTexts();
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.front(), c.detail);
  }
}

TEST_F(LoaderTest, DownloadedPartsAreCheckedAgainstTheirName) {
  const std::string part = "version=2\r\nparameter=p\r\n\tvalue=from-server\r\n";
  const std::string good = "/m/part-" + Testing::HexMD5(part);
  const std::string bad = "/m/bad-" + Testing::HexMD5(part);
  m_server.Put(good, part);
  // The name still carries the digest of the untouched part, while the content has one more line.
  m_server.Put(bad, part + "tampered=1\r\n");
  EXPECT_TRUE(m_manifest->ReadFile((m_server.Base() + good).c_str())) << DetailTexts().front();
  // Shows that the content of the part reached the manifest, not just that the download succeeded.
  EXPECT_EQ(m_manifest->GetParameter("p"), "from-server");

  ClearDetails();
  EXPECT_FALSE(m_manifest->ReadFile((m_server.Base() + bad).c_str()));
  const std::vector<std::string> texts = DetailTexts();
  EXPECT_EQ(texts.front(), "FileManifest::ReadIndirectFile - DownloadURL failed with no error");
  // Newest first: the closing failure is at the front, and right behind it the mismatch from the
  // last try.
  EXPECT_EQ(texts[1], "ReadIndirectFile - MD5 validation failed for bad-" + Testing::HexMD5(part));
  // Counted before the request for the absent part below, which would add to the number.
  EXPECT_EQ(m_server.Seen().size(), 11u);  // one good, ten tries of the damaged part

  ClearDetails();
  EXPECT_FALSE(m_manifest->ReadFile((m_server.Base() + "/m/none").c_str()));
  EXPECT_EQ(DetailTexts().front(), "FileManifest::ReadIndirectFile - DownloadURL failed - none");
}

TEST_F(LoaderTest, LoadFallsBackToTheBackupAndWritesIt) {
  Write("good.txt", kLinked);
  Write("broken.txt", "version=2\r\nfile=b\r\n\tsize=5\r\n\tpath=missing\r\n");
  const std::string backup = Path("backup.txt");
  // This load has to come first, because it writes the backup that the next one falls back to.
  ASSERT_TRUE(LoadManifest(Path("good.txt").c_str(), (m_dir + "/game").c_str(), backup.c_str()));
  EXPECT_FALSE(IsManifestFromBackup());
  EXPECT_NE(ReadText("backup.txt").find("file=a.bin"), std::string::npos);

  // The broken manifest reads well but names an unknown path, so it fails at linking. The load
  // still returns true, and only IsManifestFromBackup tells that the older content is in use.
  ASSERT_TRUE(LoadManifest(Path("broken.txt").c_str(), (m_dir + "/game").c_str(), backup.c_str()))
      << ReadText("backup.txt") << DetailTexts().front();
  EXPECT_TRUE(IsManifestFromBackup());
  EXPECT_TRUE(GetManifestInfo()->FindFileItem("a.bin"));

  // Without a backup the load fails, but GetManifestInfo still gives a manifest, now an empty one,
  // and not the content of the load before.
  EXPECT_FALSE(LoadManifest(Path("broken.txt").c_str(), nullptr, nullptr));
  EXPECT_TRUE(GetManifestInfo()->Files().empty());
  EXPECT_FALSE(LoadManifest(Path("none.txt").c_str(), nullptr, nullptr));
  // No manifest path at all counts as success, unlike a path to a file that does not exist.
  EXPECT_TRUE(LoadManifest(nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace Quillmar::Streaming
