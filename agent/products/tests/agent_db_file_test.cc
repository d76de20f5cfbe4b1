// The per-installation file ".agent.db": its form, a product registered again from it, and
// damaged or foreign files, which are refused with a clear line and change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

class AgentDbFileTest : public ProductTest {
 protected:
  std::string ConfigKeys(Product& product) {
    json::Object keys;
    product.WriteConfigKeys(keys);
    return Text(keys);
  }
  std::string StoredText(Product& product) {
    json::Object stored;
    product.WriteStoredJson(stored);
    return Text(stored);
  }
  // A product of the uid that knows only its folder, as the register root makes one.
  Scoped<Product> Found(const std::string& uid, const std::string& folder) {
    auto product = MakeScoped<Product>(uid, false);
    product->SetInstallDir(folder);
    return product;
  }
};

TEST_F(AgentDbFileTest, AnInstalledFolderIsRegisteredAgainFromIt) {
  const std::string folder = GameFolder("One");
  Scoped<Product> installed = Made(
      "Abc", Record(folder, "\"launch_arguments\":[\"-w\"],\"installed_locales\":[\"enUS\"],"
                            "\"use_sparse\":true,\"playable\":true"));
  ASSERT_TRUE(installed->WriteAgentDbFile("Abc"));
  const json::Object file = Object(ReadText("Games/One/.agent.db"));
  ASSERT_EQ(file.Size(), 2u);
  EXPECT_EQ(file.begin()->name, "uid");
  EXPECT_EQ(file["uid"].ConstCast<json::String>().Value(), "Abc");
  const json::Object& config = file["config"].ConstCast<json::Object>();
  json::Object keys;
  installed->WriteConfigKeys(keys);
  keys["preinstalled"] = true;
  EXPECT_EQ(Text(config), Text(keys));  // the configuration keys, then "preinstalled"
  // Written whole beside the file and renamed over it: no side file stays.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // Game.app and .agent.db

  // The uid is compared ignoring case.
  Scoped<Product> found = Found("abc", folder);
  ASSERT_TRUE(found->LoadAgentDbFile("ABC"));
  EXPECT_EQ(ConfigKeys(*found), ConfigKeys(*installed));
  const ProductFields f = found->Snapshot();
  EXPECT_TRUE(f.everPlayable);
  EXPECT_FALSE(f.playable);  // state keys are not in the file
  EXPECT_EQ(f.installDir, folder);
  EXPECT_TRUE(found->HasAgentDbFile());
  EXPECT_TRUE(found->IsAgentDbReadable());
}

TEST_F(AgentDbFileTest, ADamagedOrForeignFileChangesNothing) {
  const std::string folder = GameFolder("One");
  const std::string good =
      "{\"uid\":\"abc\",\"config\":{\"product\":\"new\",\"update_method\":\"manual update\"}}";
  struct Case {
    const char* name;
    std::string content;
    const char* line;  // in Logs/ZozuvEzaroz.log, "" for none
  } cases[] = {
      {"empty", "", ""},
      {"cut", good.substr(0, good.size() - 9), "is not a game record"},
      {"not JSON", "PK\x03\x04 archive bytes", "is not a game record"},
      {"an array", "[1,2]", "is not a game record"},
      {"another game", "{\"uid\":\"abd\",\"config\":{\"product\":\"new\"}}",
       "belongs to another game"},
      {"a uid that is no text", "{\"uid\":7,\"config\":{}}", "belongs to another game"},
      {"no configuration", "{\"uid\":\"abc\"}", "holds no readable configuration"},
      {"a configuration that is no object", "{\"uid\":\"abc\",\"config\":[]}",
       "holds no readable configuration"},
      {"a locale that is no text",
       "{\"uid\":\"abc\",\"config\":{\"product\":\"new\",\"installed_locales\":[\"enUS\",1]}}",
       "holds no readable configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scoped<Product> product = Made("abc", Record(folder, "\"launch_arguments\":[\"-w\"]"));
    const std::string before = StoredText(*product);
    std::ofstream(folder + "/.agent.db", std::ios::binary) << c.content;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(product->LoadAgentDbFile("abc"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(StoredText(*product), before);
    if (c.line[0] != '\0') {
      const std::string line = "Product abc: " + folder + "/.agent.db " + c.line + ".\n";
      EXPECT_TRUE(Logged(line, kLogErrors)) << line;
      EXPECT_NE(printed.find(line), std::string::npos) << printed;
    }
  }
  // The good file then reads.
  Scoped<Product> product = Made("abc", Record(folder));
  std::ofstream(folder + "/.agent.db", std::ios::binary) << good;
  ASSERT_TRUE(product->LoadAgentDbFile("abc"));
  EXPECT_EQ(product->Snapshot().productCode, "new");
}

TEST_F(AgentDbFileTest, AMissingFileOrAPathTooLongGivesFalse) {
  Scoped<Product> product = Found("abc", GameFolder("One"));
  EXPECT_FALSE(product->HasAgentDbFile());
  EXPECT_FALSE(product->IsAgentDbReadable());
  EXPECT_FALSE(product->LoadAgentDbFile("abc"));

  Scoped<Product> far = Found("abc", "/" + std::string(2100, 'd'));
  EXPECT_EQ(far->MakeAgentDbPath(), "");
  EXPECT_FALSE(far->WriteAgentDbFile("abc"));
  EXPECT_FALSE(far->LoadAgentDbFile("abc"));
  EXPECT_FALSE(far->HasAgentDbFile());

  // A folder that is gone cannot take the file.
  Scoped<Product> gone = Found("abc", Path("Games/Gone"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(gone->WriteAgentDbFile("abc"));
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace Vedev::Testing
