// Composite resources: children registered under the composite's key, listed in key order,
// replaced, removed, moved with a re-keyed parent, and the state agent.db keeps of them.
#include "agent/service/resources/CompositeResource.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "agent/service/resources/RootResources.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace Vedev::Testing {
namespace {

std::string Text(const json::Object& object) {
  std::string text;
  json::Writer::Write(object, text);
  return text;
}

std::vector<std::string> MemberNames(const json::Object& object) {
  std::vector<std::string> names;
  for (const json::Object::Member& member : object) names.push_back(member.name);
  return names;
}

class CompositeTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    OpenDatabase(false, false, false);
    m_root = InstallRoot();
  }
  // A new composite child of `parent`, persistent.
  static CompositeResource* AddComposite(CompositeResource* parent, const char* name) {
    auto* child = new CompositeResource(Uri(name, true));
    EXPECT_TRUE(parent->AddChild(child));
    return child;
  }
  // The answer of a GET, read back.
  static json::Object Listing(const char* path) {
    const Answer answer = Call(kMethodGet, path);
    EXPECT_EQ(answer.status, 200) << path;
    json::Object object;
    json::Reader::Read(answer.body, object);
    return object;
  }
  static std::string StoredState(CompositeResource* composite) {
    json::Object state;
    composite->WriteJson(state);
    return Text(state);
  }

  RootResource* m_root = nullptr;
};

TEST_F(CompositeTest, ChildrenAreRegisteredUnderTheCompositesKey) {
  CompositeResource* agent = AddComposite(m_root, "agent");
  CompositeResource* update = AddComposite(m_root, "update");
  AddComposite(update, "x");
  EXPECT_EQ(Db()->Find(Uri("/agent")).Get(), agent);
  EXPECT_EQ(agent->GetFullUri().GetPath(), "/agent");
  EXPECT_TRUE(agent->GetFullUri().IsPersistent());
  ASSERT_TRUE(Db()->Find(Uri("/update/x")));
  EXPECT_EQ(Db()->Find(Uri("/update/x"))->GetParentUri().GetPath(), "/update");

  // A composite registered nowhere puts its children under "/" + its own name.
  CompositeResource loose(Uri("loose"));
  loose.AddChild(new PlainResource(Uri("y")));
  EXPECT_TRUE(Db()->Find(Uri("/loose/y")));
}

TEST_F(CompositeTest, GetListsPresentChildrenInKeyOrderAsLinks) {
  const char* names[] = {"update", "agent", "install", "gamesession", "repair", "version"};
  for (const char* name : names) AddComposite(m_root, name);
  m_root->AddChild(new PlainResource(Uri("plain")));
  std::set<Uri> order(std::begin(names), std::end(names));
  order.insert(Uri("plain"));
  std::vector<std::string> expected;
  for (const Uri& name : order) expected.push_back(name.GetPath());

  const json::Object listing = Listing("/");
  EXPECT_EQ(MemberNames(listing), expected);
  EXPECT_EQ(Text(listing["agent"].ConstCast<json::Object>()),
            "{\n\t\"link\" : \"/agent\"\n}");
  EXPECT_EQ(Text(listing["plain"].ConstCast<json::Object>()),
            "{\n\t\"link\" : \"/plain\"\n}");
}

TEST_F(CompositeTest, ALinkAnswersWithTheNodesOwnNameAndFullPath) {
  CompositeResource* game = AddComposite(m_root, "game");
  CompositeResource* abc = AddComposite(game, "abc");
  abc->AddChild(new PlainResource(Uri("x", true)));
  ASSERT_TRUE(Db()->Link(Uri("/game/abc/x"), Uri("/shortcut")));
  EXPECT_EQ(Call(kMethodGet, "/shortcut").body,
            "{\n\t\"x\" : {\n\t\t\"link\" : \"/game/abc/x\"\n\t}\n}");
  EXPECT_EQ(Text(Listing("/game/abc")), "{\n\t\"x\" : {\n\t\t\"link\" : \"/game/abc/x\"\n\t}\n}");
  EXPECT_FALSE(Db()->Link(Uri("/game/abc/none"), Uri("/other")));
}

