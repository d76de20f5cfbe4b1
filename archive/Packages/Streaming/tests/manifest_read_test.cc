// Reading manifest text: a fixture written by hand against the format, the line rules, the
// errors with their places, damaged and truncated texts, limits and nested manifests.
#include <cstring>
#include <map>
#include <random>

#include "archive/Packages/Streaming/tests/StreamingTestSupport.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Streaming::Testing {
namespace {

using Manifests::FileItem;

// Every kind of entry and attribute, with the writer's indentation and CR LF line ends.
const char kFixture[] =
    "version=2\r\n"
    "transport=t1\r\n"
    "\tmd5size=65536\r\n"
    "\tsplitsize=1048576\r\n"
    "server=s1\r\n"
    "\tlocation=http://127.0.0.1:1/\r\n"
    "\ttimeslotid=night\r\n"
    "\ttimeslotid=noon\r\n"
    "\tmaxretry=3\r\n"
    "\tcandeactivate=1\r\n"
    "timeslot=night\r\n"
    "\tstarttime=22:00\r\n"
    "\tendtime=6:30\r\n"
    "\tusage=300\r\n"
    "serverpath=sp\r\n"
    "\tpath=/game/data/\r\n"
    "parameter=p\r\n"
    "\tvalue=v\r\n"
    "file=Data/a.kvx\r\n"
    "\tname=a.kvx\r\n"
    "\tsize=4294967296\r\n"
    "\tfileversion=7\r\n"
    "\tflags=3\r\n"
    "\tpath=sp\r\n"
    "\ttransportitem=t1\r\n"
    "\tpriority=2\r\n"
    "\tvalidserver=s1\r\n"
    "\ttag=hd\r\n"
    "\ttag=en\r\n"
    "file=Data\r\n"
    "\tsize=0\r\n";

// The expected timeslot times are counts of nanoseconds since midnight. 22:00 is 22 * 60 * kMinute
// = 79,200,000,000,000, which needs 64 bits.
constexpr int64_t kMinute = 60'000'000'000LL;

class ManifestReadTest : public ManifestTest {};

// Each expectation compares a stored field with the line of kFixture it came from, or with the
// default where the fixture has no such line. A new attribute belongs both in the fixture and
// here.
TEST_F(ManifestReadTest, FixtureFillsEveryEntryAndAttribute) {
  ASSERT_TRUE(Read(kFixture));
  ManifestInfo& m = *m_manifest;
  EXPECT_EQ(m.GetVersion(), 2);

  ASSERT_EQ(m.Transports().count("t1"), 1u);
  EXPECT_EQ(m.Transports().at("t1").md5BlockSize, 65536);
  EXPECT_EQ(m.Transports().at("t1").splitSize, 1048576);

  ASSERT_EQ(m.Servers().count("s1"), 1u);
  const Manifests::ServerItem& server = m.Servers().at("s1");
  EXPECT_EQ(server.location, "http://127.0.0.1:1/");
  // No timeslot "noon" is declared in the fixture, yet its name is kept. Reading stores the names
  // as they come and does not match them with entries.
  EXPECT_EQ(server.timeslotNames, (std::vector<std::string>{"night", "noon"}));
  EXPECT_EQ(server.maxRetries, 3);
  EXPECT_EQ(server.canDeactivate, 1);
  // The fixture says nothing of useCount or active, so these two values are the defaults of a
  // server entry.
  EXPECT_EQ(server.useCount, 0);
  EXPECT_EQ(server.active, 1);
  ASSERT_EQ(server.schedule.size(), 1u);  // the all-day default until linked
  EXPECT_EQ(server.schedule[0].startTime, 0);
  EXPECT_EQ(server.schedule[0].usage, 100);

  ASSERT_EQ(m.Timeslots().count("night"), 1u);
  EXPECT_EQ(m.Timeslots().at("night").startTime, 22 * 60 * kMinute);
  // The end, 390 minutes, lies before the start, 1320 minutes. Reading keeps a slot that crosses
  // midnight as written, neither swapping the two nor adding a day.
  EXPECT_EQ(m.Timeslots().at("night").endTime, (6 * 60 + 30) * kMinute);
  EXPECT_EQ(m.Timeslots().at("night").usage, 300);
  EXPECT_EQ(m.ServerPaths().at("sp").path, "/game/data/");
  EXPECT_EQ(m.GetParameter("p"), "v");

  // The three names have different sources: name is the text of the file line, fileName comes from
  // the name attribute, and resolvedPath is the base folder joined with the file line. The server
  // path "sp" plays no part in the local path.
  const std::optional<FileItem> file = m.FindFileItem("Data/a.kvx");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, "Data/a.kvx");
  EXPECT_EQ(file->fileName, "a.kvx");
  EXPECT_EQ(file->resolvedPath, m_dir + "/game/Data/a.kvx");
  // The size is 2^32, the first value that an unsigned 32-bit field would turn into 0.
  EXPECT_EQ(file->size, 4294967296LL);
  EXPECT_EQ(file->GetFileVersion(), 7);
  EXPECT_EQ(file->flags, 3);
  EXPECT_EQ(file->path, "sp");
  EXPECT_EQ(file->transportName, "t1");
  EXPECT_EQ(file->transport, nullptr);  // linking sets it
  EXPECT_EQ(file->priority, 2);
  EXPECT_EQ(file->enabled, 1);
  EXPECT_EQ(file->validServers, (std::vector<std::string>{"s1"}));
  EXPECT_EQ(file->tags, (std::vector<std::string>{"hd", "en"}));

