// The proxies the system's network settings name for a URL.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// One proxy entry of the system's ordered answer for a URL.
struct ProxyEntry {
  enum class Type { kNone, kHttp, kHttps, kSocks, kAutoConfiguration, kOther };
  Type type = Type::kNone;
  // kHttp, kHttps, kSocks: the proxy's host and port (0 when the entry gives none).
  std::string host;
  int32_t port = 0;
  // kAutoConfiguration: the script's URL.
  std::string scriptUrl;
};

// ProxySettings answers which proxies apply to a URL, in the order the system would try them,
// and runs proxy auto-configuration scripts. It keeps nothing between calls; the system
// implementation is process-wide and any thread may call it.
//
// On Linux: libproxy's answer, which follows the desktop's proxy settings and runs their
// auto-configuration script itself (so RunAutoConfiguration answers nothing); when it names no
// proxy, or cannot be asked, the environment's proxy variables, lower case before upper case:
// "http_proxy" for http URLs, "https_proxy" for https URLs, "all_proxy" for either when those
// are unset, each "[scheme://][user@]host[:port][/]" (port 80 when missing, 1080 for a socks
// scheme), and "no_proxy" (a comma-separated list of host names, domain suffixes with or without
// a leading ".", or "*"), which gives a direct answer.
class ProxySettings {
 public:
  virtual ~ProxySettings() = default;

  // The entries for `url`; {kNone} when the connection is direct.
  virtual std::vector<ProxyEntry> ProxiesForUrl(const std::string& url) = 0;
  // Runs the auto-configuration script at `scriptUrl` for `url`, waiting at most `limit`.
  // Nothing when no run could be started; an empty list when the run failed or took too long.
  virtual std::optional<std::vector<ProxyEntry>> RunAutoConfiguration(
      const std::string& scriptUrl, const std::string& url, std::chrono::milliseconds limit) = 0;
};

ProxySettings& GetProxySettings();
// Puts `settings` in place of the system's (nullptr puts it back); answers the previous one. The
// caller keeps the fake alive while it is installed.
ProxySettings* SetProxySettingsForTesting(ProxySettings* settings);
using ScopedProxySettingsForTesting =
    ScopedServiceForTesting<ProxySettings, &SetProxySettingsForTesting>;

// One of libproxy's answers ("direct://", "http://host:port", "socks5://...", "pac+<script URL>")
// as an entry; a scheme it does not know gives kOther.
ProxyEntry ProxyEntryOfUrl(const std::string& proxy);

// The Linux answer for `url` under the variables `environment` gives (name to value).
std::vector<ProxyEntry> ProxiesFromEnvironment(
    const std::string& url, const std::function<std::optional<std::string>(const char*)>& variable);

// Answers from tables a test fills: entries per URL (the "" entry for any other URL) and the
// answers of scripts per script URL (a script without an answer cannot be started; one whose
// answer is empty fails). `runs` counts the script runs.
class FakeProxySettings final : public ProxySettings {
 public:
  std::vector<ProxyEntry> ProxiesForUrl(const std::string& url) override {
    auto found = entries.find(url);
    if (found == entries.end()) found = entries.find("");
    if (found == entries.end()) return {ProxyEntry{}};
    return found->second;
  }
  std::optional<std::vector<ProxyEntry>> RunAutoConfiguration(
      const std::string& scriptUrl, const std::string&, std::chrono::milliseconds) override {
    ++runs;
    const auto found = scripts.find(scriptUrl);
    if (found == scripts.end()) return std::nullopt;
    return found->second;
  }

  std::map<std::string, std::vector<ProxyEntry>> entries;
  std::map<std::string, std::vector<ProxyEntry>> scripts;
  int runs = 0;
};

}  // namespace Quillmar::Platform
