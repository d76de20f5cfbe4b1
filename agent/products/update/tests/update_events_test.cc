// The update events of a product's "on_update_events", read and run through the product in an
// installed folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/products/Product.h"
#include "agent/products/update/testing/UpdateProductTest.h"
#include "agent/products/update/UpdateEvents.h"
#include "agent/products/update/UpdateServices.h"

namespace Vedev::Testing {
namespace {

class UpdateEventsTest : public UpdateProductTest {
 protected:
  void SetUp() override {
    UpdateProductTest::SetUp();
    m_folder = GameFolder("One");
    m_product = Made("abc", Record(m_folder));
  }
  void TearDown() override {
    m_product = Scoped<Product>();
    UpdateProductTest::TearDown();
  }
  bool Read(const std::string& events) {
    json::Object wrapper = Object("{\"events\":" + events + "}");
    return m_product->ReadOnUpdateEvents(wrapper["events"].ConstCast<json::Array>());
  }
  std::string In(const std::string& relative) const { return m_folder + "/" + relative; }
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(In(relative)).parent_path());
    std::ofstream(In(relative)) << text;
  }

  std::string m_folder;
  Scoped<Product> m_product;
};

TEST_F(UpdateEventsTest, EventsRunInOrderInTheInstallFolder) {
  Write("WTF/Config.wtf", "a much longer old text than the new one");
  Write("old/a.dat", "a");
  Write("Cache/x/y.dat", "y");
  Write("keep.dat", "k");
  std::filesystem::create_directories(In("afolder"));
  ASSERT_TRUE(Read(R"([
    {"TYPE": "x"},
    {"type": "WRITE_CONFIG_FILE", "relative_path": "WTF/Config.wtf", "contents": "new"},
    {"type": "remove_files", "relative_paths": ["old/a.dat", "missing.dat", "afolder", 3]},
    {"type": "remove_folders", "relative_paths": ["Cache", "keep.dat"]},
    {"type": "firewall_exception", "relative_path": "Game.app", "description": "The game"},
    {"type": "remove_files", "relative_paths": []}
  ])"));
  ASSERT_TRUE(m_product->RunOnUpdateEvents());
  std::ifstream config(In("WTF/Config.wtf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(config), {}), "new");
  EXPECT_FALSE(std::filesystem::exists(In("old/a.dat")));
  EXPECT_TRUE(std::filesystem::is_directory(In("afolder")));
  EXPECT_FALSE(std::filesystem::exists(In("Cache")));
  EXPECT_TRUE(std::filesystem::exists(In("keep.dat")));
}

TEST_F(UpdateEventsTest, EntriesWithoutTheirMembersOrLeavingTheFolderMakeNoEvent) {
  const char* refused[] = {
      R"({"relative_path": "a"})",
      R"({"type": "write_config_file", "relative_path": "a"})",
      R"({"type": "firewall_exception", "relative_path": 5, "description": "d"})",
      R"({"type": "remove_files", "relative_paths": [1, 2]})",
      R"({"type": "remove_files", "relative_paths": "a"})",
      R"({"type": "remove_folders", "relative_paths": ["../../outside"]})",
      R"({"type": "remove_folders", "relative_paths": ["a/..\\..\\b"]})",
      R"({"type": "write_config_file", "relative_path": "/etc/x", "contents": ""})",
  };
  for (const char* entry : refused) {
    EXPECT_FALSE(MakeOnUpdateEvent(Object(entry))) << entry;
  }
  EXPECT_TRUE(MakeOnUpdateEvent(Object(R"({"type": "remove_files", "relative_paths": ["..a"]})")));
}

}  // namespace
}  // namespace Vedev::Testing
