// The text of the statistics report and the names of its upload (StatsLogger.h).
//
// Format: XML written line by line, each line ended by "\r\n":
//   <?xml version="1.0" encoding="UTF-8" ?>
//   <report version="1">
//   <header timestamp="20240305T070809" ms="123456">
//   <internal_ip>..</internal_ip> <external_ip>..</external_ip> <torrent_hash>lower hex</torrent_hash>
//   <os_version>..</os_version> <process>..</process> <build>..</build> <fingerprint>hex</fingerprint>
//   [<session_settings> one <name>value</name> per setting </session_settings>]
//   </header>
//   <error timestamp="..">escaped text</error>            events
//   <stats timestamp=".." ms="..">down rate,up rate,down total,up total,web seed total,peers,failed bytes</stats>
//   <cdn_stats address=".." timestamp=".." ms="..">rate,total,request interval,limit,limit,exclusions</cdn_stats>
//   <footer timestamp=".." ms=".."> <reason>..</reason> <external_ip>..</external_ip> </footer>
//   </report>
// Timestamps are UTC ("%04d%02d%02dT%02d%02d%02d"); ms is libtorrent's clock in microseconds.
// Only event texts are escaped; header values, the reason and addresses go in as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Shared::BitTorrent {

struct ReportHeader {
  std::string internalAddress;
  std::string externalAddress;
  std::string torrentHash;  // 40 lower-case hex digits
  std::string osVersion;
  std::string process;
  std::string build;
  std::string fingerprint;  // the 20-byte peer id in lower-case hex
  // Name and value of each session setting, in the report's order; empty leaves the block out.
  std::vector<std::pair<std::string, std::string>> settings;
};

// "&quot;" "&amp;" "&apos;" "&lt;" "&gt;"; bytes 0x20 to 0x7F stay; every other byte is "&#N;"
// with its unsigned value. The text ends at its first zero byte.
std::string EscapeReportText(std::string_view text);

std::string ReportHeaderText(const ReportHeader& header, const std::string& timestamp,
                             int64_t ms);
// `element` is "error" or "message".
std::string ReportEventText(const char* element, std::string_view text,
                            const std::string& timestamp);
std::string ReportFooterText(const std::string& reason, const std::string& externalAddress,
                             const std::string& timestamp, int64_t ms);
// "<name attribute=\"value\" ...>" with the attributes in the order given.
std::string StartTag(const char* name,
                     const std::vector<std::pair<const char*, std::string>>& attributes);

// RFC 4648 Base32 with '=' padding.
std::string Base32(const uint8_t* bytes, size_t length);
// The upload's object name: timestamp "-" hash "-" Base32 of the MD5 of external address,
// internal address and process joined.
std::string ReportObjectName(const std::string& timestamp, const std::string& torrentHash,
                             const std::string& externalAddress,
                             const std::string& internalAddress, const std::string& process);
// "Tue, 05 Mar 2024 07:08:09 GMT" for a core timestamp (Quillmar::Time, UTC).
std::string HttpDate(int64_t timestamp);
// "20240305T070809" for a core timestamp.
std::string UtcStamp(int64_t timestamp);

}  // namespace Shared::BitTorrent
