// Shared support of the product tests: scripted services behind every seam of the products
// (versioners, downloads, game sessions, update events, the elevated instance, task handlers),
// installed game folders with a versioned program, and a fixture with the resource tree the
// Vedev builds at start-up ("/", "/agent", "/game", "/update" and a session root).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/products/DownloadSettings.h"
#include "agent/products/GameSession.h"
#include "agent/products/OnUpdateEvent.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/RemoteVersioner.h"
#include "agent/products/roots/DownloadResource.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/ProductStartup.h"
#include "agent/service/root/testing/RootTestSupport.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"
#include "agent/service/util/Util.h"
#include "core/System/String/StringHash.h"
#include "shared/Json/Writer.h"

namespace Vedev::Testing {

// A versioner whose fetches answer from a script: each Fetch takes the next result (true when
// the script is empty) and, when it succeeds and `stamps`, makes the answer fresh.
class ScriptedVersioner : public RemoteVersioner {
 public:
  ScriptedVersioner(std::string url, std::string query, std::function<int32_t(bool)> build)
      : RemoteVersioner(std::move(url), std::move(query)), m_build(std::move(build)) {}

  bool Fetch() override {
    ++fetches;
    if (during) during();
    bool ok = true;
    if (!results.empty()) {
      ok = results.front();
      results.pop_front();
    }
    if (ok && stamps) StampAnswer();
    return ok;
  }
  bool Equals(RemoteVersioner& other) override {
    return other.GetUrl() == GetUrl() && other.GetQueryArgument() == GetQueryArgument();
  }
  const SimpleVersionAnswer* GetSimpleAnswer() override { return simple ? &*simple : nullptr; }
  const OnDemandVersionAnswer* GetOnDemandAnswer() override {
    return onDemand ? &*onDemand : nullptr;
  }
  int32_t Build(bool retry) const { return m_build ? m_build(retry) : -1; }

  std::deque<bool> results;
  std::function<void()> during;  // called in each fetch, on the refreshing thread
  bool stamps = true;
  int fetches = 0;
  std::optional<SimpleVersionAnswer> simple;
  std::optional<OnDemandVersionAnswer> onDemand;

 private:
  std::function<int32_t(bool)> m_build;
};

// A game that "runs" until the test ends it. The sessions alive are listed in `alive` (the
// product's map owns them, as it owns real sessions).
class ScriptedSession : public IGameSession {
 public:
  ScriptedSession(std::string parameters, int32_t pid, std::vector<ScriptedSession*>* alive)
      : m_parameters(std::move(parameters)), m_pid(pid), m_alive(alive) {
    m_alive->push_back(this);
  }
  ~ScriptedSession() override { std::erase(*m_alive, this); }

  int32_t GetPid() override { return m_pid; }
  bool IsRunning() override { return running && !m_launchPath.empty(); }
  bool Terminate() override {
    ++terminates;
    const bool was = IsRunning();
    running = false;
    return was;
  }
  std::string GetLaunchPath() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_launchPath;
  }
  void SetLaunchPath(const std::string& path) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_launchPath = path;
  }
  std::string GetParameters() override { return m_parameters; }
  void SetOperation(Scoped<Operation> operation) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operation = std::move(operation);
  }
  // Drops the operation (and with it the session's hold on its product).
  void ReleaseOperation() { SetOperation(nullptr); }

  std::atomic<bool> running{true};
  std::atomic<int> terminates{0};

 private:
  std::mutex m_mutex;
  const std::string m_parameters;
  const int32_t m_pid;
  std::vector<ScriptedSession*>* const m_alive;
  std::string m_launchPath;     // guarded by m_mutex
  Scoped<Operation> m_operation;  // guarded by m_mutex
};

// An update event that notes its runs and answers `result`.
class ScriptedEvent : public OnUpdateEvent {
 public:
  ScriptedEvent(std::string name, bool result, std::vector<std::string>* runs)
      : m_name(std::move(name)), m_result(result), m_runs(runs) {}
  bool Execute(Product& product) override {
    m_runs->push_back(m_name);
    return m_result;
  }

 private:
  std::string m_name;
  bool m_result;
  std::vector<std::string>* m_runs;
};

// A session root that notes what it is asked and, as the real one does when a product's session
// resources go, makes the product forget those sessions.
class ScriptedSessionRoot : public GameSessionRootBase, public ISessionRoot {
 public:
  explicit ScriptedSessionRoot(const Uri& key) : GameSessionRootBase(key) {}
  void AddSession(Product& product, int32_t number) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    added.push_back(product.GetUid() + "/" + std::to_string(number));
  }
  void RemoveProductSessions(Product& product) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      removed.push_back(product.GetUid());
    }
    for (int32_t number : product.GetSessionNumbers()) product.EndSession(number, false);
  }
  std::vector<std::string> added;
  std::vector<std::string> removed;

 private:
  std::mutex m_mutex;
};

