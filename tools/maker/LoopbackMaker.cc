/*
 * Plays a game maker's servers on the loopback interface. An nginx child process serves the static
 * files below `www`, while a thread of this process computes the version answers and the tracker's
 * replies. Start settles the root and both ports first, because the URLs written into data sets,
 * torrents and tables carry those ports; then it makes version 1 and starts nginx. The publishing
 * methods write files from the versions already made, and those that announce a product, a build
 * or instructions then set the version answers that name them. Requests arrive on the answer
 * server's threads, so its answers, logs and peer lists share one mutex.
 */
#include "tools/maker/LoopbackMaker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <httplib.h>

#include "agent/service/http/testing/FreePort.h"

namespace Maker {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kNginx[] = "/usr/sbin/nginx";
// The pages the web server answers for the Launcher's links of every product: the news and the
// patch notes the progress screen shows, the manual and the support page it opens. The page of
// <product>/<locale>/<segment>/<name> is "launcher-<name>.html" below the server's root.
struct LauncherPage {
  // Goes into both the page's file name and the regular expression of the nginx location, so it
  // should hold plain letters.
  const char* name;
  // Title and text are written into the page as they stand, so they must already be valid HTML.
  const char* title;
  const char* text;
};
constexpr LauncherPage kLauncherPages[] = {
    {"news", "News of the demo",
     "<p>This game comes from the demo's maker, which serves its data, its torrent and this "
     "page on this machine alone.</p>\n"
     "<p>While it installs, the Launcher shows the size, the rate and the time left.</p>\n"},
    {"patchnotes", "Patch notes of the demo",
     "<p>Each new version of the demo changes the data archives of the game; an update applies "
     "those changes to the installed archives, checked against the maker's key.</p>\n"},
    {"manual", "The demo's manual",
     "<p>Install the game with the Launcher, then press Play. The repair tool checks the "
     "installed files, and the next update mends what it found.</p>\n"},
    {"support", "Support for the demo",
     "<p>The Launcher and the Vedev keep their logs in the Logs folders beside their "
     "programs.</p>\n"},
};
// The video driver table of each product the Launcher knows, "<www>/update/<name>-video-enUS.txt"
// (the names the Launcher's link rules give): the demo's rules judge only Windows machines, so
// a player's Mac passes them all.
constexpr const char* kDriverTableNames[] = {"Qor", "gm3", "kv2"};
// The rows name the maker's support page as where the player reads more.
std::string DemoDriverTable(const std::string& support) {
  return "WIN7_64:VIDEO:DRIVER:10DE:8.17.12-|DRIVER_OUT_OF_DATE|" + support + "\n" +
         "WIN:VIDEO:RAM:*:255-|POOR_PERFORMANCE|" + support + "\n";
}
// Generous: a machine busy with other tests may take long to start a program.
constexpr auto kStartPatience = std::chrono::seconds(30);

// Returns false so that a caller can set the error and leave in one statement; `error` must not be
// null.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Probes by opening a real connection and dropping it at once. StartWeb polls this to learn when
// nginx listens, so each probe closes its socket whether or not it connected.
bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The casts matter where char is signed: the byte 0xE3 would be negative there, and shifting it
// would give an index before the table. As 227 it gives 14 and 3, "e3".
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return hex;
}

