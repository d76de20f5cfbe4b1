// The port file: how its number is read, and that a reader never finds it empty or cut while
// it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "agent/service/http/PortFile.h"
#include "core/System/File/testing/FileTestSupport.h"

namespace Vedev {
namespace {

// Writes and reads the port file Vedev.dat in a folder of the test's own. Reading is checked
// against texts put there directly, writing against the raw text it leaves. The last test runs
// both at once, a reader thread against a rewriting loop, and counts each value that neither write
// could have produced.
class PortFileTest : public Quillmar::File::Testing::FileTest {
 protected:
  std::string Base() const { return m_dir + "/"; }
};

TEST_F(PortFileTest, TheNumberAtTheStartIsThePortAndNoFileKeepsTheOneGiven) {
  EXPECT_EQ(ReadPortFile(Base(), 77), 77) << "missing";
  const struct {
    const char* text;
    int32_t port;
  } cases[] = {
      {"", 77},  // empty: as missing
      {"1125", 1125},     {"1125\n", 1125}, {"  +1125x", 1125}, {"\t6881 7000", 6881},
      {"abc", 0},  // no digits: no port
      {"99999999999", 0}, {"-5", -5},
  };
  // 77 is the fallback, so a result of 77 means the text was treated as no file. A number too
  // large gives 0, while -5 comes through unchanged.
  for (const auto& c : cases) {
    WriteText("Vedev.dat", c.text);
    EXPECT_EQ(ReadPortFile(Base(), 77), c.port) << '"' << c.text << '"';
  }
}

TEST_F(PortFileTest, WritingGivesTheDigitsOnlyAndFailsQuietlyWithoutAFolder) {
  ASSERT_TRUE(WritePortFile(Base(), 1120));
  EXPECT_EQ(ReadText("Vedev.dat"), "1120");
  ASSERT_TRUE(WritePortFile(Base(), 6881));
  EXPECT_EQ(ReadText("Vedev.dat"), "6881");
  // The missing folder is not created along the way.
  EXPECT_FALSE(WritePortFile(m_dir + "/missing/", 1120));
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(PortFileTest, AReaderNeverFindsItEmptyOrCutWhileItIsRewritten) {
  ASSERT_TRUE(WritePortFile(Base(), 1120));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      const int32_t port = ReadPortFile(Base(), -1);
      // The fallback of -1 makes a missing or empty file count as wrong, as does a cut number such
      // as 655.
      if (port != 1120 && port != 65535) wrong.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(WritePortFile(Base(), i % 2 == 0 ? 65535 : 1120));
  while (reads.load() < 100) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
}

}  // namespace
}  // namespace Vedev