  // This lookup goes by the resolved path, where the one above used the name from the manifest;
  // both must lead to the stored entry. The entry has no priority line, so -1 below is the
  // default.
  const std::optional<FileItem> folder = m.FindFileItem((m_dir + "/game/Data").c_str());
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->size, 0);
  EXPECT_EQ(folder->priority, -1);
  EXPECT_EQ(m.Files().size(), 2u);
  // A skipped line would leave details, so an empty list shows that the reader knew every tag in
  // the fixture.
  EXPECT_TRUE(DetailTexts().empty());
}

TEST_F(ManifestReadTest, AnyRunOfLineEndsSeparatesLines) {
  for (const char* end : {"\n", "\r", "\r\n", "\n\r\n\n", "\r\r"}) {
    // A fresh manifest per round keeps the entries of the previous round from satisfying the
    // lookups below.
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    // The text has no line end after "tag=x", so the last line has to be taken at the end of the
    // buffer as well. Longer runs such as "\n\r\n\n" also check that the empty lines between
    // entries neither fail the read nor end the current entry.
    const std::string text = std::string("server=s") + end + "location=L" + end + "file=f" + end +
                             "size=9" + end + "tag=x";
    ASSERT_TRUE(Read(text)) << testing::PrintToString(end);
    EXPECT_EQ(m_manifest->Servers().at("s").location, "L");
    const std::optional<FileItem> file = m_manifest->FindFileItem("f");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size, 9);
    EXPECT_EQ(file->tags, std::vector<std::string>{"x"});
  }
}

TEST_F(ManifestReadTest, LineRules) {
  using namespace std::string_literals;
  struct Case {
    // This is a std::string and not a char pointer because one case holds a zero byte. With the s
    // suffix the length covers the text behind that byte, so the reader is really given it and has
    // to stop by itself.
    std::string text;
    const char* parameter;  // the value of parameter "p" afterwards
  };
  const Case cases[] = {
      {"parameter=p\nvalue=a=b=c", "c"},  // tag before the first '=', value after the last
      {"parameter=p\n \t value \t =  v w  \n", "v w"},  // both trimmed, inner blanks kept
      {"PARAMETER=p\nVaLuE=X", "X"},                    // tags and keys ignore case, values do not
      {"parameter=p\n   \t\n\nvalue=after blank", "after blank"},
      {"parameter=p\nvalue=v\0value=after zero"s, "v"},  // reading stops at a zero byte
      {"parameter=p\nvalue=", ""},
  };
  for (const Case& c : cases) {
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    ASSERT_TRUE(Read(c.text)) << c.text;
    EXPECT_EQ(m_manifest->GetParameter("p"), c.parameter) << c.text;
  }
}

