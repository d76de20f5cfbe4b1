// The configuration of one product as the version service describes it: where its configuration
// XML and game data text come from and their MD5s, the build it names, and what the XML lists
// (download servers, settings, priority files). The product keeps one; each on-demand version
// answer carries one.
//
// MD5s travel as 32 hexadecimal digits, read in either case and written upper-case; sixteen zero
// bytes mean that there is none.
//
// A plain record without a lock: its owner (the product, under its field lock) serialises every
// use. The reader of the configuration XML fills servers, settings and priority files; this
// record gives the names and look-ups derived from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/service/base/Scoped.h"
#include "core/System/Hash/MD5.h"
#include "core/System/URL/ServerList.h"

namespace Vedev {

// The platform word of the configuration's per-platform settings ("baseline-%s").
inline constexpr char kPlatformWord[] = "OSX";

struct ProductConfig {
  // A download server of the XML: its id (the server's name) and its base location, which
  // ends in "/".
  struct Server {
    std::string id;
    std::string url;
  };
  // A priority file of the XML: its MD5, its URL as written and that URL behind the first
  // server's location.
  struct PriorityFile {
    Quillmar::Util::MD5Digest md5{};
    std::string fullUrl;
    std::string url;
  };

  // A download-speed threshold of the XML: the priority thresholds {red, yellow} of a download
  // measured at about `speed` bytes per second.
  struct Threshold {
    int32_t red = -1;
    int32_t yellow = 2147483647;
    int64_t speed = 2147483647;
  };

  std::string configUrl;  // the XML's URL; its file name carries the XML's MD5
  Quillmar::Util::MD5Digest torrentHash{};
  Quillmar::Util::MD5Digest mfilHash{};
  Quillmar::Util::MD5Digest gameDataHash{};
  Quillmar::Util::MD5Digest configXmlHash{};  // taken from configUrl's file name
  int32_t build = 0;
  std::string configXml;  // the text of the configuration XML
  std::string gameData;   // the text of the game data JSON document
  std::vector<Server> servers;
  std::map<std::string, std::string> settings;
  // Keyed by the case-insensitive 64-bit hash of layout name followed by locale.
  std::map<uint64_t, PriorityFile> priorityFiles;
  Scoped<Quillmar::URL::ServerList> serverList;  // mirrors of the downloads; may be null
  std::vector<Threshold> thresholds;  // in descending order of speed

  // The setting's value; false when there is none.
  bool GetSetting(const std::string& name, std::string& value) const;
  // The setting "baseline-<word>", or "".
  std::string GetBaseline(const char* platformWord) const;
  // The location of the first server, or "" without servers.
  std::string FirstServerUrl() const;
  // "<code in lower case>-<build>-<torrent MD5>.torrent" and the same with the manifest MD5 and
  // ".mfil" (each cut at 1023 characters).
  std::string MakeTorrentName(const std::string& productCode) const;
  std::string MakeManifestName(const std::string& productCode) const;
  // The entry of layout `first` and locale `second` (the key is the hash of both texts joined),
  // or an empty entry.
  PriorityFile GetPriorityFile(const std::string& first, const std::string& second) const;
  // Inserts before the first entry of a lower speed (after those of the same speed).
  void AddThreshold(const Threshold& threshold);
  // The first entry with first-only; else the first entry below `speed`, or the last. An empty
  // list first gets the entry {-1, 2147483647, 2147483647}.
  Threshold FindThreshold(int64_t speed, bool firstOnly);
  // Makes `pair` exactly {red, yellow} of the entry found; false when it already began so.
  bool GetThresholdPair(int64_t speed, bool firstOnly, std::vector<int32_t>& pair);
  // The first server's location followed by the baseline, or "" without a baseline.
  std::string GetBaselineUrl(const char* platformWord) const;
  // Takes over a freshly fetched configuration: its server list, build, URL and the torrent and
  // manifest MD5s; the XML's text and what was read from it only when the XML's MD5 changed, and
  // the game data text only when its MD5 changed (so the parts read from an unchanged XML stay).
  void TakeFrom(ProductConfig& other);
  // Drops stored texts that their MD5s contradict: a game data text of another MD5 goes with
  // its MD5; the XML's MD5 is taken from configUrl's file name, and an XML of another MD5 goes
  // with it; without an XML MD5 the URL goes too.
  void CheckStoredTexts();
};

}  // namespace Vedev
