// The resource database: its registry, agent.db written and read back in its exact format, the
// companion files, stored entries that are not restored, damaged files, failed saves, stored
// tasks, and the shutdown.
#include "agent/service/resources/Database.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "agent/service/resources/RootResources.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"

namespace Vedev::Testing {
namespace {

// The tree of BuildTree as agent.db holds it: members in key order ("/agent" sorts before "/"),
// the update root written under its non-persistent alias "/temp", which sorts first of its keys,
// and the non-persistent "/scratch" left out.
const char kTreeText[] =
    "{\n"
    "\t\"/agent\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"composite\" : [\n"
    "\t\t\t\t\"download\"\n"
    "\t\t\t]\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/agent\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"root\" : [\n"
    "\t\t\t\t\"agent\",\n"
    "\t\t\t\t\"update\"\n"
    "\t\t\t]\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/temp\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"updateroot\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/update\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/agent/download\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"download\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/agent/download\"\n"
    "\t\t]\n"
    "\t}\n"
    "}";

// agent.db as the Vedev wrote it before saves copied unchanged entries: aliases persistent and
// not, a non-persistent child, a name to escape, composites three deep.
const char kEarlierFile[] =
    "{\n"
    "\t\"/\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"root\" : [\n"
    "\t\t\t\t\"game\",\n"
    "\t\t\t\t\"backfill\",\n"
    "\t\t\t\t\"extra\"\n"
    "\t\t\t]\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/extra\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"composite\" : [\n"
    "\t\t\t\t\"say \\\"hi\\\"\\\\now\",\n"
    "\t\t\t\t\"inner\"\n"
    "\t\t\t]\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/extra\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/game/alpha\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"game\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/game/alpha\",\n"
    "\t\t\t\"/first\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/game/beta\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"game\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/game/beta\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/extra/inner\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"composite\" : [\n"
    "\t\t\t\t\"deep\"\n"
    "\t\t\t]\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/extra/inner\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/game/gamma\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"game\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/game/gamma\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/extra/say \\\"hi\\\"\\\\now\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"composite\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/extra/say \\\"hi\\\"\\\\now\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/extra/inner/deep\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"download\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/extra/inner/deep\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/backfill\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"backfillroot\" : []\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/backfill\"\n"
    "\t\t]\n"
    "\t},\n"
    "\t\"/game\" : {\n"
    "\t\t\"resource\" : {\n"
    "\t\t\t\"gameroot\" : [\n"
    "\t\t\t\t\"beta\",\n"
    "\t\t\t\t\"gamma\",\n"
    "\t\t\t\t\"alpha\"\n"
    "\t\t\t]\n"
    "\t\t},\n"
    "\t\t\"links\" : [\n"
    "\t\t\t\"/game\"\n"
    "\t\t]\n"
    "\t}\n"
    "}";

// A task resource as agent.db knows it: its type word and a stored state.
class StoredTaskResource : public Resource {
 public:
  explicit StoredTaskResource(const Uri& key) : Resource(key) {}
  void WriteJson(json::Object& object) override { object["async_task"] = json::Object(); }
  const char* GetType() const override { return "async_task"; }
  void Cancel(bool shuttingDown) override { cancels += shuttingDown ? 1 : 0; }
  int cancels = 0;
};

class AgentRoot : public CompositeResource {
 public:
  explicit AgentRoot(const Uri& key) : CompositeResource(key) {}
  const char* GetType() const override { return "agentroot"; }
};

class DatabaseTest : public ResourceTest {
 protected:
  void Reopen() {
    Database::ResetForTesting();
    Database::SetHooks(m_hooks);
    OpenDatabase();
  }
  // "/" with "agent" (holding "download") and "update" (also reachable as the non-persistent
  // "/temp"), and a non-persistent plain child "scratch".
  void BuildTree() {
    RootResource* root = InstallRoot();
    auto* agent = new CompositeResource(Uri("agent", true));
    root->AddChild(agent);
    agent->AddChild(new DownloadResourceBase(Uri("download", true)));
    auto* update = new BaseRootResource(Uri("update", true), "updateroot");
    root->AddChild(update);
    ASSERT_TRUE(Db()->Link(Uri("/update"), Uri("/temp")));
    root->AddChild(new PlainResource(Uri("scratch")), false);
  }
  std::string SavedText() const { return ReadText("agent.db"); }

