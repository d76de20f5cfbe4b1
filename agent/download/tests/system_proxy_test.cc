/*
 * Checks how a proxy is chosen from the system's settings, using fake settings in place of the
 * real ones. The first test hands FindProxyHostPort a list of entries and compares the "host:port"
 * answer and the number of scripts run. The second goes by URL through SystemProxyForUrl, which
 * splits the answer into a record. In both, the fake must be filled and installed before the
 * lookup, and it has to live as long as the installation.
 */
#include "agent/download/internal/SystemProxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vedev {
namespace {

using Quillmar::Platform::FakeProxySettings;
using Quillmar::Platform::ProxyEntry;
using Quillmar::Platform::ScopedProxySettingsForTesting;
using Type = ProxyEntry::Type;

// The defaults leave host empty and port 0, which the cases use for entries that lack one of them.
ProxyEntry Proxy(Type type, std::string host = {}, int32_t port = 0) {
  ProxyEntry entry;
  entry.type = type;
  entry.host = std::move(host);
  entry.port = port;
  return entry;
}

ProxyEntry Script(std::string url) {
  ProxyEntry entry;
  entry.type = Type::kAutoConfiguration;
  entry.scriptUrl = std::move(url);
  return entry;
}

TEST(SystemProxyTest, TheFirstUsableEntryOfTheSystemsListDecides) {
  struct Case {
    const char* name;
    std::vector<ProxyEntry> entries;
    const char* answer;  // "" for no proxy
    int scriptRuns;
  };
  // scriptRuns counts attempts, so the script missing from the fake still counts as 1. It differs
  // from failed.pac, which is known but answers with an empty list: the missing one lets
  // next.lan:82 decide, the failed one ends the search without a proxy.
  const Case cases[] = {
      {"an HTTPS entry is taken like an HTTP one", {Proxy(Type::kHttps, "secure.lan", 3129)},
       "secure.lan:3129", 0},
      {"direct and SOCKS entries are passed over",
       {Proxy(Type::kNone), Proxy(Type::kSocks, "socks.lan", 1080), Proxy(Type::kHttp, "web.lan", 8080)},
       "web.lan:8080", 0},
      {"a script first decides, the entry after it is never looked at",
       {Script("http://wpad/ok.pac"), Proxy(Type::kHttp, "later.lan", 80)}, "script.lan:3128", 1},
      {"an HTTP entry first decides before a script", {Proxy(Type::kHttp, "first.lan", 81),
                                                       Script("http://wpad/ok.pac")},
       "first.lan:81", 0},
      {"a script that answers with a script is run again", {Script("http://wpad/nested.pac")},
       "script.lan:3128", 2},
      {"a script that cannot be started is skipped",
       {Script("http://wpad/missing.pac"), Proxy(Type::kHttp, "next.lan", 82)}, "next.lan:82", 1},
      {"a failed script gives no proxy",
       {Script("http://wpad/failed.pac"), Proxy(Type::kHttp, "next.lan", 82)}, "", 1},
      {"a script that answers direct gives no proxy", {Script("http://wpad/direct.pac")}, "", 1},
      {"an entry without a port gives port 0", {Proxy(Type::kHttp, "bare.lan")}, "bare.lan:0", 0},
      {"an entry without a host is passed over", {Proxy(Type::kHttp, "", 80)}, "", 0},
      {"nothing at all", {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so runs starts from zero.
    FakeProxySettings settings;
    settings.scripts["http://wpad/ok.pac"] = {Proxy(Type::kHttp, "script.lan", 3128)};
    // Run 1 yields another script entry, run 2 yields script.lan:3128, hence the expected count of
    // 2.
    settings.scripts["http://wpad/nested.pac"] = {Script("http://wpad/ok.pac")};
    settings.scripts["http://wpad/failed.pac"] = {};
    settings.scripts["http://wpad/direct.pac"] = {Proxy(Type::kNone)};
    ScopedProxySettingsForTesting installed(&settings);
    // The old text must be gone even when no proxy is found: out is then expected to be empty.
    std::string out = "left over";
    EXPECT_EQ(FindProxyHostPort("http://seed.example/dl/", c.entries, &out), *c.answer != '\0');
    EXPECT_EQ(out, c.answer);
    EXPECT_EQ(settings.runs, c.scriptRuns);
  }
}

TEST(SystemProxyTest, TheRecordSplitsHostAndPortAndIsNoneWithoutAProxy) {
  FakeProxySettings settings;
  settings.entries["http://seed.example/a"] = {Proxy(Type::kHttp, "proxy.lan", 3128)};
  settings.entries["http://seed.example/v6"] = {Proxy(Type::kHttp, "::1", 8080)};
  ScopedProxySettingsForTesting installed(&settings);

  const ProxyRecord proxied = SystemProxyForUrl("http://seed.example/a");
  EXPECT_EQ(proxied.type, ProxyRecord::Type::kHttp);
  EXPECT_EQ(proxied.hostname, "proxy.lan");
  EXPECT_EQ(proxied.port, 3128);
  // An IPv6 literal keeps its colons, in brackets as a URL wants it.
  const ProxyRecord v6 = SystemProxyForUrl("http://seed.example/v6");
  EXPECT_EQ(v6.hostname, "[::1]");
  EXPECT_EQ(v6.port, 8080);

  // The fake has no entry for this URL, which gives the same result as a direct connection.
  const ProxyRecord direct = SystemProxyForUrl("http://elsewhere.example/");
  EXPECT_EQ(direct.type, ProxyRecord::Type::kNone);
  EXPECT_EQ(direct.hostname, "");
  EXPECT_EQ(direct.port, 0);
  std::string unchanged = "kept";
  // Unlike FindProxyHostPort above, this call leaves the caller's string alone when there is no
  // proxy.
  EXPECT_FALSE(CopyProxyHostPortForUrl("http://elsewhere.example/", &unchanged));
  EXPECT_EQ(unchanged, "kept");
}

}  // namespace
}  // namespace Vedev
