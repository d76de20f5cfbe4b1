// The demo game's maker on loopback: the data of `DemoData.h` served the way a maker serves it.
//
// - Debian's nginx, started with a configuration of its own in the maker's folder, serves `www`
//   (the install data, the torrents, the configuration XML): the web seed and static server.
// - An answer server of ours (cpp-httplib) answers what must be computed: the version query
//   POSTs ("/version", one record per query row, from a table the owner fills) and the tracker
//   ("/announce", compact peer lists of every peer that announced the torrent).
//
// Both listen on 127.0.0.1 only; nothing here resolves a name. The owner picks the ports (or
// lets the maker pick free ones), starts once, and may stop and start nginx again (a maker whose
// server went away). The destructor stops both and leaves the folder to its owner.
//
// Threads: Start, Stop*, Make* from the owner's thread; the answer table and the announce list
// are guarded by one mutex and may be changed while requests are answered.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/maker/DemoData.h"
#include "tools/maker/DemoInstructions.h"
#include "tools/maker/DemoPatch.h"
#include "tools/maker/DemoStream.h"

namespace Maker {

class AnswerServer;

struct MakerSettings {
  std::string root;              // the maker's folder (made when missing)
  uint64_t dataBytes = 4u << 20;  // of each version's game data
  uint16_t webPort = 0;          // nginx's port; 0: a free one
  uint64_t limitRate = 0;        // bytes per second of each nginx answer; 0: no limit
  uint32_t keepaliveRequests = 0;  // answers per nginx connection; 0: nginx's own (1000)
  bool tracker = true;           // put the answer server's tracker into the torrents
  int announceIntervalSeconds = 5;  // the "interval" of the tracker's replies
  std::string gameProgram;       // the program installed as the game; empty: a stand-in script
};

class LoopbackMaker {
 public:
  explicit LoopbackMaker(MakerSettings settings);
  ~LoopbackMaker();
  LoopbackMaker(const LoopbackMaker&) = delete;
  LoopbackMaker& operator=(const LoopbackMaker&) = delete;

  // Makes version 1 of the data set and starts both servers; false with `error` set.
  bool Start(std::string* error);
  // Makes another version of the data set beside the ones there (served at once).
  bool MakeVersion(int version, std::string* error);
  // Publishes the patch that brings the game of version `from` to that of `to` (both made), see
  // DemoPatch.h; an empty `order.name` becomes "demo-<from>-<to>", the web seed is the maker's.
  bool MakePatch(int from, int to, PatchOrder order, PublishedDemoPatch* made,
                 std::string* error);
  // Publishes the streamed variant of version `version` (made), see DemoStream.h, and answers
  // the version queries of its product with it: the product's record for its locale (and for
  // none, before one is chosen) and the data servers' hosts.
  bool PublishStreamed(int version, StreamedDemo* published, std::string* error);
  // Publishes the install instructions of version `version` (made) for every product the
  // Launcher knows (DemoInstructions.h), and answers the version queries for them: each
  // product's (key, "blob") row and the instructions' server, (Vedev, "cdn"). The main game's
  // install gets DataSet(version); the others a data set of that version in their own layout,
  // made here (ProductDataSet). Each install downloads its tome's torrent with the direct server
  // alone. `published` (may be null) gets one record per product.
  bool PublishInstructions(int version, std::vector<PublishedInstructions>* published,
                           std::string* error);
  // Publishes build `build` of product `code` for `locale` as a patch-on-demand game's version
  // service names it: its configuration and streaming manifest (PublishBuildFiles), the answer
  // to the query row (`code`, `locale`), "<configuration URL>;<torrentMd5>;<manifest MD5>;
  // <build>", and the web server in (Vedev, "cdn"). `torrentMd5` names the build's torrent (32
  // zeros: none).
  bool PublishBuild(const std::string& code, const std::string& locale, int build,
                    const std::string& configuration, const std::string& manifest,
                    const std::string& torrentMd5, PublishedBuild* made, std::string* error);
  // The public half of the key that signs the demo's patches, as a key file in the maker's
  // folder (written by Start): what a Vedev that applies them holds in its bundle.
  std::string KeyFile() const { return m_settings.root + "/archive-signature-key.txt"; }

  // The file of product `name`'s video driver table ("Qor", "gm3", "kv2"), which the web server
  // answers at /update/<name>-video-enUS.txt with its time as "Last-Modified" (and 304 to a
  // request whose "If-Modified-Since" names that time); written by Start, the owner may change
  // or remove it.
  std::string DriverTableFile(const std::string& name) const;

  // nginx's access log: the combined format, then " c=<connection> n=<its request number>
  // r=<Range header>".
  std::string AccessLog() const { return m_settings.root + "/nginx/access.log"; }
  // nginx stopped (connections cut) and started again on the same port.
  void StopWeb();
  bool StartWeb(std::string* error);

  // "http://127.0.0.1:<web port><path>" and "http://127.0.0.1:<answer port><path>".
  std::string WebUrl(const std::string& path) const;
  std::string AnswerUrl(const std::string& path) const;
  std::string VersionUrl() const { return AnswerUrl("/version"); }

  // The text answered to a version query row of (program, component); rows without an answer
  // get no record.
  void SetVersionAnswer(const std::string& program, const std::string& component,
                        const std::string& text);
  // The version query bodies received so far.
  std::vector<std::string> VersionQueries() const;
  // The tracker's announces so far, as "<info hash hex> <port> left=<bytes>".
  std::vector<std::string> Announces() const;
  // The report parameters of the announces that carry them, as
  // "<info hash hex> direct=<bytes> stats=<text>".
  std::vector<std::string> AnnounceReports() const;
  // The "direct" dictionary of the tracker's later replies: "url" (the servers joined by '|')
  // when `urls` is set, "threshold" when `threshold` is; neither: no dictionary (as at the start).
  void SetTrackerDirect(std::optional<std::string> urls, std::optional<int64_t> threshold);
  // The events of the tracker's announces so far, as "<info hash hex> <event or none>".
  std::vector<std::string> AnnounceEvents() const;
  // Waits until the peer at `port` announced the torrent complete; false after `patience`.
  bool AwaitSeed(const std::string& infoHash, uint16_t port, std::chrono::seconds patience) const;

  const DemoDataSet& DataSet(int version = 1) const { return m_made.at(version); }
  // The data set of `product` in its own layout that PublishInstructions made; the main game's
  // is DataSet(version).
  const DemoDataSet& ProductDataSet(const std::string& product, int version = 1) const;
  const MakerSettings& Settings() const { return m_settings; }
  uint16_t WebPort() const { return m_settings.webPort; }
  uint16_t AnswerPort() const;

 private:
  bool WriteNginxConfig(std::string* error) const;
  bool MakeDataSet(const std::string& product, int version, DemoDataSet* made,
                   std::string* error) const;

  MakerSettings m_settings;
  std::unique_ptr<AnswerServer> m_answers;
  pid_t m_nginx = -1;
  std::map<int, DemoDataSet> m_made;
  std::map<std::pair<std::string, int>, DemoDataSet> m_products;
};

}  // namespace Maker
