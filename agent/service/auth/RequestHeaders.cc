#include "agent/service/auth/RequestHeaders.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "agent/service/auth/ClientToken.h"
#include "agent/service/util/Util.h"

namespace Vedev {
namespace {

constexpr char kReferer[] = "Referer:";
constexpr char kMozilla[] = "User-Agent: Mozilla";
constexpr char kAuthorization[] = "Authorization:";
constexpr char kPid[] = "pid:";
constexpr size_t kPidWindow = 1024;
constexpr size_t kTokenDigits = 32;

// Calls `visit` (name, value) for each line of the text that holds ": ", until it answers
// false.
template <class Visit>
void ForEachHeader(const std::string& text, Visit visit) {
  size_t line = 0;
  while (line < text.size()) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    const size_t colon = text.find(": ", line);
    if (colon != std::string::npos && colon < end) {
      if (!visit(std::string_view(text).substr(line, colon - line),
                 std::string_view(text).substr(colon + 2, end - colon - 2))) {
        return;
      }
    }
    line = end + 1;
  }
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsLoopbackHost(std::string_view value, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (value.size() <= suffix.size() ||
      value.compare(value.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string_view host = value.substr(0, value.size() - suffix.size());
  return host == "127.0.0.1" || SameNoCase(host, "localhost");
}

// The rest of the line after `at`.
std::string RestOfLine(const std::string& text, size_t at) {
  if (at >= text.size()) return std::string();
  const size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

BrowserMark FindBrowserMark(const std::string& headerText, uint16_t port) {
  if (headerText.find(kReferer) != std::string::npos) return BrowserMark::kReferer;
  if (headerText.find(kMozilla) != std::string::npos) return BrowserMark::kMozilla;
  BrowserMark mark = BrowserMark::kNone;
  ForEachHeader(headerText, [&](std::string_view name, std::string_view value) {
    if (SameNoCase(name, "Origin")) {
      mark = BrowserMark::kOrigin;
    } else if (SameNoCase(name, "Host") && !IsLoopbackHost(value, port)) {
      mark = BrowserMark::kWrongHost;
    }
    return mark == BrowserMark::kNone;
  });
  return mark;
}

bool HasPageHeader(const std::string& headerText) {
  size_t line = 0;
  while (line < headerText.size()) {
    size_t end = headerText.find('\n', line);
    if (end == std::string::npos) end = headerText.size();
    const size_t colon = headerText.find(':', line);
    if (colon != std::string::npos && colon < end) {
      const std::string_view name = std::string_view(headerText).substr(line, colon - line);
      if (SameNoCase(name, "Origin") || SameNoCase(name, "Referer")) return true;
    }
    line = end + 1;
  }
  return false;
}

ClientToken ReadAuthorization(const std::string& headerText) {
  ClientToken token;
  const size_t found = headerText.find(kAuthorization);
  if (found == std::string::npos) return token;
  std::string value = RestOfLine(headerText, found + sizeof kAuthorization - 1);
  Util::TrimBlanks(value);
  if (value.size() > kTokenDigits) value.resize(kTokenDigits);
  Util::HexToBytes(token.bytes, value.c_str());
  return token;
}

int32_t ReadHeaderPid(const std::string& headerText) {
  const size_t window = std::min(headerText.size(), kPidWindow);
  const size_t length = sizeof kPid - 1;
  for (size_t at = 0; at + length <= window; ++at) {
    if (strncasecmp(headerText.c_str() + at, kPid, length) != 0) continue;
    std::string number = RestOfLine(headerText, at + length + 1);
    Util::TrimBlanks(number);
    const long value = std::strtol(number.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
  }
  return -1;
}

void AppendAuthorization(std::string& headerText, const ClientToken& token) {
  headerText += kAuthorization;
  headerText += ClientTokenText(token);
  headerText += '\n';
}

}  // namespace Vedev