// What the scripted services answer, and what they were asked.
struct ServiceScript {
  // Versioners made, in order; each starts with the script of `nextVersioner`.
  std::vector<Scoped<ScriptedVersioner>> versioners;
  std::function<void(ScriptedVersioner&)> prepareVersioner;
  // fetchText: texts by path; each fetch noted as "<path>|<mirrors>|<md5 hex or ->".
  std::map<std::string, std::string> texts;
  std::vector<std::string> textFetches;
  // fetchFile: contents by path, written to the destination.
  std::map<std::string, std::string> files;
  std::vector<std::string> fileFetches;
  // parseConfigXml: its answer, and the settings it reads from an XML "name=value" text.
  bool parseAnswer = true;
  int parses = 0;
  // Sessions: whether a launch works; each launch noted as "<path>|<args joined by ,>|<switcher>".
  bool launchWorks = true;
  std::vector<std::string> launches;
  int32_t launched = 0;
  std::vector<ScriptedSession*> sessions;  // alive, in the order made
  // The elevated instance.
  int32_t executeAnswer = -1;
  std::vector<std::string> executed;
  int32_t deleteAnswer = -1;
  std::vector<std::string> deleted;
  // Update events by "name" member; events run noted in `eventRuns`.
  std::vector<std::string> eventRuns;
  // Handlers made, by maker ("ondemand", "simple", "repair", "backfill", "install").
  std::vector<std::string> handlersMade;
  std::shared_ptr<TaskProbe> probe = std::make_shared<TaskProbe>();
  std::vector<Scoped<ScriptedHandler>> handlers;
  bool simpleMethodsOnly = true;  // makeSimpleUpdater answers null for other methods
  // The uninstall task.
  bool uninstallAdded = true;
  std::vector<Scoped<Operation>> uninstallOperations;
  // Stage reports as "<stage>/<code>".
  std::vector<std::string> stages;
  std::map<std::string, std::string> archiveEntries;  // unused by default
};

