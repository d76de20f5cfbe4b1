// The text and file fetchers against a cpp-httplib server: bodies, statuses, the external
// event, time-outs, and the file written, failed and discarded.
#include "shared/Prepatch/Fetchers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/URL/DownloadCallback.h"
#include "shared/Testing/RecordingServer.h"
#include "platform/Testing/TempFolder.h"

namespace Sleet {
namespace {

using namespace Quillmar::URL;
using Shared::Testing::RecordingServer;
using Shared::Testing::Route;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An event of the caller's, to follow a request from outside.
class ExternalEvent {
 public:
  ExternalEvent() { Quillmar::Lock::EventCreate(&m_event); }
  ~ExternalEvent() { Quillmar::Lock::EventDestroy(&m_event); }
  Quillmar::Lock::Event* Get() { return &m_event; }
  bool Signalled() { return Quillmar::Lock::EventWaitTimeout(0, &m_event) != nullptr; }

 private:
  Quillmar::Lock::Event m_event;
};

class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.Set("/text", Route::Body("line one\nline two"));
    m_server.Set("/empty", Route::Status(204));
    m_server.Set("/silent", Route::Silent());
    m_server.Set("/file", Route::Body(std::string(100000, 'f')));
  }
  Quillmar::Testing::TempFolder m_folder{"quillmar-fetch"};
  const std::string m_dir = m_folder.Path();
  RecordingServer m_server;
};

TEST_F(FetcherTest, TextFetchesEndWithTheirResultAndSignalTheCaller) {
  struct Case {
    const char* name;
    std::string url;
    bool ok;
    int32_t status;
    int32_t result;
    std::string text;
  } cases[] = {
      {"body", m_server.URL("/text"), true, 200, kResultSuccess, "line one\nline two"},
      {"no content", m_server.URL("/empty"), true, 204, kResultSuccess, ""},
      {"not found", m_server.URL("/none"), false, 404, kResultNotFound, ""},
      {"no request can be made", "", false, 0, kResultFailure, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExternalEvent external;
    TextFetcher fetcher(c.url, external.Get(), 60000);
    EXPECT_EQ(fetcher.Fetch(), c.ok);
    EXPECT_EQ(fetcher.Status(), c.status);
    EXPECT_EQ(fetcher.Result(), c.result);
    EXPECT_EQ(fetcher.Text(), c.text);
    EXPECT_TRUE(external.Signalled());
  }

  // Into the caller's string; a 204 empties it even though it held text before.
  std::string target = "left over";
  TextFetcher fetcher(m_server.URL("/empty"), nullptr, 0);
  fetcher.SetTarget(&target);
  EXPECT_TRUE(fetcher.Fetch());
  EXPECT_EQ(target, "");
  TextFetcher second(m_server.URL("/text"), nullptr, 0);
  second.SetTarget(&target);
  EXPECT_TRUE(second.Fetch());
  EXPECT_EQ(target, "line one\nline two");
  EXPECT_EQ(second.Text(), target);

  // A body past the cap ends the fetch as failed.
  TextFetcher capped(m_server.URL("/text"), nullptr, 0);
  capped.SetLimit(8);
  EXPECT_FALSE(capped.Fetch());
  EXPECT_TRUE(capped.TooLarge());
  EXPECT_LE(capped.Text().size(), 8u);
}

TEST_F(FetcherTest, EveryFetchHasATimeout) {
  struct Case {
    uint32_t given, used;
  } cases[] = {{0, kDefaultFetchTimeoutMs}, {1, 1}, {60000, 60000},
               {kMaxFetchTimeoutMs, kMaxFetchTimeoutMs}, {0xFFFFFFFF, kMaxFetchTimeoutMs}};
  for (const Case& c : cases) {
    TextFetcher text("http://127.0.0.1:9/", nullptr, c.given);
    EXPECT_EQ(text.GetTimeout(), c.used) << c.given;
    FileFetcher file("http://127.0.0.1:9/", m_dir + "/x", nullptr, 1000);
    file.SetTimeout(c.given);
    EXPECT_EQ(file.GetTimeout(), c.used) << c.given;
  }

  // A server that takes the request and never answers: each fetch ends at its time-out.
  ExternalEvent external;
  const auto start = std::chrono::steady_clock::now();
  TextFetcher text(m_server.URL("/silent"), external.Get(), 200);
  EXPECT_FALSE(text.Fetch());
  EXPECT_NE(text.Result(), kResultSuccess);
  EXPECT_TRUE(external.Signalled());
  FileFetcher file(m_server.URL("/silent"), m_dir + "/silent.bin", nullptr, 200);
  EXPECT_FALSE(file.Fetch());
  EXPECT_EQ(file.TargetPath(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(FetcherTest, FileFetchWritesTheBodyWithProgress) {
  const std::string target = m_dir + "/new/file.bin";
  FileFetcher fetcher(m_server.URL("/file"), target, nullptr, 60000);
  fetcher.SetCreateFolder(true);
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  fetcher.SetProgress([&](uint64_t written, uint64_t expected) {
    progress.emplace_back(written, expected);
  });
  ASSERT_TRUE(fetcher.Fetch());
  EXPECT_TRUE(fetcher.Ok());
  EXPECT_EQ(fetcher.Status(), 200);
  EXPECT_EQ(fetcher.TargetPath(), target);
  EXPECT_EQ(fetcher.ExpectedSize(), 100000u);
  EXPECT_EQ(fetcher.BytesWritten(), 100000u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(uint64_t{100000}, uint64_t{100000}));
  EXPECT_EQ(ReadText(target), std::string(100000, 'f'));

  // Discard deletes what was written.
  EXPECT_TRUE(fetcher.Discard());
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(fetcher.ExpectedSize(), 0u);
  EXPECT_EQ(fetcher.Status(), 0);
  EXPECT_FALSE(fetcher.Discard());

  // An empty body makes an empty file.
  m_server.Set("/nothing", Route::Body(""));
  FileFetcher empty(m_server.URL("/nothing"), m_dir + "/empty.bin", nullptr, 60000);
  EXPECT_TRUE(empty.Fetch());
  EXPECT_TRUE(empty.Ok());
  EXPECT_TRUE(Exists(m_dir + "/empty.bin"));
  EXPECT_EQ(ReadText(m_dir + "/empty.bin"), "");
}

TEST_F(FetcherTest, FailedFileFetchEmptiesTheTargetPath) {
  struct Case {
    const char* name;
    std::string path;
    std::string target;
    bool createFolder;
    int32_t result;
  } cases[] = {
      {"server error", "/none", m_dir + "/a.bin", false, kResultNotFound},
      {"missing folder", "/file", m_dir + "/no/such/b.bin", true, kResultRefused},
      {"folder not made", "/file", m_dir + "/nofolder/c.bin", false, kResultRefused},
      {"target is a folder", "/file", m_dir, false, kResultRefused},
      {"no target", "/file", "", false, kResultRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExternalEvent external;
    FileFetcher fetcher(m_server.URL(c.path), c.target, external.Get(), 60000);
    fetcher.SetCreateFolder(c.createFolder);
    EXPECT_FALSE(fetcher.Fetch());
    EXPECT_EQ(fetcher.Result(), c.result);
    EXPECT_EQ(fetcher.TargetPath(), "");
    EXPECT_EQ(fetcher.Ok(), c.result == kResultNotFound);
    EXPECT_TRUE(external.Signalled());
    if (c.target != m_dir) {
      EXPECT_FALSE(Exists(c.target));
    }
  }
  // Only one missing level is made.
  EXPECT_FALSE(Exists(m_dir + "/no"));
}

}  // namespace
}  // namespace Sleet