// Numbers are read leniently and never fail the read: blanks around them are dropped, "-3x" gives
// -3 because reading ends at the first character that is no digit, "abc" gives 0, and a value
// beyond 32 bits is held at the largest int32_t.
TEST_F(ManifestReadTest, PaddedNamesAndNumbers) {
  ASSERT_TRUE(
      Read("server=  s  \nfile=f\n\tsize=  42  \n\tflags=-3x\n\tfileversion=abc\n"
           "\tpriority=99999999999\n"));
  EXPECT_EQ(m_manifest->Servers().count("s"), 1u);
  const std::optional<FileItem> file = m_manifest->FindFileItem("f");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size, 42);
  EXPECT_EQ(file->flags, -3);
  EXPECT_EQ(file->GetFileVersion(), 0);
  EXPECT_EQ(file->priority, 2147483647);  // saturated
}

TEST_F(ManifestReadTest, EntryNamesKeepLetterCaseAndLaterEntriesReplaceEarlierOnes) {
  ASSERT_TRUE(
      Read("server=A\nlocation=1\nserver=a\nlocation=2\nserver=A\nmaxretry=4\n"
           "file=f\nsize=1\nfile=F\nsize=2\n"));
  ASSERT_EQ(m_manifest->Servers().size(), 2u);
  EXPECT_EQ(m_manifest->Servers().at("A").location, "");  // the later A is fresh
  EXPECT_EQ(m_manifest->Servers().at("A").maxRetries, 4);
  EXPECT_EQ(m_manifest->Servers().at("a").location, "2");
  // File paths ignore case: F is the same file as f, and its entry replaced f's under one id.
  ASSERT_EQ(m_manifest->Files().size(), 1u);
  // Looking up "f" finds the entry written as "F", whose size is 2. With the first entry still in
  // place it would be 1.
  EXPECT_EQ(m_manifest->FindFileItem("f")->size, 2);
}

// Of the versions tried here only 1 is refused; 0 and 17 are read like 2. The refusal leaves no
// detail, which the test with damaged texts relies on when it meets a failure without a message.
TEST_F(ManifestReadTest, VersionOneIsRefusedWithoutAMessage) {
  struct Case {
    const char* text;
    bool read;
    int32_t version;
  } cases[] = {{"version=1\nserver=s", false, 1},
               {"version=0\nserver=s", true, 0},
               {"version=2\nserver=s", true, 2},
               {"version= 17 \nserver=s", true, 17}};
  for (const Case& c : cases) {
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    // The details are not part of the manifest, so replacing the manifest does not remove them.
    // Without this call an earlier case could spoil the check for an empty list.
    ClearDetails();
    EXPECT_EQ(Read(c.text), c.read) << c.text;
    EXPECT_EQ(m_manifest->GetVersion(), c.version);
    // The version line stands first, so a refused text must not get as far as its server line.
    EXPECT_EQ(m_manifest->Servers().count("s"), c.read ? 1u : 0u);
    EXPECT_TRUE(DetailTexts().empty());
  }
}

TEST_F(ManifestReadTest, LineWithoutEqualsFailsTheReadAndNamesItsPlace) {
  EXPECT_FALSE(Read("version=2\r\nserver=s\r\n\r\n  broken line\r\nserver=t\r\n"));
  const auto details = DetailTexts();
  ASSERT_GE(details.size(), 2u);
  EXPECT_EQ(details[0], "ManifestInfo::ReadDirectFileFromBuffer - GetItemTag failed");
  EXPECT_EQ(details[1],
            "ManifestInfo::ReadDirectFileFromBuffer - line 4 (byte 23): no '=' in line "
            "\"broken line\"");
  EXPECT_EQ(Error::GetLastInfo()->number, Error::kAreaStreaming);
  // What came before the bad line stays.
  EXPECT_EQ(m_manifest->Servers().count("s"), 1u);
  EXPECT_EQ(m_manifest->Servers().count("t"), 0u);
}