  DatabaseHooks m_hooks;
};

TEST_F(DatabaseTest, TheSavedFileHasTheExactFormat) {
  OpenDatabase();
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), kTreeText);
  EXPECT_FALSE(Exists("agent.db.new"));
  EXPECT_FALSE(Exists("agent.db.old"));
}

TEST_F(DatabaseTest, ALoadRestoresTheTreeItWasSavedFrom) {
  OpenDatabase();
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  auto lines = [&](const std::string& start) {
    const std::string log = LogText();
    size_t count = 0;
    for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1))
      ++count;
    return count;
  };
  const size_t inserts = lines("Database Insert: ");
  Reopen();
  // One line for the load, none per key.
  EXPECT_EQ(lines("Database Insert: "), inserts);
  EXPECT_EQ(lines("Database Load: 4 keys from "), 1u);
  Scoped<UriNode> root = Db()->Find(Uri("/"));
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->GetType(), "root");
  Scoped<UriNode> update = Db()->Find(Uri("/update"));
  ASSERT_NE(dynamic_cast<BaseRootResource*>(update.Get()), nullptr);
  EXPECT_STREQ(update->GetType(), "updateroot");
  EXPECT_FALSE(Db()->Find(Uri("/temp")));  // a non-persistent key is not stored
  EXPECT_FALSE(Db()->Find(Uri("/scratch")));
  auto* agent = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/agent")).Get());
  ASSERT_NE(agent, nullptr);
  // Children are linked to the nodes their own entries registered.
  EXPECT_EQ(agent->GetChild(Uri("download")), Db()->Find(Uri("/agent/download")));
  EXPECT_EQ(Call(kMethodGet, "/agent").body,
            "{\n\t\"download\" : {\n\t\t\"link\" : \"/agent/download\"\n\t}\n}");
  ASSERT_TRUE(Db()->Save());
  // The same tree, but for the alias: the update root is now written under its own key.
  std::string expected = kTreeText;
  expected.replace(expected.find("\"/temp\""), strlen("\"/temp\""), "\"/update\"");
  EXPECT_EQ(SavedText(), expected);
}

// A save after keys and children came and went writes the tree as it is now, the same text as
// a database that never saved before the changes.
TEST_F(DatabaseTest, ASaveAfterTheTreeChangedWritesItAsItIsNow) {
  auto change = [this] {
    auto* root = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/")).Get());
    auto* agent = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/agent")).Get());
    ASSERT_NE(root, nullptr);
    ASSERT_NE(agent, nullptr);
    agent->RemoveChild(Uri("download"));
    root->AddChild(new CompositeResource(Uri("extra", true)));
    Db()->Remove(Uri("/temp"));
    agent->AddChild(new CompositeResource(Uri("later", true)));
    agent->ClearChildren();
    agent->AddChild(new DownloadResourceBase(Uri("download", true)));
  };
  OpenDatabase();
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  ASSERT_EQ(SavedText(), kTreeText);
  change();
  ASSERT_TRUE(Db()->Save());
  const std::string changed = SavedText();
  EXPECT_NE(changed.find("\"/extra\""), std::string::npos);

  Database::ResetForTesting();
  ASSERT_EQ(unlink(Path("agent.db").c_str()), 0);
  OpenDatabase();
  BuildTree();
  change();
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), changed);
}

enum class Place { kFirst, kMiddle, kLast };

// Whether `key` takes that place among `sorted` (in key order, four keys at least): the middle
// is anywhere between the first and the last quarter.
bool TakesPlace(const Uri& key, Place place, const std::vector<Uri>& sorted) {
  switch (place) {
    case Place::kFirst:
      return key < sorted.front();
    case Place::kLast:
      return sorted.back() < key;
    case Place::kMiddle:
      return sorted[sorted.size() / 4] < key && key < sorted[sorted.size() * 3 / 4];
  }
  return false;
}

// A name for a child of "/" that takes `place` both among the database's `keys` (as "/" + the
// name) and among the names of the children of "/", so that what a save writes of it comes
// there in the registry's order and in the parent's list.
std::string NameAt(Place place, std::vector<Uri> keys, std::vector<Uri> names) {
  std::sort(keys.begin(), keys.end());
  std::sort(names.begin(), names.end());
  for (int at = 0;; ++at) {
    const std::string name = "n" + std::to_string(at);
    if (TakesPlace(Uri("/" + name), place, keys) && TakesPlace(Uri(name), place, names)) {
      return name;
    }
  }
}