TEST_F(CompositeTest, AnotherNodeUnderANameReplacesTheChildAndNoNodeRemovesIt) {
  CompositeResource* update = AddComposite(m_root, "update");
  std::atomic<int> deleted{0};
  auto* first = new PlainResource(Uri("x"), &deleted);
  auto* second = new PlainResource(Uri("x"), &deleted);
  update->SetChild(Uri("x", true), first);
  update->SetChild(Uri("X", true), second);  // names differing in case are one child
  EXPECT_EQ(Db()->Find(Uri("/update/x")).Get(), second);
  EXPECT_EQ(deleted, 1);  // the first lost its key and its last reference
  EXPECT_TRUE(Logged("Database Swap: /update/X\n"));
  EXPECT_EQ(MemberNames(Listing("/update")), std::vector<std::string>{"x"});

  update->SetChild(Uri("x", true), nullptr);
  EXPECT_FALSE(Db()->Find(Uri("/update/x")));
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(update->ChildEntryCount(), 1u);  // the name stays, without child
  EXPECT_FALSE(update->GetChild(Uri("x")));
  EXPECT_TRUE(Listing("/update").Empty());
}

TEST_F(CompositeTest, RemovedChildLeavesTheListingAndTheStoredState) {
  CompositeResource* update = AddComposite(m_root, "update");
  AddComposite(update, "a");
  AddComposite(update, "b");
  update->RemoveChild(Uri("a"));
  EXPECT_FALSE(Db()->Find(Uri("/update/a")));
  EXPECT_EQ(MemberNames(Listing("/update")), std::vector<std::string>{"b"});
  EXPECT_EQ(StoredState(update), "{\n\t\"composite\" : [\n\t\t\"b\"\n\t]\n}");
  EXPECT_EQ(update->ChildEntryCount(), 2u);
}

TEST_F(CompositeTest, ANonPersistentChildIsListedButNotStored) {
  CompositeResource* agent = AddComposite(m_root, "agent");
  agent->AddChild(new PlainResource(Uri("temp")), false);
  agent->AddChild(new PlainResource(Uri("kept")), true);
  EXPECT_EQ(Listing("/agent").Size(), 2u);
  EXPECT_FALSE(Db()->Find(Uri("/agent/temp"))->GetFullUri().IsPersistent());
  EXPECT_EQ(StoredState(agent), "{\n\t\"composite\" : [\n\t\t\"kept\"\n\t]\n}");
  // The root stores under its own type word.
  EXPECT_EQ(StoredState(m_root), "{\n\t\"root\" : [\n\t\t\"agent\"\n\t]\n}");
}

TEST_F(CompositeTest, DeleteDropsTheWholeSubtreeButARootRefuses) {
  CompositeResource* update = AddComposite(m_root, "update");
  CompositeResource* x = AddComposite(update, "x");
  AddComposite(x, "y");
  const Answer answer = Call(kMethodDelete, "/update");
  EXPECT_EQ(answer.status, 200);
  for (const char* path : {"/update", "/update/x", "/update/x/y"}) {
    EXPECT_FALSE(Db()->Find(Uri(path))) << path;
  }
  const std::string log = LogText();
  EXPECT_LT(log.find("Database Remove: /update/x\n"), log.find("Database Remove: /update\n"));

  AddComposite(m_root, "install");
  const Answer refused = Call(kMethodDelete, "/");
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(Call(kMethodPost, "/", "{}").status, 405);  // a root takes no POST of its own
  EXPECT_TRUE(Db()->Find(Uri("/")));
  EXPECT_TRUE(Db()->Find(Uri("/install")));
}

TEST_F(CompositeTest, PostAnswersAnEmptyObject) {
  AddComposite(m_root, "update");
  const Answer answer = Call(kMethodPost, "/update", "{\"uid\":\"x\"}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{}");
}

TEST_F(CompositeTest, AChildThatLostItsKeysElsewhereIsDropped) {
  CompositeResource* update = AddComposite(m_root, "update");
  AddComposite(update, "a");
  AddComposite(update, "b");
  Db()->Remove(Uri("/update/a"));
  EXPECT_EQ(MemberNames(Listing("/update")), std::vector<std::string>{"b"});
  EXPECT_FALSE(update->GetChild(Uri("a")));
  EXPECT_EQ(StoredState(update), "{\n\t\"composite\" : [\n\t\t\"b\"\n\t]\n}");
}

