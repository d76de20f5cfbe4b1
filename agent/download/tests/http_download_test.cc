#include "agent/download/HttpDownload.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/download/tests/TextServer.h"
#include "core/System/Hash/MD5.h"
#include "core/System/URL/ServerURL.h"

namespace Vedev {
namespace {

struct Md5 {
  uint8_t bytes[16] = {};
};

Md5 Of(const std::string& text) {
  Md5 md5;
  Quillmar::Util::MD5(md5.bytes, text.data(), text.size());
  return md5;
}

class SyncToStringTest : public ::testing::Test {
 protected:
  SyncToStringTest() { m_server.Serve("/files/a.txt", "the text"); }

  bool Sync(std::string* text, const Md5& md5, int32_t retries,
            const std::atomic<bool>* cancel = nullptr, const std::string& path = "/files/a.txt") {
    Quillmar::URL::ServerURL target(m_server.URL(path).c_str());
    HttpDownloadSettings settings;
    settings.retries = retries;
    settings.timeoutMs = 2000;
    return SyncToString(text, md5.bytes, target.List(), target.Path().c_str(), cancel, settings);
  }

  Testing::TextServer m_server;
};

TEST_F(SyncToStringTest, DownloadsWithAndWithoutACheck) {
  std::string text = "old";
  EXPECT_TRUE(Sync(&text, Md5(), 10));
  EXPECT_EQ(text, "the text");
  EXPECT_TRUE(Sync(&text, Of("the text"), 10));
  EXPECT_EQ(m_server.Requests("/files/a.txt"), 1);  // the text already had the MD5
  text.clear();
  EXPECT_TRUE(Sync(&text, Of("the text"), 10));
  EXPECT_EQ(text, "the text");
  EXPECT_EQ(m_server.Requests("/files/a.txt"), 2);
}

TEST_F(SyncToStringTest, FailuresAreTriedAsOftenAsTheRetrySettingSays) {
  struct Case {
    const char* name;
    std::string path;
    Md5 md5;
    int32_t retries;
    int requests;
  };
  const Case cases[] = {
      {"wrong MD5", "/files/a.txt", Of("another text"), 3, 3},
      {"not found", "/files/missing.txt", Md5(), 2, 2},
      {"no tries at all", "/files/a.txt", Md5(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = m_server.Requests(c.path);
    std::string text;
    EXPECT_FALSE(Sync(&text, c.md5, c.retries, nullptr, c.path));
    EXPECT_EQ(m_server.Requests(c.path) - before, c.requests);
  }
}

TEST_F(SyncToStringTest, ADownloadTheCallerCancelledIsNoText) {
  std::atomic<bool> cancel{true};
  std::string text;
  EXPECT_FALSE(Sync(&text, Md5(), 1, &cancel));
}

}  // namespace
}  // namespace Vedev