// A save copies from the save before what did not change since: after each kind of change
// (and after a second save with none), the text is the one a database that never saved before
// writes of the same tree.
TEST_F(DatabaseTest, EveryChangeBetweenTwoSavesIsInTheSecond) {
  auto composite = [](const char* path) {
    return Scoped<CompositeResource>(
        dynamic_cast<CompositeResource*>(Database::Instance()->Find(Uri(path)).Get()));
  };
  // More keys than a save moves in place: spread over the whole order.
  auto many = [](const char* prefix) {
    std::vector<std::string> list;
    for (int at = 0; at < 40; ++at) list.push_back(prefix + std::to_string(at));
    return list;
  };
  // The keys of the tree the changes start from, and the children of "/" among them: first
  // those of BuildTree, "/g" and many "/k<n>", then three children of "/" that changes remove,
  // then three that changes add, each at the front, in the middle and at the end of both orders.
  std::vector<Uri> keys = {Uri("/"),    Uri("/agent"),   Uri("/agent/download"), Uri("/update"),
                           Uri("/temp"), Uri("/scratch"), Uri("/g")};
  std::vector<Uri> names = {Uri("agent"), Uri("update"), Uri("scratch"), Uri("g")};
  for (const std::string& name : many("k")) {
    keys.push_back(Uri("/" + name));
    names.push_back(Uri(name));
  }
  auto pick = [&](Place place) {
    const std::string name = NameAt(place, keys, names);
    keys.push_back(Uri("/" + name));
    names.push_back(Uri(name));
    return name;
  };
  const std::string present[] = {pick(Place::kFirst), pick(Place::kMiddle), pick(Place::kLast)};
  const std::string added[] = {pick(Place::kFirst), pick(Place::kMiddle), pick(Place::kLast)};
  const char* const places[] = {"at the front", "in the middle", "at the end"};
  auto add = [&](const std::string& name) {
    composite("/")->AddChild(new CompositeResource(Uri(name, true)));
  };
  auto remove = [&](const std::string& name) { composite("/")->RemoveChild(Uri(name)); };
  struct Change {
    std::string what;
    std::function<void()> apply;
  };
  std::vector<Change> changes = {
      {"a child removed", [&] { composite("/agent")->RemoveChild(Uri("download")); }},
      {"a child added",
       [&] { composite("/agent")->AddChild(new CompositeResource(Uri("later", true))); }},
      {"a child replaced by a node of another class",
       [&] {
         composite("/agent")->SetChild(Uri("download", true),
                                       new CompositeResource(Uri("download", true)));
       }},
      {"a child removed and another made under its name",
       [&] {
         composite("/agent")->RemoveChild(Uri("download"));
         composite("/agent")->AddChild(new CompositeResource(Uri("download", true)));
       }},
      {"all children dropped", [&] { composite("/agent")->ClearChildren(); }},
      {"a persistent link added", [&] { Db()->Link(Uri("/update"), Uri("/alias", true)); }},
      {"the alias that named the entry removed", [&] { Db()->Remove(Uri("/temp")); }},
      {"the full key removed while another key stays",
       [&] {
         Db()->Link(Uri("/agent/download"), Uri("/dl", true));
         Db()->Remove(Uri("/agent/download"));
       }},
      {"a child unregistered elsewhere and dropped by the next listing",
       [&] {
         Db()->Remove(Uri("/agent/download"));
         Call(kMethodGet, "/agent");
       }},
      {"a name made persistent",
       [&] { composite("/")->AddChild(new PlainResource(Uri("scratch")), true); }},
      {"the state of a node of another module",
       [&] {
         dynamic_cast<GameWithState*>(Db()->Find(Uri("/g")).Get())->state = 2.0;
       }},
      {"many keys added all over the order",
       [&] {
         for (const std::string& name : many("m")) add(name);
       }},
      {"many keys removed all over the order",
       [&] {
         for (const std::string& name : many("k")) remove(name);
       }},
      {"many keys added and others removed",
       [&] {
         const std::vector<std::string> removed = many("k");
         for (size_t at = 0; at < removed.size(); at += 2) remove(removed[at]);
         for (const std::string& name : many("m")) add(name);
       }},
      {"a key added at the front and another removed at the end",
       [&] {
         add(added[0]);
         remove(present[2]);
       }},
  };
  for (int at = 0; at < 3; ++at) {
    const std::string where = places[at];
    changes.push_back({"a key added " + where, [&, at] { add(added[at]); }});
    changes.push_back({"a key removed " + where, [&, at] { remove(present[at]); }});
    changes.push_back({"a key added " + where + ", saved, and removed again",
                       [&, at] {
                         add(added[at]);
                         ASSERT_TRUE(Db()->Save());
                         remove(added[at]);
                       }});
    changes.push_back({"a key removed " + where + ", saved, and made again",
                       [&, at] {
                         remove(present[at]);
                         ASSERT_TRUE(Db()->Save());
                         add(present[at]);
                       }});
    changes.push_back({"a key added " + where + " and removed before the save",
                       [&, at] {
                         add(added[at]);
                         remove(added[at]);
                       }});
  }
  auto build = [&] {
    BuildTree();
    composite("/")->AddChild(new GameWithState(Uri("g", true)));
    for (const std::string& name : present) add(name);
    for (const std::string& name : many("k")) add(name);
  };
  for (const Change& change : changes) {
    Database::ResetForTesting();
    unlink(DatabasePath().c_str());
    OpenDatabase();
    build();
    ASSERT_TRUE(Db()->Save());
    change.apply();
    ASSERT_TRUE(Db()->Save());
    const std::string changed = SavedText();
    ASSERT_TRUE(Db()->Save());
    EXPECT_EQ(SavedText(), changed) << change.what << ", saved once more";

    Database::ResetForTesting();
    unlink(DatabasePath().c_str());
    OpenDatabase();
    build();
    change.apply();
    ASSERT_TRUE(Db()->Save());
    EXPECT_EQ(SavedText(), changed) << change.what;
  }
}