TEST_F(CompositeTest, ChildrenFollowAReKeyedParent) {
  auto* parent = new CompositeResource(Uri("p"));
  Db()->Insert(Uri("/p"), parent);
  CompositeResource* x = AddComposite(parent, "x");
  AddComposite(x, "y");
  ASSERT_TRUE(Db()->Find(Uri("/p/x/y")));

  // A persistent key displaces the parent's full key: the sub-tree moves under it.
  Db()->Insert(Uri("/q", true), parent);
  EXPECT_EQ(parent->GetFullUri().GetPath(), "/q");
  EXPECT_FALSE(Db()->Find(Uri("/p/x")));
  EXPECT_FALSE(Db()->Find(Uri("/p/x/y")));
  EXPECT_EQ(Db()->Find(Uri("/q/x")).Get(), x);
  EXPECT_EQ(x->GetFullUri().GetPath(), "/q/x");
  ASSERT_TRUE(Db()->Find(Uri("/q/x/y")));
  EXPECT_EQ(Db()->Find(Uri("/q/x/y"))->GetFullUri().GetPath(), "/q/x/y");
  EXPECT_TRUE(Db()->Find(Uri("/p")));  // the parent keeps its other key
  EXPECT_EQ(MemberNames(Listing("/q/x")), std::vector<std::string>{"y"});
}

// A save writes the state of this module's composites as it goes (AppendStoredText): the text
// is WriteJson's object as json::Writer writes it at that depth, for every class of the module,
// names that need escapes or exceed a word or two included, and no text at all for a class of
// another module, whose state only its WriteJson knows.
TEST_F(CompositeTest, TheStreamedStateIsWriteJsonsTextAtAnyDepth) {
  const std::vector<CompositeResource*> nodes = {
      new CompositeResource(Uri("composite", true)),
      new BaseRootResource(Uri("update", true), "updateroot"),
      new RootResource(Uri("root", true)),
      new GameResourceBase(Uri("game", true)),
      new GameSessionRootBase(Uri("gamesession", true)),
      new DownloadResourceBase(Uri("download", true)),
  };
  for (CompositeResource* node : nodes) {
    ASSERT_TRUE(m_root->AddChild(node));
    std::string empty;
    ASSERT_TRUE(node->AppendStoredText(empty, 0)) << node->GetType();
    EXPECT_EQ(empty, "{\n\t\"" + std::string(node->GetType()) + "\" : []\n}");
    AddComposite(node, "plain");
    AddComposite(node, "q\"uote\\");
    AddComposite(node, "a name longer than two words\t");
    AddComposite(node, "gone");
    node->RemoveChild(Uri("gone"));
    node->AddChild(new PlainResource(Uri("temp")), false);
    for (uint32_t depth : {0u, 2u, 7u}) {
      json::Object state;
      node->WriteJson(state);
      std::string expected = "before";
      json::Writer::WriteAt(state, depth, expected);
      std::string streamed = "before";
      ASSERT_TRUE(node->AppendStoredText(streamed, depth)) << node->GetType();
      EXPECT_EQ(streamed, expected) << node->GetType() << " at depth " << depth;
    }
  }
  auto* other = new GameWithState(Uri("other", true));
  ASSERT_TRUE(m_root->AddChild(other));
  std::string text = "before";
  EXPECT_FALSE(other->AppendStoredText(text, 2));
  EXPECT_EQ(text, "before");
}

TEST_F(CompositeTest, ReadJsonTakesOnlyAnArrayOfNames) {
  CompositeResource composite(Uri("c"));
  composite.ReadJson(json::UnknownElement(json::Object()));
  composite.ReadJson(json::UnknownElement("a"));
  EXPECT_EQ(composite.ChildEntryCount(), 0u);
  json::Array names;
  names.Insert("a");
  names.Insert(3.0);  // counts as the empty name
  names.Insert("A");
  composite.ReadJson(names);
  const std::vector<Uri> entries = composite.ChildNames();
  ASSERT_EQ(entries.size(), 2u);
  for (const Uri& name : entries) EXPECT_TRUE(name.IsPersistent()) << name.GetPath();
  EXPECT_FALSE(composite.GetChild(Uri("a")));
}

}  // namespace
}  // namespace Vedev::Testing
