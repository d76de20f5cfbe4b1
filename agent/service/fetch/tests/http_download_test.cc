#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/service/fetch/testing/TextServer.h"
#include "agent/service/fetch/HttpDownload.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "core/System/URL/ServerURL.h"
#include "platform/Testing/TempFolder.h"

namespace Vedev {
namespace {

using Md5 = Quillmar::Util::MD5Digest;

Md5 Of(const std::string& text) {
  return Quillmar::Util::MD5OfText(text);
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
    return SyncToString(text, md5.data(), target.List(), target.Path().c_str(), cancel, settings);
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

TEST_F(SyncToStringTest, ATextPastItsCapEndsAtOnceWithoutAnotherTry) {
  m_server.Serve("/files/big.txt", std::string(5000, 'x'));
  Quillmar::URL::ServerURL target(m_server.URL("/files/big.txt").c_str());
  HttpDownloadSettings settings;
  settings.timeoutMs = 2000;
  settings.textLimit = 4999;
  std::string text;
  std::string failure;
  EXPECT_FALSE(SyncToString(&text, Md5().data(), target.List(), target.Path().c_str(), nullptr,
                            settings, &failure));
  EXPECT_EQ(m_server.Requests("/files/big.txt"), 1) << "the same server sends it again";
  EXPECT_EQ(failure, "The answer of big.txt is larger than 4999 bytes");
  EXPECT_TRUE(text.empty());
  // At the cap itself the text is whole.
  settings.textLimit = 5000;
  EXPECT_TRUE(SyncToString(&text, Md5().data(), target.List(), target.Path().c_str(), nullptr,
                           settings));
  EXPECT_EQ(text.size(), 5000u);
}

TEST_F(SyncToStringTest, ADownloadTheCallerCancelledIsNoText) {
  std::atomic<bool> cancel{true};
  std::string text;
  EXPECT_FALSE(Sync(&text, Md5(), 1, &cancel));
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file helpers, posts, MD5s in URLs and the speed samples, against a cpp-httplib server.
class HttpHelpersTest : public ::testing::Test {
 protected:
  HttpHelpersTest() {
    m_settings.timeoutMs = 2000;
    SetTransferSampleSink([this](int64_t sample) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_samples.push_back(sample);
    });
  }
  ~HttpHelpersTest() override { SetTransferSampleSink({}); }
  std::vector<int64_t> Samples() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
  }
  // Lower-case digits: a name's MD5 is read in either case.
  static std::string Hex(const Md5& md5) {
    return Quillmar::String::BytesToHexText(md5.data(), md5.size());
  }

  Testing::TextServer m_server;
  std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }

  Quillmar::Testing::TempFolder m_folder{"http-download"};
  HttpDownloadSettings m_settings;
  std::mutex m_mutex;
  std::vector<int64_t> m_samples;  // guarded by m_mutex
};

TEST_F(HttpHelpersTest, DownloadToFileWritesTheBodyIntoNewFolders) {
  const std::string body(30000, 'x');
  m_server.Serve("/files/big.bin", body);
  const std::string file = Path("a/b/big.bin");
  uint64_t size = 0;
  EXPECT_TRUE(DownloadToFile(m_server.URL("/files/big.bin").c_str(), file, &size, nullptr,
                             m_settings));
  EXPECT_EQ(size, body.size());
  EXPECT_EQ(ReadWhole(file), body);
  // A folder in the way: the file cannot be opened, and nothing is asked of the server.
  WriteWhole(Path("plain"), "a file");
  EXPECT_FALSE(DownloadToFile(m_server.URL("/files/big.bin").c_str(), Path("plain/x"),
                              nullptr, nullptr, m_settings));
  EXPECT_EQ(m_server.Requests("/files/big.bin"), 1);
  // A download that fails or is cancelled leaves the file that was there.
  EXPECT_FALSE(DownloadToFile(m_server.URL("/files/missing.bin").c_str(), file, nullptr, nullptr,
                              m_settings));
  EXPECT_EQ(ReadWhole(file), body);
  m_server.Serve("/files/other.bin", std::string(20000, 'y'));
  const std::atomic<bool> cancelled{true};
  EXPECT_FALSE(DownloadToFile(m_server.URL("/files/other.bin").c_str(), file, nullptr, &cancelled,
                              m_settings));
  EXPECT_EQ(ReadWhole(file), body);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("a/b")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(HttpHelpersTest, SyncToFileChecksTheMd5AndTriesAgainWithinTheRetries) {
  m_server.Serve("/files/f.bin", "the file");
  Quillmar::URL::ServerURL target(m_server.URL("/files/f.bin").c_str());
  const std::string file = Path("f.bin");
  m_settings.retries = 1;
  EXPECT_FALSE(SyncToFile(file, Of("another file").data(), target.List(), target.Path().c_str(),
                          nullptr, m_settings));
  EXPECT_EQ(m_server.Requests("/files/f.bin"), 1);
  // The file the failed try left in place has the right MD5: no request.
  m_settings.retries = 3;
  EXPECT_TRUE(SyncToFile(file, Of("the file").data(), target.List(), target.Path().c_str(), nullptr,
                         m_settings));
  EXPECT_EQ(m_server.Requests("/files/f.bin"), 1);
  std::filesystem::remove(file);
  EXPECT_TRUE(SyncToFile(file, Of("the file").data(), target.List(), target.Path().c_str(), nullptr,
                         m_settings));
  EXPECT_EQ(ReadWhole(file), "the file");
  EXPECT_EQ(m_server.Requests("/files/f.bin"), 2);
  WriteWhole(Path("plain"), "a file");
  EXPECT_THROW(SyncToFile(Path("plain/x"), Md5().data(), target.List(), target.Path().c_str(),
                          nullptr, m_settings),
               DownloadException);
}

TEST_F(HttpHelpersTest, AnMd5InTheUrlValidatesTheText) {
  const std::string good = "/files/" + Hex(Of("the text")) + ".txt";
  const std::string bad = "/files/" + Hex(Of("other text")) + ".txt";
  m_server.Serve(good, "the text");
  m_server.Serve(bad, "the text");
  m_server.Serve("/files/plain.txt", "the text");
  m_settings.retries = 2;
  std::string text;
  EXPECT_TRUE(DownloadToString(m_server.URL(good).c_str(), &text, nullptr, m_settings));
  EXPECT_EQ(text, "the text");
  text.clear();
  EXPECT_FALSE(DownloadToString(m_server.URL(bad).c_str(), &text, nullptr, m_settings));
  EXPECT_EQ(m_server.Requests(bad), 2);
  text.clear();
  EXPECT_TRUE(DownloadToString(m_server.URL("/files/plain.txt").c_str(), &text, nullptr,
                               m_settings));
  EXPECT_EQ(m_server.Requests("/files/plain.txt"), 1);
}

TEST_F(HttpHelpersTest, PostToKeepsTheAnswer) {
  m_server.Serve("/report", "");
  std::string response;
  EXPECT_TRUE(PostTo(m_server.URL("/report").c_str(), "a=1", "text/html", &response, nullptr,
                     m_settings));
  // The URL client ends a text body with a line break.
  EXPECT_EQ(response, "posted: a=1\r\n");
  response.clear();
  EXPECT_FALSE(PostTo(m_server.URL("/nowhere").c_str(), "a=1", "text/html", &response, nullptr,
                      m_settings));
  // An answer past the cap is no answer.
  HttpDownloadSettings small = m_settings;
  small.textLimit = 5;
  response.clear();
  EXPECT_FALSE(PostTo(m_server.URL("/report").c_str(), "a=1", "text/html", &response, nullptr,
                      small));
}

TEST_F(HttpHelpersTest, OnlyDownloadsOfMoreThan10000BytesGiveASpeedSample) {
  m_server.Serve("/small", std::string(10000, 's'));
  m_server.Serve("/large", std::string(10001, 'l'));
  std::string text;
  ASSERT_TRUE(DownloadTo(&text, nullptr, m_server.URL("/small").c_str(), nullptr, m_settings));
  EXPECT_TRUE(Samples().empty());
  ASSERT_TRUE(DownloadTo(&text, nullptr, m_server.URL("/large").c_str(), nullptr, m_settings));
  ASSERT_EQ(Samples().size(), 1u);
  EXPECT_GT(Samples()[0], 0);
}

}  // namespace
}  // namespace Vedev