// Changes made while saving was switched off are in the first save after it is switched on.
TEST_F(DatabaseTest, ChangesWhileSavingWasOffAreInTheNextSave) {
  OpenDatabase();
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  Db()->SetSaveEnabled(false);
  dynamic_cast<CompositeResource*>(Db()->Find(Uri("/agent")).Get())->RemoveChild(Uri("download"));
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), kTreeText);
  Db()->SetSaveEnabled(true);
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText().find("\"download\""), std::string::npos) << SavedText();
}

// A file an earlier Vedev saved loads whole, and the loaded tree saves to the same bytes, also
// once more when nothing changed.
TEST_F(DatabaseTest, AFileSavedByAnEarlierVersionLoadsAndSavesTheSame) {
  WriteText("agent.db", kEarlierFile);
  OpenDatabase();
  EXPECT_EQ(Db()->KeyCount(), 11u);  // ten entries, one of them with a second link
  EXPECT_EQ(Db()->Find(Uri("/first")), Db()->Find(Uri("/game/alpha")));
  auto* extra = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/extra")).Get());
  ASSERT_NE(extra, nullptr);
  EXPECT_TRUE(extra->GetChild(Uri("say \"hi\"\\now")));
  auto* inner = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/extra/inner")).Get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetChild(Uri("deep")), Db()->Find(Uri("/extra/inner/deep")));
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), kEarlierFile);
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), kEarlierFile);
}

// A node of another module's class is saved with its whole state, under the first of its keys,
// with every persistent key among its links in key order, and reads back.
TEST_F(DatabaseTest, ANodeOfAnotherModuleIsSavedWithItsOwnStateAndEveryLink) {
  OpenDatabase();
  RootResource* root = InstallRoot();
  root->AddChild(new GameWithState(Uri("g", true)));
  ASSERT_TRUE(Db()->Link(Uri("/g"), Uri("/alias", true)));
  ASSERT_TRUE(Db()->Save());
  const Uri first = std::min(Uri("/g"), Uri("/alias"));
  const Uri second = std::max(Uri("/g"), Uri("/alias"));
  const std::string entry = "\t\"" + first.GetPath() +
                            "\" : {\n"
                            "\t\t\"resource\" : {\n"
                            "\t\t\t\"game\" : {\n"
                            "\t\t\t\t\"state\" : 1.000000\n"
                            "\t\t\t}\n"
                            "\t\t},\n"
                            "\t\t\"links\" : [\n"
                            "\t\t\t\"" + first.GetPath() + "\",\n"
                            "\t\t\t\"" + second.GetPath() + "\"\n"
                            "\t\t]\n"
                            "\t}";
  const std::string text = SavedText();
  EXPECT_NE(text.find(entry), std::string::npos) << text;
  // Written once: the second key is no member of its own.
  EXPECT_EQ(text.find("\t\"" + second.GetPath() + "\" : {"), std::string::npos) << text;

  Reopen();
  Scoped<UriNode> game = Db()->Find(Uri("/g"));
  ASSERT_NE(dynamic_cast<GameResourceBase*>(game.Get()), nullptr);
  EXPECT_EQ(Db()->Find(Uri("/alias")), game);
}