TEST_F(ManifestReadTest, UnknownTagIsSkippedWithADetailAndEndsTheCurrentEntry) {
  // An attribute is known only while an entry that takes it is current. The first location has no
  // entry yet, and the second follows "bogus", which ended s, so both are reported as unknown
  // tags. The offsets add up from the lines before: 22 bytes for the first line, then 9, which
  // puts bogus at 31, then 8, which puts the late location at 39.
  ASSERT_TRUE(
      Read("location=http://early\nserver=s\nbogus=1\nlocation=late\nserver=t\n"
           "location=L\n"));
  EXPECT_EQ(m_manifest->Servers().at("s").location, "");
  EXPECT_EQ(m_manifest->Servers().at("t").location, "L");
  const auto details = DetailTexts();
  // Three skipped lines (location, bogus, location), newest first, each over its place.
  ASSERT_EQ(details.size(), 6u);
  EXPECT_EQ(details[0], "ManifestInfo::ReadDirectFileFromBuffer - Tag Parsing failed");
  EXPECT_EQ(details[1],
            "ManifestInfo::ReadDirectFileFromBuffer - line 4 (byte 39): unknown tag "
            "\"location\"");
  EXPECT_EQ(details[3],
            "ManifestInfo::ReadDirectFileFromBuffer - line 3 (byte 31): unknown tag \"bogus\"");
  EXPECT_EQ(details[5],
            "ManifestInfo::ReadDirectFileFromBuffer - line 1 (byte 0): unknown tag "
            "\"location\"");
}

// Both '/' and '\' separate folders here. Two dots count only when they are a whole component, so
// "Data/..hidden" and "a..b/c" are taken. "Data/.." is refused too, although it would lead back to
// the base folder itself and not above it.
TEST_F(ManifestReadTest, FileNamesThatLeaveTheBaseFolderAreRefused) {
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {{"/etc/passwd", false},  {"\\etc\\passwd", false}, {"../x", false},
               {"Data/../../x", false}, {"a\\..\\..\\x", false},  {"Data/..", false},
               {"Data/..hidden", true}, {"a..b/c", true},         {"Data/./x", true}};
  for (const Case& c : cases) {
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    m_manifest->SetBaseFolder(m_dir + "/game");
    ClearDetails();
    ASSERT_TRUE(Read(std::string("file=") + c.name + "\nsize=5\nserver=s\n")) << c.name;
    EXPECT_EQ(m_manifest->Files().size(), c.taken ? 1u : 0u) << c.name;
    EXPECT_EQ(m_manifest->Servers().count("s"), 1u);  // reading went on
    if (!c.taken) {
      // Details come newest first and each skipped line leaves two. The size line, skipped because
      // the refused file never became the current entry, holds 0 and 1, the file line holds 2 and
      // 3, and the refusal that came before them is at 4.
      const auto details = DetailTexts();
      ASSERT_GE(details.size(), 5u);  // the file line and its size line, the refusal
      EXPECT_EQ(
          details[4],
          std::string("ManifestInfo::CreateItem - file name leaves the base folder - ") + c.name);
    }
  }
}

TEST_F(ManifestReadTest, DamagedAndTruncatedTextsNeverCrashAndFailWithTheSystemsMessages) {
  const std::string whole = kFixture;
  // Reads one text into a fresh manifest and returns whether it was taken. Either answer is fine
  // for a damaged text; what is checked is that a failure explains itself through a detail from
  // the reader, or is the silent refusal of version 1.
  auto check = [&](const std::string& text, const std::string& what) {
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    m_manifest->SetBaseFolder(m_dir + "/game");
    ClearDetails();
    if (Read(text)) return true;
    const auto details = DetailTexts();
    if (details.empty()) {
      EXPECT_EQ(m_manifest->GetVersion(), 1) << what;  // the only silent refusal
    } else {
      EXPECT_EQ(details[0].rfind("ManifestInfo::ReadDirectFileFromBuffer - ", 0), 0u) << what;
    }
    return false;
  };
  size_t failed = 0;
  // The loop includes both ends: length 0 gives the empty text and the last round the whole
  // fixture. A prefix such as "ver" has no '=' and must fail, while a cut inside a value can still
  // be read.
  for (size_t length = 0; length <= whole.size(); ++length) {
    if (!check(whole.substr(0, length), "prefix " + std::to_string(length))) ++failed;
  }
  EXPECT_GT(failed, 0u);  // a cut inside a tag leaves a line without '='

  // The seed is fixed, and the standard defines the sequence of this generator, so a round named
  // in a failure message can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = whole;
    // Positions may repeat and a byte may be replaced by itself, so a round changes at most four
    // bytes. Some rounds may still read well, which is why the answer of check is not used.
    for (int flips = 0; flips < 4; ++flips) {
      damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
    }
    check(damaged, "round " + std::to_string(round));
  }
}