// A path as a quoted nginx string: a folder with blanks in its name stays one argument.
std::string Quoted(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// "abc" becomes "3:abc". The length counts bytes, so binary text such as the compact peer list,
// zeros included, is encoded correctly.
std::string Bencoded(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

}  // namespace

// The maker's computed answers: version queries and the tracker.
class AnswerServer {
 public:
  explicit AnswerServer(int announceInterval) : m_announceInterval(announceInterval) {
    // One request per connection: an idle client then cannot hold one of the server's worker
    // threads in keep-alive.
    m_server.set_keep_alive_max_count(1);
    m_server.Post("/version", [this](const httplib::Request& request, httplib::Response& reply) {
      reply.set_content(AnswerVersionQuery(request.body), "text/xml");
    });
    m_server.Get("/announce", [this](const httplib::Request& request, httplib::Response& reply) {
      reply.set_content(Announce(request), "text/plain");
    });
    // Binding comes before the thread starts, so the port is known when the constructor returns. A
    // failed bind leaves a negative number, which Start checks for.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // The constructor waits until the server reports that it runs, so its users and the
    // destructor's stop() meet a listening server.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~AnswerServer() {
    // stop() makes listen_after_bind return, which lets the join end. The thread uses `this`, so
    // it must be gone before the members are destroyed.
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
  }

  int Port() const { return m_port; }

  // A later text for the same program and component replaces the earlier one, and the next query
  // sees it; no restart is needed.
  void SetAnswer(const std::string& program, const std::string& component,
                 const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[{program, component}] = text;
  }
  // This and the getters below return copies made under the lock, since requests may append to the
  // logs at the same time.
  std::vector<std::string> Queries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
  }
  std::vector<std::string> Announces() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_announces;
  }
  std::vector<std::string> AnnounceReports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
  }
  std::vector<std::string> AnnounceEvents() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  // Sets both values at once: a missing one is cleared, not kept. With both missing, the next
  // announce reply has no "direct" dictionary at all.
  void SetDirect(std::optional<std::string> urls, std::optional<int64_t> threshold) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_directUrls = std::move(urls);
    m_directThreshold = threshold;
  }

 private:
  // One record per query row that has an answer, in the query's order.
  std::string AnswerVersionQuery(const std::string& query) {
    // The patterns expect exactly this order of attributes and this spacing; a row written in
    // another way is passed over without an error.
    static const std::regex kRoot("<version program=\"([^\"]*)\">");
    static const std::regex kRow(
        "<record program=\"([^\"]*)\" component=\"([^\"]*)\" version=\"([^\"]*)\" />");
    std::smatch root;
    // Without a match `root` stays empty, and the answer carries an empty program name instead of
    // failing.
    std::regex_search(query, root, kRoot);
    std::string answer = "<version program=\"" + (root.empty() ? "" : root[1].str()) + "\">";
    std::lock_guard<std::mutex> lock(m_mutex);
    // The query is logged as it came, also when none of its rows has an answer.
    m_queries.push_back(query);
    for (auto row = std::sregex_iterator(query.begin(), query.end(), kRow);
         row != std::sregex_iterator(); ++row) {
      const auto found = m_answers.find({(*row)[1].str(), (*row)[2].str()});
      // A row without an answer is left out of the reply, so the asker sees no record rather than
      // an empty one.
      if (found == m_answers.end()) continue;
      answer += "<record program=\"" + (*row)[1].str() + "\" component=\"" + (*row)[2].str() +
                "\">" + found->second + "</record>";
    }
    return answer + "</version>";
  }

  // The compact list of the torrent's peers; a "stopped" event takes the peer off it.
  std::string Announce(const httplib::Request& request) {
    // The hash arrives as raw bytes after URL decoding. It keys the peer lists in that form and is
    // turned into hexadecimal for the logs only.
    const std::string hash = request.get_param_value("info_hash");
    // A missing or unreadable port gives 0, which the range check below keeps off the peer list;
    // the announce is still logged and answered.
    const int port = std::atoi(request.get_param_value("port").c_str());
    const bool stopped = request.get_param_value("event") == "stopped";
    std::lock_guard<std::mutex> lock(m_mutex);
    // AwaitSeed compares whole entries with this form, "<hash> <port> left=<bytes>", so the two
    // must change together.
    m_announces.push_back(Hex(hash) + " " + std::to_string(port) + " left=" +
                          request.get_param_value("left"));
    const std::string event = request.get_param_value("event");
    // An announce without an event, such as a regular repeat, is logged as "none".
    m_events.push_back(Hex(hash) + " " + (event.empty() ? "none" : event));
    // Only announces that carry "direct" make a report, so this log can be shorter than the other
    // two.
    if (request.has_param("direct")) {
      m_reports.push_back(Hex(hash) + " direct=" + request.get_param_value("direct") +
                          " stats=" + request.get_param_value("stats"));
    }
    // The first announce of a hash creates its empty list: every torrent is accepted, without
    // registration.
    std::map<uint16_t, bool>& peers = m_peers[hash];
    if (port > 0 && port < 65536) {
      if (stopped) {
        peers.erase(static_cast<uint16_t>(port));
      } else {
        // A repeated announce of the same port changes nothing, so a peer is listed once per
        // torrent.
        peers[static_cast<uint16_t>(port)] = true;
      }
    }
    std::string compact;
    for (const auto& [peer, unused] : peers) {
      // The explicit length is needed: without it the text would end at the first zero byte of the
      // address.
      compact += std::string("\x7f\x00\x00\x01", 4);
      compact += static_cast<char>(peer >> 8);
      compact += static_cast<char>(peer & 0xFF);
    }
    // Keys in their sorted order: "direct", "interval", "peers"; "threshold", "url".
    std::string direct;
    // With threshold 5 and the URLs "ab" this gives "6:directd9:thresholdi5e3:url2:abe". A
    // threshold of 0 is still sent, as only a missing value is skipped.
    if (m_directUrls || m_directThreshold) {
      direct = "6:directd";
      if (m_directThreshold) direct += "9:thresholdi" + std::to_string(*m_directThreshold) + "e";
      if (m_directUrls) direct += "3:url" + Bencoded(*m_directUrls);
      direct += "e";
    }
    // With no peers and an interval of 60 the reply is "d8:intervali60e5:peers0:e", which is still
    // a complete dictionary.
    return "d" + direct + "8:intervali" + std::to_string(m_announceInterval) + "e5:peers" +
           Bencoded(compact) + "e";
  }

  const int m_announceInterval;
  httplib::Server m_server;
  int m_port = -1;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  // Keyed by program and component, the two attributes by which a query row is looked up.
  std::map<std::pair<std::string, std::string>, std::string> m_answers;  // guarded by m_mutex
  std::vector<std::string> m_queries;                                    // guarded by m_mutex
  std::vector<std::string> m_announces;                                  // guarded by m_mutex
  std::vector<std::string> m_reports;                                    // guarded by m_mutex
  std::vector<std::string> m_events;                                     // guarded by m_mutex
  std::optional<std::string> m_directUrls;                               // guarded by m_mutex
  std::optional<int64_t> m_directThreshold;                              // guarded by m_mutex
  // Ports by raw info hash; the map serves as a sorted set and its bool is never read. A port
  // leaves by a "stopped" event only, as nothing here expires.
  std::map<std::string, std::map<uint16_t, bool>> m_peers;               // guarded by m_mutex
};