TEST_F(DatabaseTest, CompanionFilesAtLoad) {
  const std::string a = "{\"/a\":{\"resource\":{\"composite\":[]},\"links\":[\"/a\"]}}";
  const std::string b = "{\"/b\":{\"resource\":{\"composite\":[]},\"links\":[\"/b\"]}}";
  struct Case {
    const char* name;
    const char* db;
    const char* old;
    const char* fresh;
    const char* found;
    bool oldLeft;
  } cases[] = {
      {"only the old file", nullptr, a.c_str(), nullptr, "/a", false},
      {"both", b.c_str(), a.c_str(), nullptr, "/b", true},
      {"a partial new file", b.c_str(), nullptr, "{\"/a\":{\"res", "/b", false},
      {"only a new file", nullptr, nullptr, a.c_str(), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database::ResetForTesting();
    for (const char* name : {"agent.db", "agent.db.old", "agent.db.new"}) unlink(Path(name).c_str());
    if (c.db != nullptr) WriteText("agent.db", c.db);
    if (c.old != nullptr) WriteText("agent.db.old", c.old);
    if (c.fresh != nullptr) WriteText("agent.db.new", c.fresh);
    OpenDatabase();
    if (c.found != nullptr) {
      EXPECT_TRUE(Db()->Find(Uri(c.found)));
      EXPECT_EQ(Db()->KeyCount(), 1u);
    } else {
      EXPECT_EQ(Db()->KeyCount(), 0u);
    }
    EXPECT_EQ(Exists("agent.db.old"), c.oldLeft);
  }
}

TEST_F(DatabaseTest, StoredEntriesThatAreNotRestored) {
  m_hooks.makeStoredTask = [](const Uri& key) {
    return Scoped<UriNode>(new StoredTaskResource(key));
  };
  WriteText("agent.db",
            "{"
            "\"/two\":{\"resource\":{\"composite\":[],\"root\":[]},\"links\":[\"/two\"]},"
            "\"/task\":{\"resource\":{\"ASYNC_TASK\":{}},\"links\":[\"/task\"]},"
            "\"/caps\":{\"resource\":{\"COMPOSITE\":[]},\"links\":[\"/caps\"]},"
            "\"/number\":7,"
            "\"/unreached\":{\"resource\":{\"composite\":[]},\"links\":[]},"
            "\"/plain\":{\"resource\":{\"default\":{}},\"links\":[\"/plain\"]},"
            "\"/register\":{\"resource\":{\"registerroot\":[]},\"links\":[\"/register\"]},"
            "\"/again\":{\"resource\":{\"composite\":[]},\"links\":[\"/caps\",\"/again\"]}"
            "}");
  Reopen();
  for (const char* path : {"/two", "/task", "/number", "/unreached", "/plain", "/register"}) {
    EXPECT_FALSE(Db()->Find(Uri(path))) << path;
  }
  ASSERT_TRUE(Db()->Find(Uri("/caps")));
  EXPECT_STREQ(Db()->Find(Uri("/caps"))->GetType(), "composite");
  // A link key already taken is skipped; the node keeps its other link.
  ASSERT_TRUE(Db()->Find(Uri("/again")));
  EXPECT_NE(Db()->Find(Uri("/again")), Db()->Find(Uri("/caps")));
  EXPECT_EQ(Db()->KeyCount(), 2u);
}

// The products module's hook makes its own classes of stored entries; a word it does not make
// falls to the database's table, and every game it makes gets its sessions restored.
TEST_F(DatabaseTest, TheProductHookMakesItsResourcesFirst) {
  struct Game : GameResourceBase {
    explicit Game(const Uri& key, std::vector<std::string>* restored)
        : GameResourceBase(key), m_restored(restored) {}
    void RestoreSessions(GameSessionRootBase& sessions) override {
      m_restored->push_back(GetFullUri().GetPath());
    }
    std::vector<std::string>* m_restored;
  };
  std::vector<std::string> words;
  std::vector<std::string> restored;
  m_hooks.makeProductResource = [&](const std::string& word, const Uri& key) {
    words.push_back(word);
    return strcasecmp(word.c_str(), "game") == 0
               ? Scoped<CompositeResource>(new Game(key, &restored))
               : nullptr;
  };
  WriteText("agent.db",
            "{"
            "\"/gamesession\":{\"resource\":{\"gamesessionroot\":[]},\"links\":[\"/gamesession\"]},"
            "\"/game\":{\"resource\":{\"gameroot\":[\"a\"]},\"links\":[\"/game\"]},"
            "\"/game/a\":{\"resource\":{\"Game\":{}},\"links\":[\"/game/a\"]}"
            "}");
  Reopen();
  EXPECT_EQ(words, (std::vector<std::string>{"gamesessionroot", "gameroot", "Game"}));
  EXPECT_STREQ(Db()->Find(Uri("/game"))->GetType(), "gameroot");
  EXPECT_NE(dynamic_cast<Game*>(Db()->Find(Uri("/game/a")).Get()), nullptr);
  EXPECT_EQ(restored, (std::vector<std::string>{"/game/a"}));
}

// Two entries that claim the same link: the second gets none, and it takes no children either,
// so that it leaves the first one's children in place when it goes.
TEST_F(DatabaseTest, AnEntryThatGotNoLinkTakesNoChildren) {
  WriteText("agent.db",
            "{\"/\":{\"resource\":{\"root\":[\"agent\"]},\"links\":[\"/\"]},"
            "\"/again/\":{\"resource\":{\"root\":[\"agent\"]},\"links\":[\"/\"]},"
            "\"/agent\":{\"resource\":{\"composite\":[]},\"links\":[\"/agent\"]}}");
  Reopen();
  EXPECT_TRUE(Db()->Find(Uri("/agent")));
  ASSERT_TRUE(Db()->Save());
  const std::string saved = SavedText();
  EXPECT_NE(saved.find("\"/agent\""), std::string::npos) << saved;
  Reopen();
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), saved);
}