// The services over a script (which must outlive them).
inline ProductServices ScriptedServices(ServiceScript& script, Settings* settings) {
  ProductServices services;
  auto makeVersioner = [&script](const std::string& url, const std::string& query,
                                 std::function<int32_t(bool)> build) {
    auto versioner = MakeScoped<ScriptedVersioner>(url, query, std::move(build));
    if (script.prepareVersioner) script.prepareVersioner(*versioner);
    script.versioners.push_back(versioner);
    return Scoped<RemoteVersioner>(versioner.Get());
  };
  services.makeSimpleVersioner = [makeVersioner](const std::string& url, const std::string& code,
                                                 std::function<int32_t(bool)> build) {
    return makeVersioner(url, "simple:" + code, std::move(build));
  };
  services.makeOnDemandVersioner = [makeVersioner](const std::string& url,
                                                   const std::string& code,
                                                   const std::string& key) {
    return makeVersioner(url, "ondemand:" + code + ":" + key, nullptr);
  };
  services.parseConfigXml = [&script](ProductConfig& config, const std::string& code) {
    ++script.parses;
    // "name=value" lines become settings; "server=id url" lines servers.
    std::istringstream lines(config.configXml);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = line.substr(0, equals);
      const std::string value = line.substr(equals + 1);
      if (name == "server") {
        const size_t blank = value.find(' ');
        config.servers.push_back({value.substr(0, blank), value.substr(blank + 1)});
      } else if (name == "priority") {  // "<layout><locale> <url holding the MD5>"
        const size_t blank = value.find(' ');
        ProductConfig::PriorityFile file;
        file.url = value.substr(blank + 1);
        file.md5 = Util::DigestFromHex(file.url.substr(file.url.size() - 32));
        file.fullUrl = config.FirstServerUrl() + file.url;
        config.priorityFiles[Quillmar::Util::HashStringNoCase64(value.substr(0, blank).c_str())] =
            file;
      } else {
        config.settings[name] = value;
      }
    }
    return script.parseAnswer;
  };
  services.selectGameData = [](const json::Object& document, const std::vector<std::string>& tags,
                               json::Object& selected) {
    // The document's members named by a tag are merged, in tag order.
    for (const std::string& tag : tags) {
      auto part = document.Find(tag);
      if (part == document.end() || !part->element.IsObject()) continue;
      for (const json::Object::Member& member : part->element.ConstCast<json::Object>()) {
        selected[member.name] = member.element;
      }
    }
    return !selected.Empty();
  };
  services.fetchText = [&script](const TextFetch& fetch, std::string& text) {
    script.textFetches.push_back(
        fetch.path + "|" + fetch.mirrors + "|" +
        (Quillmar::Util::IsZeroDigest(fetch.md5) ? "-" : Quillmar::Util::DigestToHex(fetch.md5)));
    auto found = script.texts.find(fetch.path);
    if (found == script.texts.end()) return false;
    if (!Quillmar::Util::IsZeroDigest(fetch.md5) &&
        Quillmar::Util::MD5OfText(found->second) != fetch.md5)
      return false;
    text = found->second;
    return true;
  };
  services.fetchFile = [&script](const FileFetch& fetch) {
    script.fileFetches.push_back(fetch.path + "|" + Quillmar::Util::DigestToHex(fetch.md5));
    auto found = script.files.find(fetch.path);
    if (found == script.files.end()) return false;
    std::filesystem::create_directories(std::filesystem::path(fetch.destination).parent_path());
    std::ofstream(fetch.destination, std::ios::binary) << found->second;
    return true;
  };
  services.launchSession = [&script](const std::string& path,
                                     const std::vector<std::string>& arguments, bool switcher) {
    std::string joined;
    for (const std::string& argument : arguments) joined += (joined.empty() ? "" : ",") + argument;
    script.launches.push_back(path + "|" + joined + "|" + (switcher ? "switcher" : "plain"));
    if (!script.launchWorks) return Scoped<IGameSession>();
    std::string parameters;
    for (const std::string& argument : arguments) {
      parameters += (parameters.empty() ? "" : "\n") + argument;
    }
    auto session = MakeScoped<ScriptedSession>(parameters, 4000 + script.launched++,
                                               &script.sessions);
    session->SetLaunchPath(path);
    return Scoped<IGameSession>(session.Get());
  };
  services.restoreSession = [&script](const std::string& parameters, int32_t pid) {
    auto session = MakeScoped<ScriptedSession>(parameters, pid, &script.sessions);
    // A stored session runs while its pid is even: the test decides which games survived.
    session->running = pid % 2 == 0;
    return Scoped<IGameSession>(session.Get());
  };
  services.makeOnUpdateEvent = [&script](const json::Object& definition) {
    auto name = definition.Find("name");
    if (name == definition.end() || !name->element.IsString()) return Scoped<OnUpdateEvent>();
    const std::string text = name->element.ConstCast<json::String>().Value();
    return Scoped<OnUpdateEvent>(new ScriptedEvent(text, text != "fails", &script.eventRuns));
  };
  services.executeElevated = [&script](const std::string& path,
                                       const std::vector<std::string>& arguments) {
    script.executed.push_back(path + " " + (arguments.empty() ? "" : arguments.front()));
    return script.executeAnswer;
  };
  services.deleteFolderElevated = [&script](const std::string& path) {
    script.deleted.push_back(path);
    return script.deleteAnswer;
  };
  auto handler = [&script](const char* made, const char* type) {
    script.handlersMade.push_back(made);
    ScriptedHandler::Script task;
    task.type = type;
    auto made_handler = MakeScoped<ScriptedHandler>(script.probe, task, "Update");
    script.handlers.push_back(made_handler);
    return Scoped<IAsyncHandler>(made_handler.Get());
  };
  services.makeOnDemandUpdater = [handler](const Scoped<Product>&) {
    return handler("ondemand", "update");
  };
  services.makeSimpleUpdater = [handler, &script](const Scoped<Product>& product) {
    if (script.simpleMethodsOnly && !product->IsSimpleUpdate() && !product->IsClientUpdate()) {
      return Scoped<IAsyncHandler>();
    }
    return handler("simple", "simple_update");
  };
  services.makeRepairHandler = [handler](const Scoped<Product>&) {
    return handler("repair", "hdfile_repairondemand");
  };
  services.makeBackfillHandler = [handler](const Scoped<Product>&) {
    return handler("backfill", "backfill");
  };
  services.makeInstallHandler = [handler](const std::string&) {
    return handler("install", "install");
  };
  services.startUninstall = [&script](const Scoped<Product>&, const Scoped<Operation>& operation) {
    if (!script.uninstallAdded) return false;
    script.uninstallOperations.push_back(operation);
    return true;
  };
  // The products of the test's own tree, as the Vedev asks them.
  services.isFolderClaimed = [](const std::string& folder, const std::string& uid) {
    Scoped<GameRootResource> games = FindGameRoot();
    return games && games->IsFolderClaimed(folder, uid);
  };
  services.reportStage = [&script](int32_t stage, int32_t code) {
    script.stages.push_back(std::to_string(stage) + "/" + std::to_string(code));
  };
  services.settings = settings;
  return services;
}

