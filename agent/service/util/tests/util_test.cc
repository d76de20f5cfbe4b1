// The Vedev's utilities: paths and build channel from the bundle, the bundle's version, free
// space on a given folder, file names, digests, the process helpers and the folder lookup.
#include "agent/service/util/Util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "agent/service/base/Log.h"
#include "core/System/File/FileStack.h"
#include "core/System/Log/testing/LogTestSupport.h"
#include "platform/RunningPrograms.h"

namespace Vedev::Util {
namespace {

// Tests the helpers against a program path that the tests choose, a file layer with set free
// space, a made-up process table and, for killing, a real child. Bundle paths, channel and version
// start from the program's path, and the bundle paths are cached; RunFrom() sets a new path and
// then drops the cache, without which the old answers would stay. The fixture also clears the log
// stamp, which names the log that one test reads back. Tests that need neither the program's path,
// files nor a log are plain TEST cases.
class VedevUtil : public Quillmar::Log::Testing::LogTest {
 protected:
  // The cached paths and the log stamp outlive a single test, so they are cleared on both sides of
  // it.
  void SetUp() override {
    LogTest::SetUp();
    ResetPathsForTesting();
    ResetLogStampForTesting();
  }
  void TearDown() override {
    ResetPathsForTesting();
    ResetLogStampForTesting();
    LogTest::TearDown();
  }
  // Makes the program run from the bundle at `bundle`.
  void RunFrom(const std::string& bundle) {
    Quillmar::Platform::SetExecutablePathForTesting(bundle + "/Contents/MacOS/Vedev");
    ResetPathsForTesting();
  }
  // Starts from an empty string, so a GetBuildChannel that wrote nothing would match no expected
  // channel.
  std::string Channel() {
    std::string channel;
    GetBuildChannel(channel);
    return channel;
  }
};

TEST_F(VedevUtil, PathsAndChannelFromTheBundle) {
  RunFrom("/Users/Shared/Apps/Vedev.7/Vedev.app");
  EXPECT_STREQ(GetBundleDir(), "/Users/Shared/Apps/Vedev.7/");
  EXPECT_STREQ(GetBaseDir(), "/Users/Shared/Apps/");
  EXPECT_STREQ(GetBundleName(), "Vedev.app");
  EXPECT_EQ(Channel(), "retail");

  // The cache is filled once: a later change of the program's place is not seen.
  Quillmar::Platform::SetExecutablePathForTesting("/Other/Vedev.1/Vedev.app/Contents/MacOS/Vedev");
  EXPECT_STREQ(GetBundleDir(), "/Users/Shared/Apps/Vedev.7/");

  struct Case {
    const char* folder;
    const char* channel;
  };
  // The channel is read from the folder that holds the bundle: Vedev, a dot, perhaps a word and a
  // dot, then digits, which may be absent. Without the word it is retail, and a folder of another
  // form gives debug. Case is ignored in matching but kept in the answer, so Vedev.BETA.1 gives
  // BETA. Vedev.7x fails on the x after the digit, and Vedev.a.b.1 has one word too many.
  const Case cases[] = {
      {"Vedev.1234", "retail"}, {"Vedev.", "retail"},     {"Vedev.beta.1234", "beta"},
      {"Vedev.ptr.55", "ptr"},  {"Vedev.BETA.1", "BETA"}, {"vedev.beta.2", "beta"},
      {"Vedev", "debug"},       {"MyAgent", "debug"},     {"Vedev.beta", "debug"},
      {"Vedev.7x", "debug"},    {"Vedev.a.b.1", "debug"}, {"XVedev.1", "debug"},
  };
  for (const Case& c : cases) {
    RunFrom(std::string("/Apps/") + c.folder + "/Vedev.app");
    EXPECT_EQ(Channel(), c.channel) << c.folder;
  }
  // Directly under the root the base folder is the root itself, a single slash and not an empty
  // string.
  RunFrom("/Vedev.3/Vedev.app");
  EXPECT_STREQ(GetBundleDir(), "/Vedev.3/");
  EXPECT_STREQ(GetBaseDir(), "/");
}

TEST_F(VedevUtil, APathPastTheBufferIsNeverCut) {
  // The first folder name alone has kPathBufferSize characters, so neither path can fit. The
  // answer is then empty, since a shortened path would name another place.
  const std::string deep = "/" + std::string(kPathBufferSize, 'd') + "/Vedev.1/Vedev.app";
  RunFrom(deep);
  EXPECT_STREQ(GetBundleDir(), "");
  EXPECT_STREQ(GetBaseDir(), "");
  // The name would fit by itself, but it is given up together with the paths.
  EXPECT_STREQ(GetBundleName(), "");
  // Not cached: the next call looks again.
  Quillmar::Platform::SetExecutablePathForTesting("/Apps/Vedev.1/Vedev.app/Contents/MacOS/Vedev");
  EXPECT_STREQ(GetBundleDir(), "/Apps/Vedev.1/");
}

TEST_F(VedevUtil, TheBundlesOwnVersion) {
  const std::string bundle = m_dir + "/Vedev.9/Vedev.app";
  ASSERT_EQ(system(("mkdir -p '" + bundle + "/Contents'").c_str()), 0);
  RunFrom(bundle);
  std::string text;
  GetAgentVersionText(text);
  EXPECT_EQ(text, "-1.-1.-1.-1");  // no Info.plist yet

  WriteText("Vedev.9/Vedev.app/Contents/Info.plist",
            "<plist><dict><key>QuillmarFileVersion</key><string>4.3.0.12340</string></dict>"
            "</plist>");
  // Each part differs from the expected one, so a part left unread would show. No reset follows
  // the writing of Info.plist, so this also needs the earlier failed read not to have been kept.
  Version::Quad version(1, 2, 3, 4);
  ReadAgentVersion(version);
  EXPECT_EQ(version, Version::Quad(4, 3, 0, 12340));
  GetAgentVersionText(text);
  EXPECT_EQ(text, "4.3.0.12340");
}

// A file layer that answers the free space of every path with a set figure.
uint64_t g_freeBytes = 0;
bool g_freeKnown = true;
std::string g_freeAskedFor;

// Notes the path asked for and answers from the globals. Returning false makes the request fail,
// whatever figure was put in value.
bool AnswerFreeSpace(const Quillmar::File::StackRef&, Quillmar::File::Request* request) {
  g_freeAskedFor = request->path;
  request->value = static_cast<int64_t>(g_freeBytes);
  return g_freeKnown;
}

Quillmar::File::OperationTable FreeSpaceTable() {
  Quillmar::File::OperationTable table{};
  table.slots[Quillmar::File::SlotOf(Quillmar::File::kOpGetFreeSpace)] = &AnswerFreeSpace;
  return table;
}
// The layer is pushed by the address of this table, so the table is a global and outlives the test
// body.
const Quillmar::File::OperationTable kFreeSpace = FreeSpaceTable();

TEST_F(VedevUtil, FreeSpaceOfAGivenFolder) {
  Quillmar::File::PushLayerOnDefault(&kFreeSpace);
  struct Case {
    uint64_t free;
    bool known;
    bool low;
  };
  // The limit is 100000000 bytes, and a folder with exactly that much is not low. In the last case
  // the figure is huge but the request fails: an unknown amount counts as low.
  for (const Case& c :
       {Case{99999999, true, true}, Case{100000000, true, false}, Case{5000000000ull, true, false},
        Case{0, true, true}, Case{1ull << 40, false, true}}) {
    g_freeBytes = c.free;
    g_freeKnown = c.known;
    EXPECT_EQ(IsDiskSpaceLow((m_dir + "/games").c_str()), c.low) << c.free << c.known;
    EXPECT_EQ(g_freeAskedFor, m_dir + "/games");
  }
  RunFrom("/Apps/Vedev.1/Vedev.app");
  g_freeKnown = true;
  g_freeBytes = 1;
  EXPECT_TRUE(IsDiskSpaceLow());
  EXPECT_EQ(g_freeAskedFor, "/Apps/Vedev.1/Vedev.app");  // the bundle's volume
}

TEST(VedevUtilText, FileNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Refused are ; < > | ? * % and the double quote. A slash passes, and so do bytes above 0x7F.
  // Empty text is valid, null is not.
  const Case cases[] = {
      {"Ironspire II 1080", true},
      {"", true},
      {"a;b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\"b", false},
      {"100%", false},
      {"a/b", true},
      {"caf\xc3\xa9", true},
      {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidFileName(c.name), c.valid) << (c.name != nullptr ? c.name : "<null>");
}

// Gives two lower-case digits for each byte, high half first: 0x5d gives 5 from the shift by 4 and
// d from the mask 15.
std::string Hex(const uint8_t bytes[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

TEST_F(VedevUtil, DigestsOfFilesAndTexts) {
  WriteText("hello", "hello");
  WriteText("empty", "");
  uint8_t hello[16];
  HexToBytes(hello, "5D41402ABC4B2A76B9719D911017C592");
  uint8_t digest[16] = {};
  // CompareDigest digests the file, leaves the result in the second argument and returns whether
  // it equals the first.
  EXPECT_TRUE(CompareDigest(hello, digest, Path("hello").c_str()));
  EXPECT_EQ(Hex(digest), "5d41402abc4b2a76b9719d911017c592");
  uint8_t other[16] = {1};
  EXPECT_FALSE(CompareDigest(other, digest, Path("hello").c_str()));
  EXPECT_EQ(Hex(digest), "5d41402abc4b2a76b9719d911017c592");  // filled all the same
  uint8_t empty[16];
  HexToBytes(empty, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(CompareDigest(empty, digest, Path("empty").c_str()));
  // The expected digest is that of an empty file, so a missing file must not be taken for an empty
  // one.
  EXPECT_FALSE(CompareDigest(empty, digest, Path("missing").c_str()));

  uint8_t found[16] = {};
  EXPECT_TRUE(
      ExtractMd5("patch-0123456789abcdef0123456789ABCDEF-ffffffffffffffffffffffffffffffff", found));
  EXPECT_EQ(Hex(found), "0123456789abcdef0123456789abcdef");  // the first run
  uint8_t untouched[16];
  std::memset(untouched, 7, sizeof untouched);
  // The run has 31 digits, one short of a digest, so nothing is found and the buffer must keep its
  // sevens.
  EXPECT_FALSE(ExtractMd5("no digest: 0123456789abcdef0123456789abcde", untouched));
  EXPECT_EQ(untouched[0], 7);
}

TEST(VedevUtilText, HexDigitsToBytes) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  // A character that is no hex digit counts as 0: zz gives 00 and 1g gives 10. A short text is
  // filled up with zeros, so ABC gives ab, c0 and fourteen zero bytes.
  const Case cases[] = {
      {"00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff"},
      {"00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeeff"},
      {"zz1g2233445566778899aabbccddeeff", "00102233445566778899aabbccddeeff"},
      {"ABC", "abc00000000000000000000000000000"},  // nothing read past the end
      {"", "00000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    // The filling is not zero, so the check proves that the zero bytes for short texts are really
    // written.
    std::memset(out, 0x5a, sizeof out);
    HexToBytes(out, c.text);
    EXPECT_EQ(Hex(out), c.bytes) << c.text;
  }
  uint8_t out[16];
  std::memset(out, 0x5a, sizeof out);
  // Null leaves the bytes alone, unlike the empty text, which sets them to zero.
  HexToBytes(out, nullptr);
  EXPECT_EQ(out[15], 0x5a);
}

TEST(VedevUtilText, BytesToUpperCaseHexAndBack) {
  const uint8_t bytes[16] = {0x00, 0x01, 0x9f, 0xa0, 0xff, 0x10, 0x32, 0x54,
                             0x76, 0x98, 0xba, 0xdc, 0xfe, 0x0f, 0xf0, 0x5a};
  // 32 digits and the closing zero need 33 bytes. The 32-byte buffer further down is one short and
  // must be refused with its contents untouched.
  char text[33];
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(BytesToHex(bytes, text, sizeof text));
  EXPECT_STREQ(text, "00019FA0FF1032547698BADCFE0FF05A");
  uint8_t back[16];
  HexToBytes(back, text);
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
  char small[32];
  std::memset(small, 'x', sizeof small);
  EXPECT_FALSE(BytesToHex(bytes, small, sizeof small));
  EXPECT_EQ(small[0], 'x');
}

TEST(VedevUtilText, TrimBlanksTakesBlanksThenTabsOnePassEach) {
  // Blanks go from both ends first, then tabs, and neither pass is repeated. The last text, blank
  // tab blank tab x, loses its first blank, then its first tab; the blank that is now in front
  // stays.
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"  ABC  ", "ABC"},         {" \tx\t ", "x"},  {"\t x \t", " x "},
      {"\t\t\t", ""},            {"   ", ""},       {"", ""},
      {"a b\tc", "a b\tc"},      {" \t \tx", " \tx"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    TrimBlanks(text);
    EXPECT_EQ(text, c.trimmed) << '"' << c.text << '"';
  }
}

TEST(VedevUtilText, SystemVolumeAndMedia) {
  // Only the first seven characters are compared, without regard to case and with either slash,
  // which is why /Systematic counts too.
  for (const char* path : {"/System/Library", "/system", "\\SYSTEM\\x", "/Systematic"})
    EXPECT_TRUE(IsOnSystemVolume(path)) << path;
  for (const char* path :
       {"/Syst", "/Users/System", "System/x", "", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(IsOnSystemVolume(path)) << (path != nullptr ? path : "<null>");
  EXPECT_FALSE(IsOnEjectableMedia(nullptr));
  EXPECT_FALSE(IsOnEjectableMedia("/proc/self"));
}

TEST(VedevUtilText, LowerCaseAndLines) {
  std::string text = "MiXeD Case 123";
  ToLower(text, std::locale::classic());
  EXPECT_EQ(text, "mixed case 123");
  // The pair is the first character and one past the last, so the difference is the length, 14.
  const std::pair<char*, char*> range = StringRange(text);
  EXPECT_EQ(range.first, text.data());
  EXPECT_EQ(range.second - range.first, 14);

  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Blanks, tabs, line ends and zero bytes before a line are skipped, so empty lines do not
  // appear. A lone \r ends a line as well. Blanks at the end of a line are kept, and so is a zero
  // byte inside one.
  const Case cases[] = {
      {std::string(" \t\r\n\0 ", 6), {}},
      {"a\r\n\r\nb", {"a", "b"}},
      {"  first line \n\tsecond\rthird", {"first line ", "second", "third"}},
      {"", {}},
      {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
  };
  for (const Case& c : cases) {
    LineReader reader;
    reader.Init(c.text.data(), c.text.size());
    std::vector<std::string> lines;
    std::string line;
    while (reader.NextLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(reader.AtEnd());
  }
  LineReader reader;
  reader.Init("one\ntwo");
  std::string line;
  ASSERT_TRUE(reader.NextLine(line));
  EXPECT_EQ(line, "one");
  // One of the two lines has been taken, so text remains.
  EXPECT_FALSE(reader.AtEnd());
}

TEST(VedevUtilProcesses, ChildrenFromTheProcessTable) {
  // Each program is given as its pid, its path and its parent's pid.
  Quillmar::Platform::FakeRunningPrograms programs(
      {{20, "/Games/Qor.app/Contents/MacOS/Qor", 10}, {21, "/usr/bin/tool", 11}}, {});
  Quillmar::Platform::ScopedRunningProgramsForTesting installed(&programs);
  pid_t child = 0;
  std::string bundle;
  // 1 means found, 0 no such child and -1 that the table could not be read. The bundle is the path
  // up to .app; /usr/bin/tool lies in no bundle and is given whole.
  EXPECT_EQ(FindChildProcess(10, &child, &bundle, 0), 1);
  EXPECT_EQ(child, 20);
  EXPECT_EQ(bundle, "/Games/Qor.app");
  EXPECT_EQ(FindChildProcess(11, &child, &bundle, 0), 1);
  EXPECT_EQ(bundle, "/usr/bin/tool");
  // A search that finds no child must leave this value in place.
  child = -5;
  EXPECT_EQ(FindChildProcess(99, &child, &bundle, 0), 0);
  EXPECT_EQ(child, -5);
  programs.SetUnreadable(true);
  EXPECT_EQ(FindChildProcess(10, &child, &bundle, 0), -1);
}

TEST(VedevUtilProcesses, ARealChildIsFoundAndKilled) {
  const pid_t started = fork();
  // The child only waits for the signal. _exit keeps it from returning into the test runner and
  // running the remaining tests a second time.
  if (started == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(started, 0);
  pid_t child = 0;
  std::string bundle;
  // From here to the kill the checks are EXPECTs: a failing ASSERT would return and leave the
  // child waiting.
  EXPECT_EQ(FindChildProcess(getpid(), &child, &bundle, 10), 1);
  EXPECT_EQ(child, started);
  EXPECT_FALSE(bundle.empty());

  EXPECT_FALSE(KillProcess(0));   // would reach our whole group
  EXPECT_FALSE(KillProcess(-1));  // would reach every process
  EXPECT_TRUE(KillProcess(started));
  int status = 0;
  // Collects the child, which would otherwise remain as a zombie; its status tells that SIGKILL
  // ended it.
  ASSERT_EQ(waitpid(started, &status, 0), started);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(VedevUtil, BringingToTheFrontIsLogged) {
  EXPECT_FALSE(BringProcessToFront(0));
  EXPECT_FALSE(BringProcessToFront(-3));
  EXPECT_FALSE(BringProcessToFront(0x7ffffff0));  // no such process
  // An existing process is answered with true although nothing is raised here; the log line says
  // so.
  EXPECT_TRUE(BringProcessToFront(getpid()));
  const std::string log = ReadText(std::string("Logs/Vedev-") + GetLogStamp() + ".log");
  EXPECT_NE(log.find("BringProcessToFront: no front process on this platform (" +
                     std::to_string(getpid()) + ", "),
            std::string::npos)
      << log;
}

TEST_F(VedevUtil, FoldersByKind) {
  setenv("HOME", m_dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
  // Without this variable the desktop must be found as Desktop under HOME.
  unsetenv("XDG_DESKTOP_DIR");
  setenv("XDG_DOCUMENTS_DIR", Path("docs").c_str(), 1);
  struct Case {
    int32_t kind;
    std::string folder;
    bool made;
  };
  // The third value tells whether the folder exists after the call: kinds 4 to 7 are created on
  // demand, the desktop kinds 2 and 3 are only named. A kind outside 1 to 7 empties the string.
  const Case cases[] = {
      {1, "/Applications/", false},
      {2, Path("Desktop"), false},
      {3, Path("Desktop"), false},
      {4, Path("docs"), true},
      {5, Path("config"), true},
      {6, Path("config/Shared"), true},
      {7, Path("run"), true},
      {0, "", false},
      {8, "", false},
      {-1, "", false},
  };
  for (const Case& c : cases) {
    std::string folder = "old";
    GetApplicationsFolder(folder, c.kind);
    EXPECT_EQ(folder, c.folder) << c.kind;
    // An empty answer names no folder, and kind 1 lies outside the test's directory, so its
    // existence depends on the machine.
    if (!c.folder.empty() && c.kind != 1) {
      EXPECT_EQ(Quillmar::File::IsDirectory(c.folder.c_str()), c.made) << c.kind;
    }
  }
  // A folder longer than 1023 characters is not answered.
  std::string deep = m_dir;
  while (deep.size() <= kMaxFolderPath) deep += "/" + std::string(200, 'd');
  // Each round adds 201 characters, so deep ends beyond kMaxFolderPath. The answer must then be
  // empty, neither cut short nor left as "old".
  setenv("XDG_DOCUMENTS_DIR", deep.c_str(), 1);
  std::string folder = "old";
  GetApplicationsFolder(folder, 4);
  EXPECT_EQ(folder, "");
  // Later tests in this process would otherwise get folders under this test's directory.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR"})
    unsetenv(name);
}

}  // namespace
}  // namespace Vedev::Util