// Starts nothing and touches no disk; that is left to Start.
LoopbackMaker::LoopbackMaker(MakerSettings settings) : m_settings(std::move(settings)) {}

// Ends nginx here; the answer server stops in its own destructor, when `m_answers` goes.
LoopbackMaker::~LoopbackMaker() { StopWeb(); }

// 0 until Start has made the answer server, so an AnswerUrl built earlier names no usable port.
uint16_t LoopbackMaker::AnswerPort() const {
  return m_answers ? static_cast<uint16_t>(m_answers->Port()) : 0;
}

// `path` must be empty or begin with "/". The empty one gives the bare server URL that is handed
// on as web seed. When the settings leave the port at 0, the URL is of use only after Start has
// picked one.
std::string LoopbackMaker::WebUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_settings.webPort) + path;
}
std::string LoopbackMaker::AnswerUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(AnswerPort()) + path;
}

void LoopbackMaker::SetVersionAnswer(const std::string& program, const std::string& component,
                                     const std::string& text) {
  // Before Start there is no answer server and the text is dropped, not kept for later.
  if (m_answers) m_answers->SetAnswer(program, component, text);
}
std::vector<std::string> LoopbackMaker::VersionQueries() const {
  return m_answers ? m_answers->Queries() : std::vector<std::string>();
}
std::vector<std::string> LoopbackMaker::Announces() const {
  return m_answers ? m_answers->Announces() : std::vector<std::string>();
}

