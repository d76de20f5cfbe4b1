#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/tests/ArchiveWriting.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/xml/SymbolTableParser.h"

namespace Installer {
namespace {

using Testing::kCompressed;

// Places files as a test's install data set would: by a fixed map of names to archive paths.
class MapTomeFinder final : public ITomeFileFinder {
 public:
  std::string FindTomeFile(uint64_t archive, const std::string& name) override {
    ++asked;
    auto found = places.find(name);
    return found != places.end() ? found->second : std::string();
  }
  std::map<std::string, std::string> places;
  int asked = 0;
};

class InstallerXmlArchiveTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    SetTomeFileFinder(&m_finder);
  }
  void TearDown() override {
    SetTomeFileFinder(nullptr);
    ClearInstallerTablesForTesting();
  }

  MapTomeFinder m_finder;
};

std::string LargeTable(const char* element, size_t entries) {
  std::string text = std::string("<") + element + ">\r\n";
  for (size_t i = 0; i < entries; ++i) {
    text += "Key" + std::to_string(i) + "    value number " + std::to_string(i) + " &amp; more\r\n";
  }
  return text + "</" + element + ">\r\n";
}

TEST_F(InstallerXmlArchiveTest, TablesReadFromTheInstallDataArchive) {
  const std::string path = Archive(
      "Installer Tome.KVX",
      {{"InstallCD\\ALL\\enUS\\Localization.xml", {LargeTable("localization", 6000), kCompressed}},
       {"InstallCD\\ALL\\Global\\ProductDefs.xml", {"<product_defs>ProductCode Game</product_defs>"}}});
  KVXArchive tome;
  ASSERT_TRUE(tome.Open(path, 1000, 0).IsOk());
  m_finder.places["Localization.xml"] = "InstallCD\\ALL\\enUS\\Localization.xml";
  m_finder.places["ProductDefs.xml"] = "InstallCD\\ALL\\Global\\ProductDefs.xml";

  SymbolTableParser localization(GetLocalizationTable(), "localization", true);
  ASSERT_TRUE(localization.LoadFromArchives(tome.GetHandle(), "Localization.xml").IsOk());
  EXPECT_EQ(GetLocalizationTable().Size(), 6000u);
  EXPECT_EQ(GetLocalizationTable().Value("Key5999"), "value number 5999 & more");

  SymbolTableParser defs(GetProductDefs(), "product_defs", true);
  ASSERT_TRUE(defs.LoadFromArchives(tome.GetHandle(), "ProductDefs.xml").IsOk());
  EXPECT_EQ(GetProductDefs().Value("ProductCode"), "Game");

  // An optional table the set cannot place is no error and leaves the table alone.
  SymbolTableParser optional(GetPageVisuals(), "page_visuals", true);
  GetPageVisuals().Define("Width", "640");
  EXPECT_TRUE(optional.LoadFromArchives(tome.GetHandle(), "PageVisuals.xml", true).IsOk());
  EXPECT_EQ(GetPageVisuals().Value("Width"), "640");

  // One that is not optional is looked for under its own name, and missing is an error.
  SymbolTableParser required(GetPageLocalization(), "page_localization", true);
  const InstallerStatus missing =
      required.LoadFromArchives(tome.GetHandle(), "PageLocalization.xml");
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  EXPECT_NE(missing.Message().find("OpeningPageLocalization.xmlInArchive" + path),
            std::string::npos)
      << missing.Message();
  EXPECT_EQ(m_finder.asked, 4);
}

TEST_F(InstallerXmlArchiveTest, TableInAnArchiveInsideAnArchive) {
  const std::string inner =
      Archive("inner.kvx", {{"ProductData.xml", {LargeTable("product_data", 9000), kCompressed}}});
  const std::string outer =
      Archive("outer.kvx", {{"Patch\\inner.kvx", {ReadFile("inner.kvx"), kCompressed}}});
  KVXArchive outerArchive;
  ASSERT_TRUE(outerArchive.Open(outer, 0, 0).IsOk());
  KVXArchive innerArchive;
  ASSERT_TRUE(innerArchive.OpenKVXInKVX(outerArchive.GetHandle(), "Patch\\inner.kvx", 0).IsOk());
  SymbolTableParser data(GetProductData(), "product_data", true);
  ASSERT_TRUE(data.LoadFromArchive(innerArchive.GetHandle(), "ProductData.xml").IsOk());
  EXPECT_EQ(GetProductData().Size(), 9000u);
  EXPECT_EQ(GetProductData().Value("Key0"), "value number 0 & more");

  SymbolTableParser wrong(GetProductData(), "product_defs", true);
  const InstallerStatus status = wrong.LoadFromArchive(innerArchive.GetHandle(), "ProductData.xml");
  EXPECT_EQ(status.Message(), "Unknown element \"product_data\"! (SymbolTableParser::EndElement)");
  EXPECT_EQ(GetProductData().Size(), 0u);  // emptied first, nothing of its own element read
}

}  // namespace
}  // namespace Installer
