// /install through the router: the install task made on the first POST and handed the product
// JSON built from the instructions (the body, a blob URL, the version service), answers of the
// handshake passed through and their URI registered for the caller, a registered product
// refused unless forced; and the registration of an installed folder by its ".agent.db", as a
// new product or a move.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// The install task's handler as far as the root sees it: every POST is a handshake step.
class HandshakeHandler : public IAsyncHandler {
 public:
  explicit HandshakeHandler(Strings* bodies) : IAsyncHandler("Install", false), m_bodies(bodies) {}
  ~HandshakeHandler() override { Join(); }
  uint32_t Work() override { return 0; }
  void OnCancel() override {}
  int32_t HandlePost(const json::Object& body, json::Object& result) override {
    m_bodies->push_back(Text(body));
    result["response_uri"] = "/install/abc";
    return 201;
  }
  bool ReadyToStart(json::Object&) override { return false; }
  const char* GetType() override { return "install"; }

 private:
  Strings* m_bodies;
};

class InstallRootTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    ProductServices services = ScriptedServices(m_script, &m_settings);
    services.makeInstallHandler = [this](const std::string& uid) {
      m_made.push_back(uid);
      return Scoped<IAsyncHandler>(new HandshakeHandler(&m_bodies));
    };
    SetProductServices(services);
    OpenTree();
    m_token = Registry().AddClient(42, "Launcher");
    m_folder = GameFolder("One");
  }
  Answer Post(const std::string& body) {
    return Call(kMethodPost, "/install", body.c_str(), "mimetype: JSON", &m_token);
  }
  // The folder's ".agent.db" naming the uid.
  void WriteAgentDb(const std::string& folder, const std::string& uid) {
    ASSERT_TRUE(Made(uid, Record(folder))->WriteAgentDbFile(uid));
  }
  ClientToken m_token;
  std::string m_folder;
  Strings m_made;
  Strings m_bodies;
};

TEST_F(InstallRootTest, AnInstallHandsTheProductJsonToItsTask) {
  const std::string started = "{\n\t\"response_uri\" : \"/install/abc\"\n}";
  Answer answer = Post("{\"UID\":\"abc\",\"config\":{\"update_method\":\"patch on demand\"}}");
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.body, started);
  EXPECT_EQ(m_made, (Strings{"abc"}));
  EXPECT_EQ(m_bodies, (Strings{"{\n\t\"update_method\" : \"patch on demand\"\n}"}));
  EXPECT_EQ(Registry().Clients()[0].uris, (Strings{"/install/abc"}));
  // The next step goes to the same task; a body without instructions gives an empty product.
  answer = Post("{\"uid\":\"abc\",\"eula\":true}");
  EXPECT_EQ(answer.body, started);
  EXPECT_EQ(m_made.size(), 1u);
  EXPECT_EQ(m_bodies.back(), "{}");
  EXPECT_EQ(Registry().Clients()[0].uris, (Strings{"/install/abc", "/install/abc"}));

  // From a blob URL.
  m_script.texts["http://cdn/blob"] = "{\"config\":{\"product\":\"qor\"}}";
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"blob_url\":\"http://cdn/blob\","
                 "\"instructions_patch_url\":\"http://x\"}").body,
            started);
  EXPECT_EQ(m_bodies.back(), "{\n\t\"product\" : \"qor\"\n}");
}

