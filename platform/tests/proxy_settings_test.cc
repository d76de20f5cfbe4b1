/*
 * Checks how proxy entries are made from three sources: the environment's variables, the URLs
 * libproxy answers with, and the system's own lookup. The first two tests call the conversions
 * directly and leave the process environment alone. The last one sets real variables and asks
 * GetProxySettings, so it has to clear them around its cases.
 */
#include "platform/ProxySettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

namespace Quillmar::Platform {
namespace {

using Type = ProxyEntry::Type;

TEST(ProxySettingsTest, TheEnvironmentsVariablesNameTheProxyOfAUrl) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* url;
    Type type;
    const char* host;
    int32_t port;
  };
  // A proxy given without a port gets one from its scheme: 80 for plain text or http, 1080 for
  // socks5. Entries of no_proxy are separated by commas, with blanks around them ignored, and are
  // compared with the host without its port, so "seed" covers seed:8080. A suffix has to start at
  // a dot: ".example.com" covers cdn.example.com, while "ample.com" does not cover example.com.
  const Case cases[] = {
      {"http_proxy for http", {{"http_proxy", "http://proxy.lan:3128/"}}, "http://seed/a",
       Type::kHttp, "proxy.lan", 3128},
      {"no scheme and no port", {{"http_proxy", "proxy.lan"}}, "http://seed/a", Type::kHttp,
       "proxy.lan", 80},
      {"credentials are not part of the host", {{"http_proxy", "http://user:pw@proxy.lan:8080"}},
       "http://seed/a", Type::kHttp, "proxy.lan", 8080},
      {"https_proxy for https", {{"http_proxy", "h:1"}, {"https_proxy", "https://s.lan:443"}},
       "https://seed/a", Type::kHttps, "s.lan", 443},
      {"lower case before upper case", {{"http_proxy", "low:1"}, {"HTTP_PROXY", "up:2"}},
       "http://seed/a", Type::kHttp, "low", 1},
      {"upper case alone", {{"HTTP_PROXY", "up:2"}}, "http://seed/a", Type::kHttp, "up", 2},
      {"all_proxy when the scheme's is unset", {{"all_proxy", "socks5://s.lan"}}, "http://seed/a",
       Type::kSocks, "s.lan", 1080},
      {"no_proxy by domain suffix", {{"http_proxy", "p:1"}, {"no_proxy", "other, .example.com"}},
       "http://cdn.example.com/a", Type::kNone, "", 0},
      {"no_proxy by the host itself", {{"http_proxy", "p:1"}, {"NO_PROXY", "seed"}},
       "http://seed:8080/a", Type::kNone, "", 0},
      {"a suffix is not part of a name", {{"http_proxy", "p:1"}, {"no_proxy", "ample.com"}},
       "http://example.com/a", Type::kHttp, "p", 1},
      {"no_proxy star", {{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "http://seed/a", Type::kNone,
       "", 0},
      {"nothing set", {}, "http://seed/a", Type::kNone, "", 0},
      {"an IPv6 proxy", {{"http_proxy", "http://[::1]:3128"}}, "http://seed/a", Type::kHttp, "::1",
       3128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup reads the case's own map in place of getenv, so variables set on the machine
    // cannot change a result. An absent name gives nullopt, which is what lets the search go on to
    // the upper case name or to all_proxy.
    const std::vector<ProxyEntry> entries =
        ProxiesFromEnvironment(c.url, [&](const char* name) -> std::optional<std::string> {
          const auto found = c.variables.find(name);
          if (found == c.variables.end()) return std::nullopt;
          return found->second;
        });
    // Going direct is an answer too: it is one entry of type kNone, not an empty list.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, c.type);
    EXPECT_EQ(entries[0].host, c.host);
    EXPECT_EQ(entries[0].port, c.port);
  }
}

TEST(ProxySettingsTest, LibproxysAnswersBecomeEntries) {
  const struct {
    const char* answer;
    Type type;
    const char* host;
    int32_t port;
    // Filled only for a "pac+" answer, which gives the script's URL without that prefix and leaves
    // host and port empty.
    const char* script;
  } cases[] = {
      {"direct://", Type::kNone, "", 0, ""},
      {"http://proxy.lan:3128", Type::kHttp, "proxy.lan", 3128, ""},
      {"HTTPS://s.lan", Type::kHttps, "s.lan", 80, ""},
      {"socks5://s.lan:9050", Type::kSocks, "s.lan", 9050, ""},
      {"pac+http://127.0.0.1:8/proxy.pac", Type::kAutoConfiguration, "", 0,
       "http://127.0.0.1:8/proxy.pac"},
      {"wpad://", Type::kOther, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const ProxyEntry entry = ProxyEntryOfUrl(c.answer);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.host, c.host);
    EXPECT_EQ(entry.port, c.port);
    EXPECT_EQ(entry.scriptUrl, c.script);
  }
}

// The system's answer, asked of libproxy first, still honours the proxy variables of a machine
// without desktop settings.
TEST(ProxySettingsTest, TheSystemAnswerFollowsTheProxyVariables) {
  struct Variable {
    const char* name;
    const char* value;
  };
  const struct {
    const char* name;
    std::vector<Variable> variables;
    Type type;
    int32_t port;
  } cases[] = {
      {"a proxy", {{"http_proxy", "http://127.0.0.1:3128"}}, Type::kHttp, 3128},
      {"the seed's host is excluded",
       {{"http_proxy", "http://127.0.0.1:3128"}, {"no_proxy", "127.0.0.1"}},
       Type::kNone,
       0},
      {"none", {}, Type::kNone, 0},
  };
  // Both spellings are listed because the upper case one is read when the lower case one is unset.
  const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                         "NO_PROXY"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from none of these variables; otherwise the http_proxy of the earlier cases
    // would still be set in the last one.
    for (const char* name : names) unsetenv(name);
    for (const Variable& variable : c.variables) setenv(variable.name, variable.value, 1);
    const std::vector<ProxyEntry> entries =
        GetProxySettings().ProxiesForUrl("http://127.0.0.1:8080/data.bin");
    // The system may offer several entries in order of preference, so the list only has to hold
    // something and the first entry is the one compared.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].type, c.type);
    EXPECT_EQ(entries[0].port, c.port);
  }
  for (const char* name : names) unsetenv(name);
}

}  // namespace
}  // namespace Quillmar::Platform