// Children are linked to the nodes their entries registered whatever order a file lists the
// entries in (one edited by hand), under any of a node's keys, names ignoring letter case.
TEST_F(DatabaseTest, EntriesInAnyOrderAreLinkedToTheirChildren) {
  WriteText("agent.db",
            "{\"/agent/download\":{\"resource\":{\"download\":[]},\"links\":[\"/agent/download\"]},"
            "\"/agent\":{\"resource\":{\"composite\":[\"Download\"]},\"links\":[\"/agent\"]},"
            "\"/\":{\"resource\":{\"root\":[\"agent\",\"update\"]},\"links\":[\"/\"]},"
            "\"/u\":{\"resource\":{\"updateroot\":[]},\"links\":[\"/second\",\"/update\"]}}");
  Reopen();
  auto* root = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/")).Get());
  auto* agent = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/agent")).Get());
  ASSERT_NE(root, nullptr);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(root->GetChild(Uri("agent")).Get(), agent);
  const Scoped<UriNode> download = Db()->Find(Uri("/agent/download"));
  ASSERT_TRUE(download);
  EXPECT_EQ(agent->GetChild(Uri("download")), download);
  const Scoped<UriNode> update = Db()->Find(Uri("/update"));
  ASSERT_TRUE(update);
  EXPECT_EQ(Db()->Find(Uri("/second")), update);
  EXPECT_EQ(root->GetChild(Uri("update")), update);
}

// A child registered before the load is linked as well as those the file's entries registered.
TEST_F(DatabaseTest, AChildRegisteredBeforeTheLoadIsLinkedToo) {
  OpenDatabase();  // no file yet
  Scoped<UriNode> early(new DownloadResourceBase(Uri("early", true)));
  ASSERT_TRUE(Db()->Insert(Uri("/agent/early", true), early.Get()));
  WriteText("agent.db",
            "{\"/agent\":{\"resource\":{\"composite\":[\"early\",\"late\"]},"
            "\"links\":[\"/agent\"]},"
            "\"/agent/late\":{\"resource\":{\"download\":[]},\"links\":[\"/agent/late\"]}}");
  Db()->Load();
  auto* agent = dynamic_cast<CompositeResource*>(Db()->Find(Uri("/agent")).Get());
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->GetChild(Uri("early")), early);
  EXPECT_EQ(agent->GetChild(Uri("late")), Db()->Find(Uri("/agent/late")));
  EXPECT_TRUE(agent->GetChild(Uri("late")));
}