std::vector<std::string> LoopbackMaker::AnnounceReports() const {
  return m_answers ? m_answers->AnnounceReports() : std::vector<std::string>();
}

std::vector<std::string> LoopbackMaker::AnnounceEvents() const {
  return m_answers ? m_answers->AnnounceEvents() : std::vector<std::string>();
}

void LoopbackMaker::SetTrackerDirect(std::optional<std::string> urls,
                                     std::optional<int64_t> threshold) {
  // Dropped before Start as well, like a version answer.
  if (m_answers) m_answers->SetDirect(std::move(urls), threshold);
}

// Waits for an announce with nothing left to download, searching the whole log each time. An
// announce made before the call therefore counts, even if that peer has stopped since. `infoHash`
// must be in lower-case hexadecimal, as Hex writes it and TorrentInfoHash returns it. With no
// patience it returns false without looking.
bool LoopbackMaker::AwaitSeed(const std::string& infoHash, uint16_t port,
                              std::chrono::seconds patience) const {
  const std::string complete = infoHash + " " + std::to_string(port) + " left=0";
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    for (const std::string& announce : Announces()) {
      if (announce == complete) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool LoopbackMaker::Start(std::string* error) {
  // The folder must exist before canonical() can resolve it. The absolute path keeps nginx from
  // reading the paths in its configuration as relative to its own prefix.
  fs::create_directories(m_settings.root);
  m_settings.root = fs::canonical(m_settings.root).string();
  // Chosen before anything is written, because the driver tables, the torrents and the answers all
  // carry this port.
  if (m_settings.webPort == 0) m_settings.webPort = Vedev::Testing::FreePort();
  // Must come before MakeVersion: the tracker's URL in the torrents needs the port that is bound
  // here.
  m_answers = std::make_unique<AnswerServer>(m_settings.announceIntervalSeconds);
  if (m_answers->Port() <= 0) return Fail(error, "the answer server did not listen");
  std::ofstream key(KeyFile(), std::ios::trunc);
  key << DemoPublicKeyText();
  key.close();
  // Tested after close(), since a failed write may show only when the buffer is flushed.
  if (!key) return Fail(error, "cannot write " + KeyFile());
  fs::create_directories(m_settings.root + "/www/update");
  for (const char* name : kDriverTableNames) {
    std::ofstream table(DriverTableFile(name), std::ios::trunc);
    table << DemoDriverTable(WebUrl("/QOR/enUS/launcher/support"));
    table.close();
    if (!table) return Fail(error, "cannot write " + DriverTableFile(name));
  }
  // nginx starts last, so version 1 is already in place when the port opens; if making it fails,
  // nginx is not started.
  return MakeVersion(1, error) && StartWeb(error);
}

std::string LoopbackMaker::DriverTableFile(const std::string& name) const {
  return m_settings.root + "/www/update/" + name + "-video-enUS.txt";
}

// The web seed and the tracker's URL go into the data set with their current ports, so Start must
// have settled both. With the tracker setting off, the tracker field keeps its default.
bool LoopbackMaker::MakeDataSet(const std::string& product, int version, DemoDataSet* made,
                                std::string* error) const {
  DemoSettings demo;
  demo.version = version;
  demo.product = product;
  demo.dataBytes = m_settings.dataBytes;
  demo.webSeed = WebUrl("");
  if (m_settings.tracker) demo.tracker = AnswerUrl("/announce");
  demo.gameProgram = m_settings.gameProgram;
  return MakeDemoDataSet(m_settings.root, demo, made, error);
}

bool LoopbackMaker::MakeVersion(int version, std::string* error) {
  DemoDataSet made;
  // Stored only when complete: a failed attempt leaves an earlier data set of this version in
  // place.
  if (!MakeDataSet(kDemoProduct, version, &made, error)) return false;
  m_made[version] = std::move(made);
  return true;
}

// For a product other than the demo's own, at() throws when that version has not been made;
// PublishInstructions makes it first.
const DemoDataSet& LoopbackMaker::ProductDataSet(const std::string& product, int version) const {
  return product == kDemoProduct ? DataSet(version) : m_products.at({product, version});
}

bool LoopbackMaker::PublishStreamed(int version, StreamedDemo* published, std::string* error) {
  const auto made = m_made.find(version);
  if (made == m_made.end()) return Fail(error, "version " + std::to_string(version) + " is not made");
  if (!PublishStreamedDemo(made->second, WebUrl(""), VersionUrl(), published, error)) return false;
  // The same record is set for "enUS" and for the empty component, so a query for either one finds
  // it.
  for (const char* locale : {"enUS", ""}) SetVersionAnswer("qor", locale, published->productAnswer);
  // A bare host and port, without the scheme that WebUrl puts in front.
  SetVersionAnswer("Daza", "cdn", "127.0.0.1:" + std::to_string(m_settings.webPort));
  return true;
}

// Goes through every product of the Launcher's table, making missing data sets, writing the
// instructions and then setting the answer that names them. A failure midway leaves the answers of
// the products already done, and their records in `published`.
bool LoopbackMaker::PublishInstructions(int version,
                                        std::vector<PublishedInstructions>* published,
                                        std::string* error) {
  // The demo's own version must have been made beforehand; the loop makes data sets for the other
  // products only.
  if (m_made.count(version) == 0) {
    return Fail(error, "version " + std::to_string(version) + " is not made");
  }
  for (const LauncherProduct& product : kLauncherProducts) {
    // A data set made once is kept, so a second call for the same version reuses it.
    if (product.product != std::string(kDemoProduct) &&
        m_products.count({product.product, version}) == 0) {
      DemoDataSet made;
      if (!MakeDataSet(product.product, version, &made, error)) return false;
      m_products[{product.product, version}] = std::move(made);
    }
    const DemoDataSet& data = ProductDataSet(product.product, version);
    const std::string torrent = data.VersionFolder() + "/tome-web.torrent";
    std::error_code missing;
    // The error code form reports a missing torrent through `error` instead of an exception. The
    // size goes into the instructions.
    const uintmax_t torrentBytes = fs::file_size(torrent, missing);
    if (missing) return Fail(error, "no torrent " + torrent);
    PublishedInstructions record;
    if (!WriteDemoInstructions(data, product.key, WebUrl(data.VersionPath() + "tome-web.torrent"),
                               torrentBytes, &record, error)) {
      return false;
    }
    // The version field is the blobs' folder below the instructions' server.
    SetVersionAnswer(product.key, "blob", "instructions/" + std::to_string(version) + ";" +
                                              record.installMd5 + ";" + record.gameMd5);
    // `published` may be null. Records are appended, so entries the caller already had stay.
    if (published != nullptr) published->push_back(std::move(record));
  }
  SetVersionAnswer("Daza", "cdn", "127.0.0.1:" + std::to_string(m_settings.webPort));
  return true;
}

// Only that both versions exist is checked, not their order, so `from` may be the higher number.
// `order` is a copy: the name and web seed filled in here do not reach the caller's.
bool LoopbackMaker::MakePatch(int from, int to, PatchOrder order, PublishedDemoPatch* made,
                              std::string* error) {
  const auto older = m_made.find(from);
  const auto newer = m_made.find(to);
  if (older == m_made.end() || newer == m_made.end()) {
    return Fail(error, "versions " + std::to_string(from) + " and " + std::to_string(to) +
                           " are not both made");
  }
  // From 1 to 2 the default name is "demo-1-2".
  if (order.name.empty()) order.name = "demo-" + std::to_string(from) + "-" + std::to_string(to);
  // Replaces whatever web seed the caller gave, as the patch is served by this maker's own nginx.
  order.webSeed = WebUrl("");
  GameSide before, after;
  // Both sides are read from the disk now, so changes made to the game folders since their making
  // go into the patch. The first step that fails ends the chain and sets `error`.
  return ReadGameSide(older->second.GameFolder(), &before, error) &&
         ReadGameSide(newer->second.GameFolder(), &after, error) &&
         PublishDemoPatch(m_settings.root, before, after, order, made, error);
}

// The files come first, because the answer needs the configuration's URL and the manifest's MD5
// that publishing yields. `torrentMd5` is passed on as given; no torrent is made or looked up
// here.
bool LoopbackMaker::PublishBuild(const std::string& code, const std::string& locale, int build,
                                 const std::string& configuration, const std::string& manifest,
                                 const std::string& torrentMd5, PublishedBuild* made,
                                 std::string* error) {
  if (!PublishBuildFiles(m_settings.root, WebUrl(""), code, build, configuration, manifest, made,
                         error)) {
    return false;
  }
  SetVersionAnswer("Daza", "cdn", "127.0.0.1:" + std::to_string(m_settings.webPort));
  SetVersionAnswer(code, locale,
                   made->configUrl + ";" + torrentMd5 + ";" + made->manifestMd5 + ";" +
                       std::to_string(build));
  return true;
}

bool LoopbackMaker::WriteNginxConfig(std::string* error) const {
  const std::string& root = m_settings.root;
  const std::string folder = root + "/nginx";
  fs::create_directories(folder);
  std::ofstream config(folder + "/nginx.conf", std::ios::trunc);
  // A master run by root hands its workers to "nobody", who may not read a test's folder.
  if (geteuid() == 0) config << "user root;\n";
  // With "daemon off" the forked process stays nginx's master, so `m_nginx` remains the right
  // process to wait for and to signal. The log format ends with the connection's number, the count
  // of requests on it and the Range header, which shows how clients reuse connections and split
  // files.
  config << "daemon off;\nmaster_process on;\nworker_processes 2;\n"
         << "pid " << Quoted(folder + "/nginx.pid") << ";\nerror_log "
         << Quoted(folder + "/error.log") << ";\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n  log_format served '$remote_addr - $remote_user [$time_local] \"$request\" "
         << "$status $body_bytes_sent \"$http_referer\" \"$http_user_agent\" c=$connection "
         << "n=$connection_requests r=$http_range';\n"
         << "  access_log " << Quoted(folder + "/access.log") << " served;\n  sendfile on;\n"
         << "  default_type application/octet-stream;\n";
  // The built-in defaults of these folders may be places an ordinary user cannot write to, which
  // would keep nginx from starting.
  for (const char* temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    config << "  " << temporary << "_temp_path " << Quoted(folder + "/" + temporary) << ";\n";
  }
  config << "  server {\n    listen 127.0.0.1:" << m_settings.webPort << ";\n    root "
         << Quoted(root + "/www") << ";\n";
  // nginx applies the limit to each request in bytes per second, so a client with two connections
  // gets twice the rate. At 0 the line is left out and nothing is limited.
  if (m_settings.limitRate > 0) config << "    limit_rate " << m_settings.limitRate << ";\n";
  // nginx closes a connection after this many requests; 0 leaves its own default in force.
  if (m_settings.keepaliveRequests > 0) {
    config << "    keepalive_requests " << m_settings.keepaliveRequests << ";\n";
  }
  // Every product's pages (<product>/<locale>/launcher/news, launcher2/patchnotes,
  // installer/manual, ... whatever the query behind them) are the few pages below: a player of
  // the demo reads a page, not a failed load.
  config << "    location ~ ^/[^/]+/[^/]+/(?:launcher2?|installer)/(";
  for (const LauncherPage& page : kLauncherPages) {
    // The first page is known by its address and gets no bar in front:
    // "news|patchnotes|manual|support".
    config << (&page == kLauncherPages ? "" : "|") << page.name;
  }
  // The name caught by the location picks the page: a path ending in "/launcher/news" is answered
  // with launcher-news.html.
  config << ")$ {\n      default_type text/html;\n      try_files /launcher-$1.html =404;\n    }\n";
  config << "  }\n}\n";
  config.close();
  if (!config.good()) return Fail(error, "cannot write the nginx configuration in " + folder);
  fs::create_directories(root + "/www");
  for (const LauncherPage& page : kLauncherPages) {
    std::ofstream out(root + "/www/launcher-" + page.name + ".html", std::ios::trunc);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << page.title
        << "</title></head>\n"
        << "<body style=\"font-family: sans-serif; color: #e8e0d0; background: #1c1a17\">\n"
        << "<h2>" << page.title << "</h2>\n"
        << page.text << "</body></html>\n";
    out.close();
    if (!out.good()) {
      return Fail(error, std::string("cannot write the ") + page.name + " page in " + root +
                             "/www");
    }
  }
  return true;
}

bool LoopbackMaker::StartWeb(std::string* error) {
  // A running nginx is left as it is; its configuration is not written again.
  if (m_nginx > 0) return true;
  // Checked before the fork, as a failed exec in the child could report no more than an exit code.
  if (access(kNginx, X_OK) != 0) return Fail(error, "nginx is not installed (" + std::string(kNginx) + ")");
  if (!WriteNginxConfig(error)) return false;
  // These texts are built before the fork on purpose. The answer server's thread may hold a lock,
  // such as the allocator's, at that moment, so the child must do no more than call prctl, execl
  // and _exit.
  const std::string folder = m_settings.root + "/nginx";
  const std::string config = folder + "/nginx.conf";
  const std::string early = folder + "/error.log";
  m_nginx = fork();
  if (m_nginx < 0) return Fail(error, "cannot fork nginx");
  if (m_nginx == 0) {
    // nginx ends with the thread that started it, also when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // "-e" sends errors from before the configuration is read to the same log that the failure
    // message below quotes.
    execl(kNginx, kNginx, "-p", folder.c_str(), "-e", early.c_str(), "-c", config.c_str(),
          static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output copied from the parent.
    _exit(127);
  }
  const auto deadline = Clock::now() + kStartPatience;
  while (!Accepts(m_settings.webPort)) {
    int status = 0;
    // WNOHANG returns 0 while nginx runs and its process number once it has ended, so a refused
    // configuration is reported at once and not after the full 30 seconds.
    if (waitpid(m_nginx, &status, WNOHANG) == m_nginx || Clock::now() >= deadline) {
      m_nginx = -1;
      std::ifstream log(early);
      return Fail(error, "nginx did not serve on port " + std::to_string(m_settings.webPort) +
                             ": " + std::string(std::istreambuf_iterator<char>(log), {}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void LoopbackMaker::StopWeb() {
  // Makes a second call harmless, such as the destructor's after an explicit stop.
  if (m_nginx <= 0) return;
  kill(m_nginx, SIGTERM);  // the fast shutdown: open connections are closed
  // Waits for the master to end, so its process is reaped and the port no longer served when this
  // returns.
  waitpid(m_nginx, nullptr, 0);
  // Lets StartWeb launch nginx again; the port stays in the settings, so URLs already published
  // remain valid.
  m_nginx = -1;
}

}  // namespace Maker
