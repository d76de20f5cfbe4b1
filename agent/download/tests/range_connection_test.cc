// Which seed URLs our own HTTP connection takes, and how it splits them: anything it cannot put
// on a request line as it is goes to libcurl, which refuses what is not a URL.
#include "agent/download/internal/RangeConnection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace Shared::BitTorrent {
namespace {

TEST(ParseHttpUrlTest, PlainHttpUrlsAreSplitAndEverythingElseRefused) {
  // A refused URL expects nothing.
  const std::pair<std::string, std::optional<HttpTarget>> cases[] = {
      {"http://cdn.example.test/dl/game/a.dat",
       HttpTarget{"cdn.example.test", 80, "cdn.example.test", "/dl/game/a.dat"}},
      {"HTTP://127.0.0.1:8080/a%20b?x=1",
       HttpTarget{"127.0.0.1", 8080, "127.0.0.1:8080", "/a%20b?x=1"}},
      {"http://host", HttpTarget{"host", 80, "host", "/"}},
      {"http://host:65535/a#part", HttpTarget{"host", 65535, "host:65535", "/a"}},
      // libcurl's, or nobody's.
      {"https://host/a", std::nullopt},
      {"http://[::1]:80/a", std::nullopt},
      {"http://user:secret@host/a", std::nullopt},
      {"http:///a", std::nullopt},
      {"http://host:0/a", std::nullopt},
      {"http://host:65536/a", std::nullopt},
      {"http://host:8o/a", std::nullopt},
      {"http://host:/a", std::nullopt},
      // What would end the request line or a header early never reaches the wire.
      {"http://host/a b", std::nullopt},
      {"http://host/a\r\nX-Injected: 1", std::nullopt},
      {"http://ho\tst/a", std::nullopt},
      {"http://host/\x7f", std::nullopt},
      {"http://h\xc3\xa9/a", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    HttpTarget target;
    target.host = "unchanged";
    ASSERT_EQ(ParseHttpUrl(url, &target), expected.has_value());
    const HttpTarget wanted = expected.value_or(HttpTarget{"unchanged", 80, "", ""});
    EXPECT_EQ(target.host + " " + std::to_string(target.port) + " " + target.hostField + " " +
                  target.path,
              wanted.host + " " + std::to_string(wanted.port) + " " + wanted.hostField + " " +
                  wanted.path);
  }
}

}  // namespace
}  // namespace Shared::BitTorrent
