// The registry emulation through its public calls: roots and file names, every value type
// through a flush, the cache's reading and deleting rules, damaged files, failed flushes and
// aliases.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "core/System/File/testing/FileTestSupport.h"
#include "platform/Testing/RunAsNobody.h"
#include "shared/Registry/KRegCompat.h"
#include "shared/System/Report.h"

namespace {

// Global because the sink installed in SetUp is a lambda without captures and can reach nothing of
// the fixture.
std::string g_problems;

constexpr const char* kGame = "Ironspire II Retail";

class Registry : public Quillmar::File::Testing::FileTest {
 protected:
  // The order matters: the base class comes first because Path is used right after it, and the
  // variable is set before the reset, so that the next folder lookup finds this test's own config
  // folder. The sink is installed last, onto an emptied text.
  void SetUp() override {
    FileTest::SetUp();
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    KRegResetForTesting();
    g_problems.clear();
    Quillmar::Util::SetProblemSink([](const char* line) { g_problems += line; });
  }
  // Drops the cache before the variable and the test folder go, so that no value or folder path of
  // this test reaches the next one.
  void TearDown() override {
    KRegResetForTesting();
    Quillmar::Util::SetProblemSink(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    FileTest::TearDown();
  }
  // A new process: the cache empty, the folders looked up again.
  void Restart() { KRegResetForTesting(); }
  std::string LoadString(const char* key, const char* name, uint32_t flags, uint32_t size = 256) {
    std::string buffer(size, 'x');
    if (!KRegLoadString(key, name, flags, buffer.data(), size)) return "<none>";
    return buffer.c_str();
  }
  std::string File(const std::string& name) { return "config/" + name; }
};

TEST_F(Registry, FlagsChooseTheRootAndItsFile) {
  struct Case {
    uint32_t flags;
    const char* file;
    const char* root;
  };
  // Bit 2 decides before bit 4: 6 chooses the same root as 2. Bits 1 and 8 change nothing here: 1
  // behaves as 0, and 12 as 4.
  const Case cases[] = {
      {0, "com.quillmar.Ironspire II Retail.prefs", "Current User"},
      {1, "com.quillmar.Ironspire II Retail.prefs", "Current User"},
      {4, "Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs", "Local Machine"},
      {2, "Shared/Sorvendale/com.quillmar.Ironspire II Retail.prefs", "Sorvendale"},
      {6, "Shared/Sorvendale/com.quillmar.Ironspire II Retail.prefs", "Sorvendale"},
      {12, "Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs", "Local Machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_TRUE(KRegSaveString(kGame, "InstallPath", c.flags, "/Games/Ironspire II"));
    ASSERT_TRUE(KRegFlush());
    const std::string text = ReadText(File(c.file));
    EXPECT_NE(text.find(std::string("<key>") + c.root + "\\Ironspire II Retail\\InstallPath</key>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<string>/Games/Ironspire II</string>"), std::string::npos);
    // The flush before this means the file counts as unread again. The delete therefore finds
    // nothing to take out of the file, and the load that follows reads the value back from disk.
    ASSERT_TRUE(KRegDeleteValue(kGame, "InstallPath", c.flags));  // cleared in the cache only
    EXPECT_EQ(LoadString(kGame, "InstallPath", c.flags), "/Games/Ironspire II");
    // Now the load above has brought the file into the cache, so this delete clears a value known
    // to come from it, and the flush has no value left to write. Each row thus ends without a
    // file, which matters because several rows share one.
    ASSERT_TRUE(KRegDeleteValue(kGame, "InstallPath", c.flags));
    ASSERT_TRUE(KRegFlush());
    EXPECT_FALSE(Exists(File(c.file)));  // a file left without values is deleted
  }
  // Sub-keys live in the file of their first component.
  ASSERT_TRUE(KRegSaveValue("Ironspire II Retail\\Patches\\1", "Applied", 4, 1));
  ASSERT_TRUE(KRegFlush());
  EXPECT_TRUE(Exists(File("Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs")));
  struct stat status;
  ASSERT_EQ(stat(Path("config/Shared/Quillmar").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0002, 0u);  // never writable for others
}

TEST_F(Registry, EveryTypeSurvivesAFlush) {
  // The text ends in "%0A%", which looks like an escaped line feed. It must come back as these
  // four characters, beside a real line feed earlier on.
  const std::string text = "50% of\nlines\t\xc3\xa9 %0A%";
  // The length is given because the first byte is zero.
  const std::string bytes("\x00\x01\xff%\n", 5);
  ASSERT_TRUE(KRegSaveValue(kGame, "Number", 4, -42));
  ASSERT_TRUE(KRegSaveString(kGame, "Text", 4, text.c_str()));
  ASSERT_TRUE(KRegSaveData(kGame, "Bytes", 4, bytes.data(), static_cast<uint32_t>(bytes.size())));
  // A null pointer is accepted together with size 0 and stores an empty data value, which is
  // loaded further down as present with 0 bytes.
  ASSERT_TRUE(KRegSaveData(kGame, "Nothing", 4, nullptr, 0));
  ASSERT_TRUE(KRegFlush());
  // Empties the cache, so every load below has to come from the written file.
  Restart();

  int32_t number = 0;
  EXPECT_TRUE(KRegLoadValue(kGame, "Number", 4, &number));
  EXPECT_EQ(number, -42);
  EXPECT_EQ(LoadString(kGame, "Text", 4), text);
  EXPECT_EQ(LoadString(kGame, "Text", 4, 5), "50% ");  // cut to size - 1, terminated
  char data[16];
  uint32_t copied = 0;
  EXPECT_TRUE(KRegLoadData(kGame, "Bytes", 4, data, sizeof data, &copied));
  EXPECT_EQ(std::string(data, copied), bytes);
  // With a buffer that is too small the call still succeeds and reports the bytes copied, 2 of 5,
  // not the full size. A caller that needs all the data asks for the size first, with a null
  // buffer as below.
  EXPECT_TRUE(KRegLoadData(kGame, "Bytes", 4, data, 2, &copied));
  EXPECT_EQ(copied, 2u);
  EXPECT_TRUE(KRegLoadData(kGame, "Bytes", 4, nullptr, 0, &copied));
  EXPECT_EQ(copied, 5u);  // without a buffer: the size
  EXPECT_TRUE(KRegLoadData(kGame, "Nothing", 4, nullptr, 0, &copied));
  EXPECT_EQ(copied, 0u);

  // Another type, a missing value, empty names: false.
  EXPECT_FALSE(KRegLoadValue(kGame, "Text", 4, &number));
  EXPECT_EQ(LoadString(kGame, "Number", 4), "<none>");
  EXPECT_FALSE(KRegLoadData(kGame, "Text", 4, data, sizeof data, &copied));
  EXPECT_FALSE(KRegLoadValue(kGame, "Missing", 4, &number));
  EXPECT_FALSE(KRegLoadValue("", "Number", 4, &number));
  EXPECT_FALSE(KRegSaveValue(kGame, "", 4, 1));
  EXPECT_FALSE(KRegSaveString(kGame, "Text", 4, nullptr));
}

// Covers both places where case could split a value: the lookup in the cache and the search for
// the file on disk, where a case-sensitive file system would hold two files.
TEST_F(Registry, KeysDifferingInCaseAreOneValueAndOneFile) {
  ASSERT_TRUE(KRegSaveString("Ironspire II Retail", "InstallPath", 4, "/a"));
  EXPECT_EQ(LoadString("IRONSPIRE ii retail", "installpath", 4), "/a");
  // A second spelling of the same key; its value must join the file named after the first
  // spelling.
  ASSERT_TRUE(KRegSaveString("IRONSPIRE II RETAIL", "Other", 4, "/b"));
  ASSERT_TRUE(KRegFlush());
  Restart();
  EXPECT_EQ(LoadString("ironspire ii retail", "INSTALLPATH", 4), "/a");  // found on disk too
  EXPECT_EQ(LoadString("Ironspire II Retail", "Other", 4), "/b");
  EXPECT_TRUE(Exists(File("Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs")));
  EXPECT_FALSE(Exists(File("Shared/Quillmar/com.quillmar.IRONSPIRE II RETAIL.prefs")));
}

TEST_F(Registry, SavingOneValueKeepsTheOthersOfItsFile) {
  ASSERT_TRUE(KRegSaveValue(kGame, "A", 4, 1));
  ASSERT_TRUE(KRegSaveValue(kGame, "B", 4, 2));
  ASSERT_TRUE(KRegFlush());
  Restart();
  // The file has not been read since the restart. Saving must read it first, as FindOrCreateValue
  // does through LookupValue; otherwise the cache would hold only "A" and the flush would write a
  // file without "B".
  ASSERT_TRUE(KRegSaveValue(kGame, "A", 4, 10));
  ASSERT_TRUE(KRegFlush());
  Restart();
  int32_t a = 0, b = 0;
  EXPECT_TRUE(KRegLoadValue(kGame, "A", 4, &a));
  EXPECT_TRUE(KRegLoadValue(kGame, "B", 4, &b));
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 2);
}

TEST_F(Registry, DeletingReachesOnlyWhatWasRead) {
  ASSERT_TRUE(KRegSaveValue(kGame, "Kept", 4, 1));
  ASSERT_TRUE(KRegSaveValue("Ironspire II Retail\\Sub", "Gone", 4, 2));
  ASSERT_TRUE(KRegSaveValue("Ironspire II Retail\\Sub\\Deeper", "Gone", 4, 3));
  // "Subway" begins with "Sub" but is not below it, so it shows whether the deletion by prefix
  // stops at a whole key component.
  ASSERT_TRUE(KRegSaveValue("Ironspire II Retail\\Subway", "Stays", 4, 4));
  ASSERT_TRUE(KRegFlush());
  Restart();

  // A value whose file was never read stays on disk.
  ASSERT_TRUE(KRegDeleteValue(kGame, "Kept", 4));
  ASSERT_TRUE(KRegFlush());
  int32_t value = 0;
  // Besides proving that the value is still there, this load brings all four values of the file
  // into the cache. The key deletion below depends on that, since it reaches cached values only.
  EXPECT_TRUE(KRegLoadValue(kGame, "Kept", 4, &value));  // reads the file

  EXPECT_FALSE(KRegDeleteKey("", 4));
  ASSERT_TRUE(KRegDeleteKey("ironspire ii retail\\sub", 4));  // the key and the keys below it
  EXPECT_FALSE(KRegLoadValue("Ironspire II Retail\\Sub", "Gone", 4, &value));
  EXPECT_FALSE(KRegLoadValue("Ironspire II Retail\\Sub\\Deeper", "Gone", 4, &value));
  EXPECT_TRUE(KRegLoadValue("Ironspire II Retail\\Subway", "Stays", 4, &value));
  // Writes the deletion to disk; the loads after the restart then show that the sub-key is gone
  // from the file and not just from the cache.
  ASSERT_TRUE(KRegFlush());
  Restart();
  EXPECT_TRUE(KRegLoadValue(kGame, "Kept", 4, &value));
  EXPECT_FALSE(KRegLoadValue("Ironspire II Retail\\Sub", "Gone", 4, &value));
}

// The first key component becomes part of a file name, so a "/" is refused there, while in later
// components it is only text within the display key.
TEST_F(Registry, NamesThatWouldMisleadAreRefused) {
  EXPECT_FALSE(KRegSaveValue("../../escape", "x", 4, 1));  // a file elsewhere
  EXPECT_FALSE(KRegSaveValue("a/b\\c", "x", 0, 1));
  EXPECT_TRUE(KRegSaveValue("a\\b/c", "x", 0, 1));  // "/" below the first component is a name
  // This name alone has 1024 characters before root and key are added. Cutting it would let two
  // long names with the same beginning become one value, so the save fails instead.
  const std::string longName(1024, 'n');
  EXPECT_FALSE(KRegSaveValue(kGame, longName.c_str(), 4, 1));  // no cut display key
  ASSERT_TRUE(KRegFlush());
  EXPECT_TRUE(Exists(File("com.quillmar.a.prefs")));
  EXPECT_FALSE(Exists("escape.prefs"));
}

TEST_F(Registry, ADamagedFileGivesNoValueAndIsKeptWhenReplaced) {
  ASSERT_EQ(system(("mkdir -p '" + Path("config/Shared/Quillmar") + "'").c_str()), 0);
  const std::string file = File("Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs");
  // Breaks off inside a key on its second line, which is where the report below places the error.
  const std::string damaged = "<?xml version=\"1.0\"?>\n<plist><dict><key>Local Machine\\";
  WriteText(file, damaged);
  int32_t value = 0;
  EXPECT_FALSE(KRegLoadValue(kGame, "A", 4, &value));
  EXPECT_EQ(g_problems, "Preference file " + Path(file) + ": line 2: no element found\n");
  // Asks for another name in the same file. The failed reading still counts as done, so the file
  // is not opened again and no second report appears.
  EXPECT_FALSE(KRegLoadValue(kGame, "B", 4, &value));
  EXPECT_EQ(g_problems.find('\n'), g_problems.size() - 1) << "one report: the file is read once";

  // A flush that must write the file keeps the damaged one beside it.
  ASSERT_TRUE(KRegSaveValue(kGame, "A", 4, 5));
  ASSERT_TRUE(KRegFlush());
  // The damaged text must be kept byte for byte, so that its contents can still be recovered by
  // hand after the new file has taken its place.
  EXPECT_EQ(ReadText(file + ".damaged"), damaged);
  Restart();
  EXPECT_TRUE(KRegLoadValue(kGame, "A", 4, &value));
  EXPECT_EQ(value, 5);
}

// Makes the folder read-only under another user and then tries to replace the file in it. The
// checks need root twice: to hand the files over, and because permission bits do not stop root
// itself from writing.
TEST_F(Registry, AFailedFlushLeavesTheFileAsItWas) {
  if (!Quillmar::Testing::CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  ASSERT_TRUE(KRegSaveValue(kGame, "A", 0, 1));
  ASSERT_TRUE(KRegFlush());
  const std::string file = File("com.quillmar.Ironspire II Retail.prefs");
  const std::string before = ReadText(file);
  // Lets the other user pass through the test folder to reach the config folder inside it.
  ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  ASSERT_EQ(system(("chown -R 65534:65534 '" + Path("config") + "'").c_str()), 0);
  ASSERT_EQ(chmod(Path("config").c_str(), 0555), 0);  // the file stays writable, its folder not
  // The number tells which step went wrong: 1 the old value could not be loaded, 2 the save was
  // refused, 3 the flush claimed success. The expected 0 means that the flush reported its
  // failure.
  const int result = Quillmar::Testing::RunAsNobody([] {
    // Starts from an empty cache, so the load must read the file as the other user.
    KRegResetForTesting();
    int32_t value = 0;
    if (!KRegLoadValue(kGame, "A", 0, &value) || value != 1) return 1;
    if (!KRegSaveValue(kGame, "A", 0, 2)) return 2;
    return KRegFlush() ? 3 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadText(file), before);  // never emptied: the new text goes beside, then over
  ASSERT_EQ(chmod(Path("config").c_str(), 0755), 0);
}

TEST_F(Registry, AliasesNameExistingPaths) {
  const std::string target = Path("Games/Ironspire");
  ASSERT_EQ(system(("mkdir -p '" + target + "'").c_str()), 0);
  ASSERT_TRUE(KRegSaveAlias(kGame, "Folder", 4, target.c_str()));
  // The path was never created, so saving an alias to it is refused, unlike a string, which is
  // stored without such a check.
  EXPECT_FALSE(KRegSaveAlias(kGame, "Missing", 4, Path("nothing").c_str()));
  ASSERT_TRUE(KRegFlush());
  Restart();
  char path[1024];
  EXPECT_TRUE(KRegLoadAlias(kGame, "Folder", 4, path, sizeof path));
  EXPECT_EQ(std::string(path), target);
  char small[8];
  // A short buffer does not make the load fail: 8 bytes take the first 7 characters and the
  // terminator.
  EXPECT_TRUE(KRegLoadAlias(kGame, "Folder", 4, small, sizeof small));
  EXPECT_EQ(std::string(small), target.substr(0, 7));
  // The alias is still stored after this; the load fails because it checks the path again each
  // time instead of trusting the check made when saving.
  ASSERT_EQ(system(("rm -rf '" + target + "'").c_str()), 0);
  EXPECT_FALSE(KRegLoadAlias(kGame, "Folder", 4, path, sizeof path));  // no longer resolves
  ASSERT_TRUE(KRegSaveString(kGame, "Text", 4, target.c_str()));
  EXPECT_FALSE(KRegLoadAlias(kGame, "Text", 4, path, sizeof path));  // strings are no aliases
}

// Four threads use different names under one key, so they compete for the same cache and file but
// not for a value. That makes the final number of each name predictable.
TEST_F(Registry, ThreadsShareTheCache) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string name = "Value" + std::to_string(t);
      for (int i = 0; i < 50; ++i) {
        KRegSaveValue(kGame, name.c_str(), 4, i);
        int32_t read = -1;
        // The result is not checked; the call mixes reads in among the other threads' writes.
        KRegLoadValue(kGame, name.c_str(), 4, &read);
      }
    });
  }
  // Every thread must have finished before the flush, so that the last number of each, 49 from the
  // loop over 0 to 49, is in the cache when the file is written.
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(KRegFlush());
  Restart();
  int32_t value = 0;
  EXPECT_TRUE(KRegLoadValue(kGame, "Value3", 4, &value));
  EXPECT_EQ(value, 49);
}

}  // namespace