TEST_F(ManifestReadTest, SizeAndEntryLimits) {
  // The text consists of line ends only. Empty lines do not fail a read, so the refusal can come
  // only from the size, one byte past the limit.
  std::string huge(kMaxManifestTextBytes + 1, '\n');
  EXPECT_FALSE(Read(huge));
  ASSERT_FALSE(DetailTexts().empty());
  EXPECT_EQ(DetailTexts()[0],
            "ManifestInfo::ReadDirectFileFromBuffer - text of 67108865 bytes is over the limit "
            "of 67108864");
  EXPECT_TRUE(m_manifest->Digests().empty());  // refused before anything was taken

  ClearDetails();
  // The limit counts entries of all kinds together. Servers a and b use it up, so server c is
  // skipped, and parameter p as well, although it would be the first of its kind.
  m_manifest->SetEntryLimitForTesting(2);
  ASSERT_TRUE(Read("server=a\nserver=b\nserver=c\nlocation=x\nparameter=p\n"));
  EXPECT_EQ(m_manifest->Servers().size(), 2u);
  EXPECT_TRUE(m_manifest->Parameters().empty());
  const auto details = DetailTexts();
  ASSERT_FALSE(details.empty());
  EXPECT_EQ(details.back(),
            "ManifestInfo::ReadDirectFileFromBuffer - line 3 (byte 18): entry past the limit of "
            "entries skipped: \"server\"");
}

// Serves nested manifests from texts held by name, and records what it was asked.
class FakeReader : public ManifestReader {
 public:
  // Feeds the held text back into the manifest that asked for it, so a manifest line inside that
  // text calls this method again before the outer call returns. A path without a text fails.
  bool ReadFile(ManifestInfo& manifest, const char* path) override {
    // The call is recorded before the read, so failed and nested requests count too, and outer
    // ones stand before inner ones.
    calls.push_back(std::string("file:") + path);
    auto found = texts.find(path);
    const bool read = found != texts.end() &&
                      manifest.ReadDirectFileFromBuffer(found->second.data(), found->second.size());
    // Nested calls return innermost first, so the first failure seen here is the deepest. It is
    // kept because each outer level then puts its own message on top of the details.
    if (!read && deepestFailure.empty() && !DetailTexts().empty()) {
      deepestFailure = DetailTexts()[0];
    }
    return read;
  }
  bool ReadIndirectFile(ManifestInfo& manifest, URL::ServerList* servers,
                        const char* path) override {
    // The list is locked for as long as its entries are walked.
    URL::ScopedServerListLock lock(servers);
    std::string call = std::string("indirect:") + path;
    for (const auto& entry : servers->Servers()) call += " " + entry.address;
    calls.push_back(call);
    return indirectAnswer;
  }
  // This route fails each time, which makes the reader go on to its next way of getting a part.
  bool ReadIndirectFileByURL(ManifestInfo& manifest, const char* url) override {
    calls.push_back(std::string("url:") + url);
    return false;
  }

  std::map<std::string, std::string> texts;
  std::vector<std::string> calls;
  std::string deepestFailure;  // the newest detail when the first nested read failed
  bool indirectAnswer = true;
};

class NestedManifestTest : public ManifestTest {
 protected:
  void SetUp() override {
    ManifestTest::SetUp();
    SetManifestReader(&m_reader);
  }
  void TearDown() override {
    // The installed pointer refers to a member of this fixture, so it has to be taken back before
    // the fixture is destroyed.
    SetManifestReader(nullptr);
    ManifestTest::TearDown();
  }
  FakeReader m_reader;
};

