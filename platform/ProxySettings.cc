#include "platform/ProxySettings.h"

#include <strings.h>

#include <proxy.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace Quillmar::Platform {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The scheme (lower case) and host of a URL; empty parts when it has none.
void SplitUrl(const std::string& url, std::string* scheme, std::string* host) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return;
  *scheme = Lower(std::string_view(url).substr(0, colon));
  std::string_view rest = std::string_view(url).substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    *host = Lower(rest.substr(1, rest.find(']') - 1));
  } else {
    *host = Lower(rest.substr(0, rest.find(':')));
  }
}

bool Excluded(const std::string& host, const std::string& noProxy) {
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t end = noProxy.find(',', start);
    if (end == std::string::npos) end = noProxy.size();
    std::string item = Lower(noProxy.substr(start, end - start));
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    start = end + 1;
    if (item.empty()) continue;
    if (item == "*") return true;
    if (item.front() == '.') item.erase(0, 1);
    if (host == item) return true;
    if (host.size() > item.size() && host.compare(host.size() - item.size(), item.size(), item) == 0 &&
        host[host.size() - item.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// "[scheme://][user@]host[:port][/...]" as an entry; kNone when it names no host.
ProxyEntry EntryOf(std::string value) {
  ProxyEntry entry;
  std::string scheme = "http";
  const size_t colon = value.find("://");
  if (colon != std::string::npos) {
    scheme = Lower(value.substr(0, colon));
    value.erase(0, colon + 3);
  }
  value = value.substr(0, value.find('/'));
  const size_t at = value.rfind('@');
  if (at != std::string::npos) value.erase(0, at + 1);
  std::string host = value;
  std::string port;
  if (!value.empty() && value.front() == '[') {
    const size_t close = value.find(']');
    if (close == std::string::npos) return entry;
    host = value.substr(1, close - 1);
    if (close + 1 < value.size() && value[close + 1] == ':') port = value.substr(close + 2);
  } else if (const size_t sep = value.rfind(':'); sep != std::string::npos) {
    host = value.substr(0, sep);
    port = value.substr(sep + 1);
  }
  if (host.empty()) return entry;
  const bool socks = scheme.compare(0, 5, "socks") == 0;
  entry.type = socks ? ProxyEntry::Type::kSocks
               : scheme == "https" ? ProxyEntry::Type::kHttps
                                   : ProxyEntry::Type::kHttp;
  entry.host = host;
  entry.port = socks ? 1080 : 80;
  if (!port.empty()) {
    const long number = std::strtol(port.c_str(), nullptr, 10);
    entry.port = number > 0 && number < 65536 ? static_cast<int32_t>(number) : 0;
  }
  return entry;
}

// libproxy's factory: it reads the desktop's proxy settings (and the proxy variables), runs
// auto-configuration scripts itself and answers final proxy URLs. One for the process; it is
// safe to share between threads.
pxProxyFactory* Factory() {
  static pxProxyFactory* const factory = px_proxy_factory_new();
  return factory;
}

class SystemProxySettings final : public ProxySettings {
 public:
  std::vector<ProxyEntry> ProxiesForUrl(const std::string& url) override {
    std::vector<ProxyEntry> entries = ProxiesFromLibproxy(url);
    const bool any = std::any_of(entries.begin(), entries.end(), [](const ProxyEntry& entry) {
      return entry.type != ProxyEntry::Type::kNone;
    });
    if (any) return entries;
    // libproxy found nothing (or could not be asked): the environment's variables decide.
    return ProxiesFromEnvironment(url, [](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    });
  }
  // libproxy has run every script by the time it answers.
  std::optional<std::vector<ProxyEntry>> RunAutoConfiguration(
      const std::string&, const std::string&, std::chrono::milliseconds) override {
    return std::nullopt;
  }

 private:
  static std::vector<ProxyEntry> ProxiesFromLibproxy(const std::string& url) {
    std::vector<ProxyEntry> entries;
    pxProxyFactory* factory = Factory();
    if (factory == nullptr) return entries;
    char** answers = px_proxy_factory_get_proxies(factory, url.c_str());
    if (answers == nullptr) return entries;
    for (char** answer = answers; *answer != nullptr; ++answer) {
      entries.push_back(ProxyEntryOfUrl(*answer));
    }
    px_proxy_factory_free_proxies(answers);
    return entries;
  }
};

ServiceSlot<ProxySettings> g_slot;

}  // namespace

ProxyEntry ProxyEntryOfUrl(const std::string& proxy) {
  const std::string lower = Lower(proxy);
  if (lower.rfind("direct://", 0) == 0) return ProxyEntry{};
  if (lower.rfind("pac+", 0) == 0) {
    ProxyEntry entry;
    entry.type = ProxyEntry::Type::kAutoConfiguration;
    entry.scriptUrl = proxy.substr(4);
    return entry;
  }
  const size_t colon = lower.find("://");
  const std::string scheme = colon == std::string::npos ? std::string() : lower.substr(0, colon);
  if (scheme != "http" && scheme != "https" && scheme.compare(0, 5, "socks") != 0) {
    ProxyEntry entry;
    entry.type = ProxyEntry::Type::kOther;
    return entry;
  }
  return EntryOf(proxy);
}

std::vector<ProxyEntry> ProxiesFromEnvironment(
    const std::string& url,
    const std::function<std::optional<std::string>(const char*)>& variable) {
  const auto first = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
    for (const char* name : names) {
      std::optional<std::string> value = variable(name);
      if (value.has_value()) return value;
    }
    return std::nullopt;
  };
  std::string scheme;
  std::string host;
  SplitUrl(url, &scheme, &host);
  if (host.empty() || (scheme != "http" && scheme != "https")) return {ProxyEntry{}};
  if (const std::optional<std::string> noProxy = first({"no_proxy", "NO_PROXY"});
      noProxy.has_value() && Excluded(host, *noProxy)) {
    return {ProxyEntry{}};
  }
  std::optional<std::string> value = scheme == "https" ? first({"https_proxy", "HTTPS_PROXY"})
                                                       : first({"http_proxy", "HTTP_PROXY"});
  if (!value.has_value() || value->empty()) value = first({"all_proxy", "ALL_PROXY"});
  if (!value.has_value() || value->empty()) return {ProxyEntry{}};
  return {EntryOf(*value)};
}

ProxySettings& GetProxySettings() {
  return g_slot.GetOrSystem<SystemProxySettings>();
}

ProxySettings* SetProxySettingsForTesting(ProxySettings* settings) {
  return g_slot.Install(settings);
}

}  // namespace Quillmar::Platform