TEST_F(InstallRootTest, InstallsThatCannotStartAreAnswered) {
  m_script.texts["http://cdn/empty"] = "";
  m_script.texts["http://cdn/array"] = "[1,2]";
  struct Case {
    const char* body;
    const char* answer;
  } cases[] = {
      {"{\"uid\":7}", "{\n\t\"error\" : 2312.000000\n}"},
      {"{\"uid\":\"abc\",\"blob_url\":\"http://cdn/empty\"}",
       "{\n\t\"error\" : 2211.000000,\n\t\"error_details\" : {\n"
       "\t\t\"url\" : \"http://cdn/empty\"\n\t}\n}"},
      {"{\"uid\":\"abc\",\"blob_url\":\"http://cdn/array\"}",
       "{\n\t\"error\" : 2311.000000,\n\t\"error_details\" : {\n"
       "\t\t\"url\" : \"http://cdn/array\"\n\t}\n}"},
      {"{\"uid\":\"abc\",\"instructions_patch_url\":\"http://x\"}",
       "{\n\t\"error\" : 2311.000000,\n\t\"error_details\" : {\n\t\t\"url\" : \"\"\n\t}\n}"},
      {"{\"uid\":\"known\"}",
       "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/game/known\"\n}"},
  };
  Published("known", Record(m_folder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = Post(c.body);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.answer);
  }
  EXPECT_TRUE(m_made.empty());
  EXPECT_TRUE(Registry().Clients()[0].uris.empty());
  // Forced, the known product gets an install task.
  EXPECT_EQ(Post("{\"uid\":\"known\",\"force_install\":true}").status, 201);
  EXPECT_EQ(m_made, (Strings{"known"}));
}

TEST_F(InstallRootTest, AnInstalledFolderIsRegisteredByItsAgentDb) {
  WriteAgentDb(m_folder, "abc");
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"Install_Dir\":\"" + m_folder + "/\"}").body, "{}");
  Scoped<Product> product = FindProductByUid("abc");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->GetInstallDir(), m_folder);
  EXPECT_EQ(m_script.stages, (Strings{"6/0"}));
  // The same folder again changes nothing.
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"install_dir\":\"" + m_folder + "\"}").body, "{}");
  EXPECT_EQ(FindProductByUid("abc").Get(), product.Get());

  // A move, while an update runs: refused.
  const std::string moved = GameFolder("Moved");
  WriteAgentDb(moved, "abc");
  {
    Scoped<Operation> update = product->BeginOperation(kOperationUpdate);
    EXPECT_EQ(Post("{\"uid\":\"abc\",\"install_dir\":\"" + moved + "\"}").body,
              "{\n\t\"error\" : 2410.000000,\n\t\"conflict_uri\" : \"/update/abc\"\n}");
  }
  EXPECT_EQ(Post("{\"uid\":\"abc\",\"install_dir\":\"" + moved + "\"}").body, "{}");
  EXPECT_EQ(product->GetInstallDir(), moved);
  // A move to a folder whose ".agent.db" is another product's: the product is forgotten.
  const std::string foreign = GameFolder("Foreign");
  WriteAgentDb(foreign, "zzz");
  testing::internal::CaptureStdout();
  const Answer answer = Post("{\"uid\":\"abc\",\"install_dir\":\"" + foreign + "\"}");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.body, "{\n\t\"file\" : \"" + foreign +
                             "/.agent.db\",\n\t\"error\" : 2424.000000\n}");
  const std::string line = "InstallRootResource - Failed to read file (" + foreign + "/.agent.db).\n";
  EXPECT_NE(printed.find(line), std::string::npos);
  EXPECT_TRUE(Logged(line, kLogErrors));
  EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  EXPECT_EQ(m_script.stages.back(), "6/2424");
}

TEST_F(InstallRootTest, FoldersThatCannotBeRegisteredAreAnswered) {
  struct Case {
    std::string folder;
    std::string answer;
  } cases[] = {
      {m_folder + ";rm", "{\n\t\"error\" : 800.000000,\n\t\"install_dir\" : \"" + m_folder +
                             ";rm\"\n}"},
      {m_folder + "%x", "{\n\t\"error\" : 800.000000,\n\t\"install_dir\" : \"" + m_folder +
                            "%x\"\n}"},
      {Path("Games/Gone"), "{\n\t\"error\" : 2424.000000\n}"},
      {m_folder, "{\n\t\"file\" : \"" + m_folder + "/.agent.db\",\n\t\"error\" : 2424.000000\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    testing::internal::CaptureStdout();
    const Answer answer = Post("{\"uid\":\"abc\",\"install_dir\":\"" + c.folder + "\"}");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(Call(kMethodGet, "/game/abc").result, -1);
  }
}

}  // namespace
}  // namespace Vedev::Testing