// Parses a JSON object text; an empty object when it is not one.
inline json::Object Object(const std::string& text) {
  json::Object object;
  EXPECT_TRUE(Database::ParseJson(object, text)) << text;
  return object;
}

// The JSON text of an object in the Vedev's fixed form.
inline std::string Text(const json::Object& object) {
  std::string text;
  json::Writer::Write(object, text);
  return text;
}

class ProductTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetProductServices(ScriptedServices(m_script, &m_settings));
  }
  void TearDown() override {
    // The games end, so that every session lets go of its product.
    // Held here while they let go, so that a product going with its last operation takes no
    // session away from under its own call.
    std::vector<Scoped<ScriptedSession>> alive;
    for (ScriptedSession* session : m_script.sessions) alive.emplace_back(session);
    for (const Scoped<ScriptedSession>& session : alive) session->ReleaseOperation();
    alive.clear();
    m_script.handlers.clear();
    Database::ResetForTesting();
    ResetProductServicesForTesting();
    ResetDownloadSettingsForTesting();
    RootTest::TearDown();
  }

  // The database with the hooks of /agent, the tasks and the products; then (unless it was
  // restored) the tree of the start-up. The session root is a scripted one unless
  // `realSessions`.
  void OpenTree(bool load = false, bool realSessions = false) {
    AddProductHooks(m_hooks);
    if (!realSessions) {
      auto products = std::move(m_hooks.makeProductResource);
      m_hooks.makeProductResource = [products](const std::string& word, const Uri& key) {
        return word == "gamesessionroot"
                   ? Scoped<CompositeResource>(new ScriptedSessionRoot(key))
                   : products(word, key);
      };
    }
    Open(load, &MakeStoredProductTask);
    Scoped<UriNode> root = Db()->Find(Uri("/"));
    if (!root) {
      InstallAgent();
      root = Db()->Find(Uri("/"));
    }
    auto* composite = dynamic_cast<CompositeResource*>(root.Get());
    ASSERT_NE(composite, nullptr);
    if (!realSessions && !composite->GetChild(Uri("gamesession"))) {
      composite->AddChild(new ScriptedSessionRoot(Uri("gamesession", true)));
    }
    AddProductRoots(*composite);
    auto* agent = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/agent")).Get());
    if (agent != nullptr && !agent->GetChild(Uri("download"))) {
      agent->AddChild(new DownloadResource(Uri("download", true)));
    }
  }
  ScriptedSessionRoot* Sessions() {
    return dynamic_cast<ScriptedSessionRoot*>(Db()->Find(Uri("/gamesession")).Get());
  }

  // An installed game folder "Games/<name>" holding "Game.app" of the build.
  std::string GameFolder(const std::string& name, int32_t build = 100) {
    const std::string folder = Path("Games/" + name);
    WriteBundle(folder + "/Game.app", build);
    return folder;
  }
  static void WriteBundle(const std::string& bundle, int32_t build) {
    std::filesystem::create_directories(bundle + "/Contents");
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<plist><dict><key>QuillmarFileVersion</key><string>1.2.3." << build
        << "</string></dict></plist>";
  }
  // The record of a "simple update" product installed in `folder`, its program "Game.app";
  // `extra` members ("\"k\":v,...") are added or replace those.
  static std::string Record(const std::string& folder, const std::string& extra = "") {
    json::Object record = Object("{\"product\":\"qor\",\"update_method\":\"simple update\","
                                 "\"binary_launch_path\":\"Game.app\"}");
    record["install_dir"] = folder;
    for (const json::Object::Member& member : Object("{" + extra + "}")) {
      record[member.name] = member.element;
    }
    return Text(record);
  }
  // A product made from a stored record (not published).
  Scoped<Product> Made(const std::string& uid, const std::string& record) {
    auto product = MakeScoped<Product>(uid, false);
    EXPECT_TRUE(product->Restore(json::UnknownElement(Object(record)))) << record;
    return product;
  }
  // A product published as /game/<uid>.
  Scoped<Product> Published(const std::string& uid, const std::string& record) {
    Scoped<Product> product = Made(uid, record);
    EXPECT_TRUE(AddGameResource(product));
    return product;
  }
  // The answer's body as an object.
  static json::Object Body(const Answer& answer) { return Object(answer.body); }

  ServiceScript m_script;
};

}  // namespace Vedev::Testing