TEST_F(DatabaseTest, BadJsonStartsEmptyAndKeepsTheDamagedFileAside) {
  const std::string tree = kTreeText;
  const std::string lastEntry = tree.substr(tree.rfind(",\n\t\"/agent/download\""));
  struct Case {
    std::string damaged;
    std::string logged;
  };
  // A fault anywhere leaves every entry unmade, those before it included.
  const Case cases[] = {
      {"{\n  \"/\" : x\n}", "Unexpected character in stream: x \" at line 2, offset 9"},
      {tree.substr(0, tree.size() - 1), "Unexpected End of token stream \" at line 1, offset 1"},
      {tree.substr(0, tree.size() - 2) + lastEntry,
       "Duplicate object member token: /agent/download \" at line 39, offset 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged);
    Database::ResetForTesting();
    WriteText("agent.db", c.damaged);
    OpenDatabase();
    EXPECT_EQ(Db()->KeyCount(), 0u);
    EXPECT_TRUE(Logged("Bad JSON in Database. Details: \" " + c.logged + "\n", kLogErrors))
        << LogText(kLogErrors);
    EXPECT_EQ(ReadText("agent.db.bad"), c.damaged);
    EXPECT_FALSE(Exists("agent.db"));
  }
  // The next save starts a fresh file and leaves the damaged one for inspection.
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), kTreeText);
  EXPECT_EQ(ReadText("agent.db.bad"), cases[2].damaged);
}

TEST_F(DatabaseTest, AStaleOldFileNeverBlocksASave) {
  WriteText("agent.db", "{\"/a\":{\"resource\":{\"composite\":[]},\"links\":[\"/a\"]}}");
  WriteText("agent.db.old", "{\"/stale\":{\"resource\":{\"composite\":[]},\"links\":[\"/stale\"]}}");
  OpenDatabase();
  EXPECT_TRUE(Db()->Find(Uri("/a")));
  EXPECT_TRUE(Exists("agent.db.old"));
  Db()->Remove(Uri("/a"));
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText(), kTreeText);
  EXPECT_FALSE(Exists("agent.db.old"));
}

TEST_F(DatabaseTest, AFailedSaveIsLoggedKeepsTheFileAndIsTriedAgain) {
  OpenDatabase();
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  Db()->Remove(Uri("/agent"));
  // A folder where the new file belongs cannot be created as a file.
  ASSERT_EQ(mkdir(Path("agent.db.new").c_str(), 0700), 0);
  EXPECT_FALSE(Db()->Save());
  EXPECT_TRUE(Logged("Database save failed: cannot create " + Path("agent.db.new") + "\n",
                     kLogErrors));
  EXPECT_EQ(SavedText(), kTreeText);
  ASSERT_EQ(rmdir(Path("agent.db.new").c_str()), 0);
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText().find("\"/agent\""), std::string::npos);
}

TEST_F(DatabaseTest, WithoutTheFileASaveLogsTheTextAndWithoutSavingNothing) {
  Database::Open(DatabasePath().c_str(), true, false, false);
  BuildTree();
  ASSERT_TRUE(Db()->Save());
  EXPECT_FALSE(Exists("agent.db"));
  EXPECT_TRUE(Logged(std::string("Serialized Database:\n-------------------------------------------"
                                 "\n\n") +
                     kTreeText + "\n"));
  Database::ResetForTesting();
  Database::Open(DatabasePath().c_str(), false, true, true);
  BuildTree();
  EXPECT_TRUE(Db()->Save());
  EXPECT_FALSE(Exists("agent.db"));
}

