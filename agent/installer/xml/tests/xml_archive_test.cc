/*
 * Runs the table parser on archives written by the tests and on files from disk, with the
 * installer's shared tables as targets. A test writes its archives, opens them, loads tables
 * through the finder or by direct name, and reads values back. The tables and the installed finder
 * outlive a single test, so the fixture clears and resets them around each one. The last test also
 * uses the loaded tables through messages, size texts and the choice of a system version.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/state/SystemRequirements.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/xml/SymbolTableParser.h"
#include "platform/OSInfo.h"

namespace Installer {
namespace {

using Testing::kCompressed;

// Places files as a test's install data set would: by a fixed map of names to archive paths.
class MapTomeFinder final : public ITomeFileFinder {
 public:
  std::string FindTomeFile(uint64_t archive, const std::string& name) override {
    // Counts the questions, so that a test can tell how often the finder was consulted. An unknown
    // name answers "", which LoadFromArchives takes as not placed.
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
    // Entries left by earlier code would otherwise show up in the sizes and values checked here.
    ClearInstallerTablesForTesting();
    SetTomeFileFinder(&m_finder);
  }
  void TearDown() override {
    // The slot holds a plain pointer to m_finder, so it is emptied before the fixture and its
    // finder are destroyed.
    SetTomeFileFinder(nullptr);
    ClearInstallerTablesForTesting();
  }

  MapTomeFinder m_finder;
};

// Builds a document of numbered entries that is large enough to need several chunks. With 6000
// entries it has about 244,000 bytes, so InternalLoad feeds it in two chunks and a line may be cut
// at the border. The escaped ampersand in each value also makes expat deliver that value in
// pieces, which the parser has to join.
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

  // Table and element name are fixed at construction, so a second table needs a parser of its own.
  SymbolTableParser defs(GetProductDefs(), "product_defs", true);
  ASSERT_TRUE(defs.LoadFromArchives(tome.GetHandle(), "ProductDefs.xml").IsOk());
  EXPECT_EQ(GetProductDefs().Value("ProductCode"), "Game");

  // An optional table the set cannot place is no error and leaves the table alone.
  SymbolTableParser optional(GetPageVisuals(), "page_visuals", true);
  // The parser was built to empty its table at the start of a document. The width still being
  // there after the load shows that no document was begun.
  GetPageVisuals().Define("Width", "640");
  EXPECT_TRUE(optional.LoadFromArchives(tome.GetHandle(), "PageVisuals.xml", true).IsOk());
  EXPECT_EQ(GetPageVisuals().Value("Width"), "640");

  // One that is not optional is looked for under its own name, and missing is an error.
  SymbolTableParser required(GetPageLocalization(), "page_localization", true);
  const InstallerStatus missing =
      required.LoadFromArchives(tome.GetHandle(), "PageLocalization.xml");
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  // The localization table now holds just the numbered keys, so the message shows its own key with
  // the arguments filled in.
  EXPECT_NE(missing.Message().find("OpeningPageLocalization.xmlInArchive" + path),
            std::string::npos)
      << missing.Message();
  // One question for each of the four LoadFromArchives calls, whether or not the file was placed.
  EXPECT_EQ(m_finder.asked, 4);
}

TEST_F(InstallerXmlArchiveTest, TableInAnArchiveInsideAnArchive) {
  const std::string inner =
      Archive("inner.kvx", {{"ProductData.xml", {LargeTable("product_data", 9000), kCompressed}}});
  // The finished inner archive is stored as a compressed entry of the outer one, so reading the
  // table unpacks two layers.
  const std::string outer =
      Archive("outer.kvx", {{"Patch\\inner.kvx", {ReadFile("inner.kvx"), kCompressed}}});
  KVXArchive outerArchive;
  ASSERT_TRUE(outerArchive.Open(outer, 0, 0).IsOk());
  // Declared after outerArchive and thus destroyed before it, as it is opened through the outer
  // handle.
  KVXArchive innerArchive;
  ASSERT_TRUE(innerArchive.OpenKVXInKVX(outerArchive.GetHandle(), "Patch\\inner.kvx", 0).IsOk());
  SymbolTableParser data(GetProductData(), "product_data", true);
  // LoadFromArchive takes the name as it stands and does not ask the finder. The 9000 entries come
  // to about 367,000 bytes, which makes three chunks.
  ASSERT_TRUE(data.LoadFromArchive(innerArchive.GetHandle(), "ProductData.xml").IsOk());
  EXPECT_EQ(GetProductData().Size(), 9000u);
  EXPECT_EQ(GetProductData().Value("Key0"), "value number 0 & more");

  SymbolTableParser wrong(GetProductData(), "product_defs", true);
  const InstallerStatus status = wrong.LoadFromArchive(innerArchive.GetHandle(), "ProductData.xml");
  // Both the start and the end of the element answer an error. Equal codes let the later one
  // replace, so the message from EndElement is the one left.
  EXPECT_EQ(status.Message(), "Unknown element \"product_data\"! (SymbolTableParser::EndElement)");
  EXPECT_EQ(GetProductData().Size(), 0u);  // emptied first, nothing of its own element read
}

// The checked-in table files (a UTF-8 file with a byte-order mark and CR LF lines, a Latin-1
// file with LF lines), read from disk and from an archive written with them, give the same
// tables, and the installer's messages and checks use them.
TEST_F(InstallerXmlArchiveTest, FixtureTablesOnDiskAndInAnArchive) {
  const std::string fixtures = QM_INSTALLER_FIXTURES;
  // Binary mode keeps the byte-order mark and the CR LF line ends as they are, so the archive gets
  // the same bytes as the file on disk.
  std::ifstream localizationFile(fixtures + "/Localization.xml", std::ios::binary);
  std::ifstream dataFile(fixtures + "/ProductData.xml", std::ios::binary);
  const std::string localizationBytes(std::istreambuf_iterator<char>(localizationFile), {});
  const std::string dataBytes(std::istreambuf_iterator<char>(dataFile), {});
  // A stream that failed to open reads as empty, so a fixture that cannot be found ends the test
  // here, before an archive is built from nothing.
  ASSERT_FALSE(localizationBytes.empty());
  ASSERT_FALSE(dataBytes.empty());
  const std::string path = Archive("Installer Tome.KVX",
                                   {{"InstallCD\\ALL\\deDE\\Localization.xml",
                                     {localizationBytes, kCompressed}},
                                    {"InstallCD\\ALL\\ProductData.xml", {dataBytes}}});
  KVXArchive tome;
  ASSERT_TRUE(tome.Open(path, 1000, 0).IsOk());
  m_finder.places["Localization.xml"] = "InstallCD\\ALL\\deDE\\Localization.xml";
  m_finder.places["ProductData.xml"] = "InstallCD\\ALL\\ProductData.xml";

  for (const bool fromArchive : {false, true}) {
    // Without this the archive round could pass on values that the disk round left behind.
    ClearInstallerTablesForTesting();
    SymbolTableParser localization(GetLocalizationTable(), "localization", true);
    SymbolTableParser data(GetProductData(), "product_data", true);
    const InstallerStatus loaded =
        fromArchive ? localization.LoadFromArchives(tome.GetHandle(), "Localization.xml")
                    : localization.LoadFromFile(fixtures + "/Localization.xml");
    EXPECT_EQ(loaded.Code(), kStatusWarning) << fromArchive;  // the second InstallSuccessful
    ASSERT_TRUE((fromArchive ? data.LoadFromArchives(tome.GetHandle(), "ProductData.xml")
                             : data.LoadFromFile(fixtures + "/ProductData.xml"))
                    .IsOk());

    EXPECT_EQ(LocalizeFormat("{InstallSuccessful}"), "Die Installation war erfolgreich.");
    // Each part in braces is looked up by its key and takes its arguments in order, here 2 and the
    // path; the text outside the braces is kept as written.
    EXPECT_EQ(LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} (KVXArchive::Open)", 2,
                             "/Spiele/Tome.KVX"),
              "Fehler 2 beim Öffnen von /Spiele/Tome.KVX. Bitte wenden Sie sich an den "
              "Kundendienst. (KVXArchive::Open)");
    EXPECT_EQ(LocalizeFormat("{CouldntOpenFile%s}", "a.txt"),
              "Die Datei „a.txt“ lässt sich nicht öffnen.");
    // The escaped characters arrive resolved, and the three blanks at the end belong to the value.
    EXPECT_EQ(GetLocalizationTable().Value("Markup"), "Press <Play> & wait   ");
    // A megabyte counts as 1,000,000 bytes here; with 1,048,576 the text would be 1.4 MB.
    EXPECT_EQ(FormatSize(1500000, false), "1.5 MB");
    EXPECT_EQ(PrettyValue("enUS"), "English (US)");
    EXPECT_EQ(GetProductData().Value("Copyright"), "© Sorvendale");  // read as Latin-1, kept as UTF-8
    EXPECT_EQ(GetProductData().Value("DisplayProductName"), "Sorvendale Gold");
    Quillmar::Platform::FakeOSInfo os({true, 6, 1, 0, "", "Test"});
    // Holds a pointer to os, so it is declared after it and goes out of scope first.
    Quillmar::Platform::ScopedOSInfoForTesting scopedOs(&os);
    const OSVersion lion = SelectOSVersion(GetProductData().Value("MacOS_SupportedOS"));
    // Major and minor are packed into one number for the comparison: 10 * 100 + 5 = 1005 stands
    // for 10.5.
    EXPECT_EQ(lion.major * 100 + lion.minor, 1005) << "the lowest entry on an unlisted system";
  }
}

}  // namespace
}  // namespace Installer
