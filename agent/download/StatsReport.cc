#include "agent/download/internal/StatsReport.h"

#include <cstdio>

#include "core/System/Hash/MD5.h"
#include "core/System/String/XmlEscape.h"
#include "core/System/Time/Time.h"

namespace Shared::BitTorrent {
namespace {

constexpr const char* kLineEnd = "\r\n";

std::string ValueElement(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">" + kLineEnd;
}

}  // namespace

std::string EscapeReportText(std::string_view text) {
  // The report's reader takes only ASCII.
  Quillmar::String::XmlEscapes escapes;
  escapes.apostrophe = true;
  escapes.referenceOutsideAscii = true;
  escapes.endAtZero = true;
  std::string out;
  Quillmar::String::AppendXmlEscaped(out, text, escapes);
  return out;
}

std::string StartTag(const char* name,
                     const std::vector<std::pair<const char*, std::string>>& attributes) {
  std::string tag = std::string("<") + name;
  for (const auto& [attribute, value] : attributes) {
    tag += std::string(" ") + attribute + "=\"" + value + "\"";
  }
  return tag + ">";
}

std::string ReportHeaderText(const ReportHeader& header, const std::string& timestamp,
                             int64_t ms) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  text += kLineEnd;
  text += StartTag("report", {{"version", "1"}}) + kLineEnd;
  text += StartTag("header", {{"timestamp", timestamp}, {"ms", std::to_string(ms)}}) + kLineEnd;
  text += ValueElement("internal_ip", header.internalAddress);
  text += ValueElement("external_ip", header.externalAddress);
  text += ValueElement("torrent_hash", header.torrentHash);
  text += ValueElement("os_version", header.osVersion);
  text += ValueElement("process", header.process);
  text += ValueElement("build", header.build);
  text += ValueElement("fingerprint", header.fingerprint);
  if (!header.settings.empty()) {
    text += StartTag("session_settings", {}) + kLineEnd;
    for (const auto& [name, value] : header.settings) text += ValueElement(name, value);
    text += std::string("</session_settings>") + kLineEnd;
  }
  return text + "</header>" + kLineEnd;
}

std::string ReportEventText(const char* element, std::string_view text,
                            const std::string& timestamp) {
  return StartTag(element, {{"timestamp", timestamp}}) + EscapeReportText(text) + "</" +
         element + ">" + kLineEnd;
}

std::string ReportFooterText(const std::string& reason, const std::string& externalAddress,
                             const std::string& timestamp, int64_t ms) {
  std::string text =
      StartTag("footer", {{"timestamp", timestamp}, {"ms", std::to_string(ms)}}) + kLineEnd;
  text += ValueElement("reason", reason);
  text += ValueElement("external_ip", externalAddress);
  text += std::string("</footer>") + kLineEnd;
  return text + "</report>" + kLineEnd;
}

std::string Base32(const uint8_t* bytes, size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    buffer = (buffer << 8) | bytes[i];
    bits += 8;
    while (bits >= 5) {
      text += kAlphabet[(buffer >> (bits - 5)) & 0x1F];
      bits -= 5;
    }
  }
  if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 0x1F];
  while (text.size() % 8 != 0) text += '=';
  return text;
}

std::string ReportObjectName(const std::string& timestamp, const std::string& torrentHash,
                             const std::string& externalAddress,
                             const std::string& internalAddress, const std::string& process) {
  const std::string joined = externalAddress + internalAddress + process;
  Quillmar::Util::MD5Context context;
  Quillmar::Util::MD5Init(&context);
  Quillmar::Util::MD5Update(&context, joined.data(), joined.size());
  uint8_t digest[Quillmar::Util::kMD5DigestSize];
  Quillmar::Util::MD5Final(digest, &context);
  return timestamp + "-" + torrentHash + "-" + Base32(digest, sizeof digest);
}

std::string HttpDate(int64_t timestamp) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Quillmar::Time::CalendarFields fields;
  Quillmar::Time::ToUTCFields(timestamp, &fields);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<size_t>(fields.weekday % 7)], fields.day % 100,
                kMonths[static_cast<size_t>((fields.month + 11) % 12)], fields.year % 10000,
                fields.hour % 100, fields.minute % 100, fields.second % 100);
  return text;
}

std::string UtcStamp(int64_t timestamp) {
  Quillmar::Time::CalendarFields fields;
  Quillmar::Time::ToUTCFields(timestamp, &fields);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", fields.year % 10000,
                fields.month % 100, fields.day % 100, fields.hour % 100, fields.minute % 100,
                fields.second % 100);
  return text;
}

}  // namespace Shared::BitTorrent