TEST_F(NestedManifestTest, NestedManifestIsReadBeforeTheNextLineAndDigestsKeepTheirOrder) {
  m_reader.texts["inner"] = "server=s\nlocation=inner\n";
  ASSERT_TRUE(Read("server=s\nlocation=outer\nmanifest=inner\nmaxretry=5\n"));
  // The inner text replaced s, and after the manifest line no entry is current: maxretry is
  // skipped.
  EXPECT_EQ(m_manifest->Servers().at("s").location, "inner");
  // 10 is the default of the entry that the inner text created. The 5 of the outer text must not
  // reach it.
  EXPECT_EQ(m_manifest->Servers().at("s").maxRetries, 10);
  EXPECT_EQ(DetailTexts()[0], "ManifestInfo::ReadDirectFileFromBuffer - Tag Parsing failed");
  EXPECT_EQ(m_manifest->Digests().size(), 2u);

  // The second digest expected below is the well-known MD5 of "abc". It stands after the outer
  // text's digest, because a text is digested before its lines are read.
  m_reader.texts["abc"] = "abc";  // no '=': fails, but its digest is taken first
  m_manifest->Reset();
  EXPECT_FALSE(Read("manifest=abc"));
  EXPECT_EQ(m_manifest->GetDigestText(),
            "E2558D83DA1F8507DDD93B36ABF6AB84;900150983CD24FB0D6963F7D28E17F72");
}

// The outer text is the first level and each call of the fake reader opens one more. The eighth
// call asks for a ninth level, which is refused before its digest is taken, so there are eight
// calls and eight digests.
TEST_F(NestedManifestTest, ManifestNamingItselfStopsAtTheNestingLimit) {
  m_reader.texts["self"] = "manifest=self\n";
  EXPECT_FALSE(Read("manifest=self\n"));
  EXPECT_EQ(m_reader.calls.size(), static_cast<size_t>(kMaxManifestNesting));
  EXPECT_EQ(m_manifest->Digests().size(), static_cast<size_t>(kMaxManifestNesting));
  const auto details = DetailTexts();
  ASSERT_GE(details.size(), 3u);
  EXPECT_EQ(details[0], "ManifestInfo::ReadDirectFileFromBuffer - manifest tag failed");
  EXPECT_EQ(m_reader.deepestFailure,
            "ManifestInfo::ReadDirectFileFromBuffer - manifests nested deeper than 8");
}

TEST_F(NestedManifestTest, PartialManifestUsesTheServersReadSoFar) {
  ASSERT_TRUE(
      Read("server=s1\nlocation=http://127.0.0.1:8001/\nserver=s2\n"
           "location=http://127.0.0.1:8002/\nmanifest_partial=/parts/p-1.txt\n"));
  ASSERT_EQ(m_reader.calls.size(), 1u);
  EXPECT_EQ(m_reader.calls[0],
            "indirect:/parts/p-1.txt http://127.0.0.1:8001/ http://127.0.0.1:8002/");
}

// With no server read so far, the text is first tried as a URL. When that fails it is asked for
// once more through the server list, which is empty, so the second recorded call carries no
// addresses. The fake has to refuse both for the read to fail.
TEST_F(NestedManifestTest, PartialManifestWithoutServersTriesTheURLThenAnEmptyList) {
  m_reader.indirectAnswer = false;
  EXPECT_FALSE(Read("manifest_partial=http://127.0.0.1:9/p.txt\n"));
  EXPECT_EQ(m_reader.calls, (std::vector<std::string>{"url:http://127.0.0.1:9/p.txt",
                                                      "indirect:http://127.0.0.1:9/p.txt"}));
  ASSERT_FALSE(DetailTexts().empty());
  EXPECT_EQ(DetailTexts()[0],
            "ManifestInfo::ReadDirectFileFromBuffer - manifest_partial tag failed");
}

// This test uses the plain fixture on purpose, since NestedManifestTest would install a reader.
// The missing reader is an ordinary failure with a message, and it ends the read before server t.
TEST_F(ManifestTest, NestedManifestFailsWhileNoReaderIsInstalled) {
  EXPECT_FALSE(Read("server=s\nmanifest=/elsewhere/m.txt\nserver=t\n"));
  const auto details = DetailTexts();
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0], "ManifestInfo::ReadDirectFileFromBuffer - manifest tag failed");
  EXPECT_EQ(details[1],
            "ManifestInfo::ReadDirectFileFromBuffer - line 2 (byte 9): cannot read "
            "manifest \"/elsewhere/m.txt\"");
  EXPECT_EQ(details[2], "ManifestInfo::ReadFile - no manifest reader - /elsewhere/m.txt");
  EXPECT_EQ(m_manifest->Servers().count("t"), 0u);
}

}  // namespace
}  // namespace Quillmar::Streaming::Testing
