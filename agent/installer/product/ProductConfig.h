// The installer's own client of a product's configuration: asks the version service for the
// answers to a list of version records, picks the product's answer ("<config url>;<torrent
// md5>;<manifest md5>;<data number>"), downloads the configuration XML it names and reads it,
// then answers for the product's data servers, settings, thresholds, priority files and the
// names of its torrent and streaming manifest. The script command that creates the streaming
// manifest builds one, collects the records, asks for the streaming configuration text and
// destroys it again.
//
//   ProductConfig config(registry.ProductKind(), Version::ProgramCode::FromText("Qor"));
//   config.CollectRecords(queries, versionServiceUrl);
//   std::string text;
//   if (config.WriteStreamingConfig(program, component, variant, &text)) write(text);
//
// The configuration XML is read by ConfigXmlReader.h; this client keeps every priority file's
// path (and the MD5 its name carries) and the thresholds in the order read.
//
// One thread at a time (the installer's worker thread); not copied. Any network wait is
// bounded by the fetch's time-out and ten attempts; the waits are injectable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/System/Hash/MD5.h"
#include "shared/Reports/VersionReport.h"
#include "shared/Version/Version.h"

namespace Installer {

struct ProductThreshold {
  int64_t red = 0;
  int64_t yellow = 0;
  int64_t speed = 0;
};

struct ProductServer {
  std::string id;
  std::string url;  // always ends in "/"
};

struct ProductConfigData {
  explicit ProductConfigData(Version::ProgramCode code) : productCode(code) {}

  std::string GetSetting(const std::string& name) const;
  std::string GetBaseline(const std::string& platform) const {
    return GetSetting("baseline-" + platform);
  }
  std::string GetBaselineUrl(const std::string& platform) {
    return GetServerUrl() + GetBaseline(platform);
  }
  std::string GetDynamicLocale() const { return GetSetting("enabledynamiclocale"); }
  std::string GetLocaleSet() const { return GetSetting("localeset"); }
  std::string GetPatchApplicationStage() const { return GetSetting("patchapplicationstage"); }
  std::string GetEnableBackgroundDownload() const { return GetSetting("enablebgdownload"); }
  // "PortRangeMin" and "PortRangeMax" as decimal numbers; 0 (or missing) gives 6881 and 6999;
  // answers (the smaller of the two, the maximum).
  std::pair<uint32_t, uint32_t> GetPortRange() const;
  // "<code, lower case>-<data number>-<torrent md5>.torrent" and "...-<manifest md5>.mfil".
  std::string GetTorrentName() const;
  std::string GetTorrentUrl() { return GetServerUrl() + GetTorrentName(); }
  std::string GetManifestName() const;
  const std::string& GetTorrentHash() const { return torrentHash; }
  // The 16 bytes of the torrent's MD5; all zero when there is none.
  Quillmar::Util::MD5Digest GetTorrentDigest() const;
  const std::string& GetManifestHash() const { return manifestHash; }
  // The current server's URL, choosing one first when none is chosen; "" without servers.
  std::string GetServerUrl();
  // With fewer than two servers the first is current and the answer false. Otherwise the next
  // server after a current one past the first, or a random one; true.
  bool ChooseServer();
  // The current server's URL followed by the stored path of the product's and type's priority
  // file; "" when none is stored.
  std::string GetPriorityFileUrl(const std::string& product, const std::string& type);
  std::string GetPriorityFileHash(const std::string& product, const std::string& type) const;
  // peak := max(peak * 90 / 100, sample); answers it.
  int64_t UpdatePeak(int64_t sample);

  // The priority-file key: product then type, cut to 63 bytes, in lower case.
  static std::string PriorityFileKey(const std::string& product, const std::string& type);

  Version::ProgramCode productCode;
  std::vector<ProductThreshold> thresholds;
  std::map<std::string, std::string> priorityFileUrls;
  std::map<std::string, std::string> priorityFileHashes;
  std::map<std::string, std::string> settings;
  int64_t peak = -1;
  std::vector<ProductServer> servers;
  std::string dataNumber;
  std::string configUrl;
  std::string manifestHash;
  std::string torrentHash;
  int32_t serverIndex = -1;
  // Seeded from the millisecond clock when a random server is first drawn.
  std::minstd_rand random;
  bool seeded = false;
};

// Reads a configuration XML into `data` (see above); false when it is not well-formed or is
// refused. What was read before a fault stays in `data`.
bool ReadProductConfigXml(const std::string& text, ProductConfigData& data);

class ProductConfig {
 public:
  // The transports and waits. The defaults post to the version service (Version::
  // PostVersionRecords) and fetch with a Sleet::TextFetcher of 60000 ms.
  struct Options {
    Version::ReportOptions report;
    // Fetches `url` into `text`; true on success.
    std::function<bool(const std::string& url, std::string* text)> fetch;
    std::function<void(uint32_t milliseconds)> sleep;  // null: Quillmar::Thread::Sleep
    uint32_t attempts = 10;
    uint32_t pauseMs = 100;
  };

  // `productKind` names the program in the version query (the component registry's kind).
  ProductConfig(int32_t productKind, Version::ProgramCode productCode, Options options);
  ProductConfig(int32_t productKind, Version::ProgramCode productCode)
      : ProductConfig(productKind, productCode, Options()) {}
  ProductConfig(const ProductConfig&) = delete;
  ProductConfig& operator=(const ProductConfig&) = delete;

  // Empties the records, asks the version service at `url` for the answers to `queries` and
  // keeps each answer's ";"-separated fields (leading spaces dropped, trailing ones kept).
  // False when the query failed (the records stay empty).
  bool CollectRecords(const std::vector<Version::VersionRecord>& queries, const std::string& url);
  // Loads the product's configuration once: takes the four fields of the product's answer,
  // downloads the XML (up to the attempts, pausing between them) and reads it. True when the
  // configuration is loaded; false when the record is missing or has other than four fields, or
  // the XML could not be downloaded or read (the fields taken from the answer and what the
  // reader collected stay). Until a load succeeds, each call tries again.
  bool Parse(const Version::ProgramCode& program, const Version::ProgramCode& component,
             const std::string& variant);
  // Parse, then `*out` := the streaming configuration text ("version=2", a server/location
  // pair per server, "manifest_partial=<manifest name>" without a line end). False (and `*out`
  // untouched) when Parse is.
  bool WriteStreamingConfig(const Version::ProgramCode& program,
                            const Version::ProgramCode& component, const std::string& variant,
                            std::string* out);
  bool IsLoaded() const { return m_loaded; }
  // The fields of the first record with these codes, put in front of `*fields` (may be null).
  bool FindRecord(const Version::ProgramCode& program, const Version::ProgramCode& component,
                  std::list<std::string>* fields) const;

  ProductConfigData& Data() { return m_data; }

 private:
  bool Download(const std::string& url, std::string* text);

  int32_t m_productKind;
  Options m_options;
  ProductConfigData m_data;
  bool m_loaded = false;
  std::map<Version::VersionRecord, std::vector<std::string>, Version::VersionRecordLess> m_records;
};

}  // namespace Installer