TEST_F(DatabaseTest, RegistryOperations) {
  OpenDatabase(false, false, false);
  std::atomic<int> deleted{0};
  auto* first = new PlainResource(Uri("/k"), &deleted);
  auto* second = new PlainResource(Uri("/k"), &deleted);
  Scoped<UriNode> holdSecond(second);
  EXPECT_TRUE(Db()->Insert(Uri("/k"), first));
  EXPECT_FALSE(Db()->Insert(Uri("/K"), second));
  EXPECT_EQ(Db()->Find(Uri("/k")).Get(), first);
  EXPECT_FALSE(second->IsRegistered());

  Db()->Swap(Uri("/k"), second);
  EXPECT_EQ(Db()->Find(Uri("/k")).Get(), second);
  EXPECT_EQ(deleted, 1);  // the old node lost its key and with it its last reference

  // Only exact keys are found, not paths below a registered one.
  EXPECT_FALSE(Db()->Find(Uri("/k/child")));
  EXPECT_FALSE(Db()->Find(Uri("/k/")));
  Db()->Remove(Uri("/free"));
  EXPECT_EQ(Db()->KeyCount(), 1u);
  for (const char* line : {"Database Insert: /k\n", "Database Insert: /K\n", "Database Swap: /k\n"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  EXPECT_FALSE(Logged("Database Remove: /free\n"));
  holdSecond.Reset();
  Db()->Remove(Uri("/k"));
  EXPECT_EQ(deleted, 2);
}

TEST_F(DatabaseTest, StoredTasksSurviveStartUpOnlyWhenAClientStillListsThem) {
  std::vector<std::string> asked;
  m_hooks.makeStoredTask = [](const Uri& key) {
    return Scoped<UriNode>(new StoredTaskResource(key));
  };
  m_hooks.keepStoredTask = [&asked](UriNode* agent, UriNode* task, const json::UnknownElement& s) {
    asked.push_back(task->GetFullUri().GetPath() + (agent != nullptr ? " with agent" : ""));
    return s.IsObject() && s.ConstCast<json::Object>().Find("keep") !=
                               s.ConstCast<json::Object>().end();
  };
  WriteText("agent.db",
            "{"
            "\"/agent\":{\"resource\":{\"composite\":[\"task1\",\"task2\"]},\"links\":[\"/agent\"]},"
            "\"/agent/task1\":{\"resource\":{\"async_task\":{\"keep\":1}},"
            "\"links\":[\"/agent/task1\"]},"
            "\"/agent/task2\":{\"resource\":{\"async_task\":{}},\"links\":[\"/agent/task2\"]}"
            "}");
  Reopen();
  ASSERT_TRUE(Db()->Find(Uri("/agent/task2")));
  Db()->DropStaleResources();
  EXPECT_EQ(asked, (std::vector<std::string>{"/agent/task1 with agent", "/agent/task2 with agent"}));
  EXPECT_TRUE(Db()->Find(Uri("/agent/task1")));
  EXPECT_FALSE(Db()->Find(Uri("/agent/task2")));
  EXPECT_EQ(Call(kMethodGet, "/agent").body,
            "{\n\t\"task1\" : {\n\t\t\"link\" : \"/agent/task1\"\n\t}\n}");
  ASSERT_TRUE(Db()->Save());
  EXPECT_EQ(SavedText().find("task2"), std::string::npos) << SavedText();
}

TEST_F(DatabaseTest, ShutdownCancelsWaitsSavesAndTearsDown) {
  std::vector<std::string> steps;
  m_hooks.cancelSelfUpdate = [&steps](UriNode* agent) { steps.push_back("self update"); };
  m_hooks.waitForSerializedTasks = [&steps] { steps.push_back("wait"); };
  m_hooks.requestFlush = [&steps] { steps.push_back("flush"); };
  Reopen();
  std::atomic<int> deleted{0};
  auto* agent = new AgentRoot(Uri("/agentroot", true));
  Db()->Insert(Uri("/agentroot", true), agent);
  auto* task = new StoredTaskResource(Uri("/task", true));
  Scoped<UriNode> holdTask(task);
  Db()->Insert(Uri("/task", true), task);
  Db()->Insert(Uri("/task2"), task);
  auto* plain = new PlainResource(Uri("/plain", true), &deleted);
  Db()->Insert(Uri("/plain", true), plain);
  Db()->RequestFlush();

  Database::Shutdown();
  EXPECT_FALSE(Database::Instance());
  EXPECT_EQ(task->cancels, 2);  // once per key
  EXPECT_EQ(steps, (std::vector<std::string>{"flush", "self update", "wait"}));
  EXPECT_NE(SavedText().find("\"/plain\""), std::string::npos);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(task->IsRegistered());
}

TEST_F(DatabaseTest, TheProcessRegistryIsMadeThroughItsHook) {
  struct Registry : ProcessRegistryBase {
    int marker = 42;
  };
  m_hooks.makeProcessRegistry = [] { return std::make_unique<Registry>(); };
  Reopen();
  auto* registry = dynamic_cast<Registry*>(&Db()->GetProcessRegistry());
  ASSERT_NE(registry, nullptr);
  // Writers may read while they write: both mutexes are recursive.
  ProcessRegistryBase::LockGuard write(*registry, ProcessRegistryBase::kLockWrite);
  ProcessRegistryBase::LockGuard read(*registry, ProcessRegistryBase::kLockRead);
  Db()->LockProcessRegistry(ProcessRegistryBase::kLockWrite);
  Db()->UnlockProcessRegistry(ProcessRegistryBase::kLockWrite);
}

TEST_F(DatabaseTest, AnEmptyPathMeansAgentDbInTheBaseFolder) {
  Database::Open("", true, true, true, (m_dir + "/").c_str());
  EXPECT_EQ(Db()->GetPath(), m_dir + "/agent.db");
}

}  // namespace
}  // namespace Vedev::Testing
