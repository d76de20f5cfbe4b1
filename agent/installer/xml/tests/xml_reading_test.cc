/*
 * Runs SymbolTableParser over small XML documents, on disk and in memory, and compares the
 * returned InstallerStatus and the filled symbol table with exact expectations. Documents are
 * written to a temporary folder, loaded with a parser bound to one table, and read back through
 * Value, Size and HasSymbol. The cases cover markup and comments in values, large files, malformed
 * documents, reuse of one parser and exceptions thrown by event operations. The localization table
 * is shared by the whole process, so the fixture clears the installer tables around every test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/xml/SymbolTableParser.h"
#include "agent/installer/xml/XMLParser.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

class InstallerXmlTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearInstallerTablesForTesting(); }
  void TearDown() override { ClearInstallerTablesForTesting(); }

  std::string Path(const std::string& name) const { return m_temp.Path() + "/" + name; }
  // Binary mode keeps "\r\n" and the exact byte count on every platform. The unnamed stream closes
  // at the end of its statement, so the file is complete before its path is returned.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-xml"};
};

TEST_F(InstallerXmlTest, TableFileFromDisk) {
  const std::string path = Write("Localization.xml",
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<localization version=\"2\">\r\n"
                                 "InstallSuccessful   The game was installed.\r\n"
                                 "Markup              a &lt;b&gt; &amp; &#x41;  # note\r\n"
                                 "# a comment line\r\n"
                                 "Empty\r\n"
                                 "InstallSuccessful   again\r\n"
                                 "</localization>\r\n");
  InstallerLocalization& table = GetLocalizationTable();
  SymbolTableParser parser(table, "localization", true);
  const InstallerStatus status = parser.LoadFromFile(path);
  // The repeated InstallSuccessful line gives only a warning: the first value stays and the rest
  // of the document is still loaded.
  EXPECT_EQ(status.Code(), kStatusWarning);
  EXPECT_NE(status.Message().find("\"InstallSuccessful\""), std::string::npos);
  EXPECT_EQ(table.Value("InstallSuccessful"), "The game was installed.");
  // Entities are decoded and "# note" is cut off, but the two spaces in front of it remain part of
  // the value.
  EXPECT_EQ(table.Value("Markup"), "a <b> & A  ");
  EXPECT_EQ(table.Value("Empty"), "");
  // InstallSuccessful, Markup and Empty. Neither the repeated key nor the comment line adds an
  // entry.
  EXPECT_EQ(table.Size(), 3u);
}

TEST_F(InstallerXmlTest, ValuesAcrossChunkBoundariesAreWhole) {
  const std::string head = "<t>\nKey ";
  const std::string tail = "\n</t>";
  // Sizes of the whole file: one byte below, at and above 131072, and one spanning several such
  // blocks. With 8 bytes of head and 5 of tail, a total of 131072 leaves a value of 131059
  // characters.
  for (const size_t total : {size_t{131071}, size_t{131072}, size_t{131073}, size_t{400000}}) {
    const std::string value(total - head.size() - tail.size(), 'v');
    const std::string path = Write("chunks.xml", head + value + tail);
    SymbolTable table;
    SymbolTableParser parser(table, "t", true);
    ASSERT_TRUE(parser.LoadFromFile(path).IsOk()) << total;
    EXPECT_EQ(table.Value("Key"), value) << total;
  }
}

TEST_F(InstallerXmlTest, FailuresAndWhatTheyLeave) {
  struct Case {
    const char* text;
    const char* message;
    const char* value;  // of key A afterwards
  };
  // Malformed XML leaves the table without A, even where "A 1" came before the error; Value then
  // answers the key in braces. An unknown element is also an error, but does not stop the reading:
  // in the last case A follows <x/> and still arrives.
  const Case cases[] = {
      {"", "Expat: no element found at line 1 of \"%PATH%\". <ContactTechSupport> "
           "(XMLParser::InternalLoad)",
       "{A}"},
      {"<t>\nA 1\n</u>", "Expat: mismatched tag at line 3 of \"%PATH%\". <ContactTechSupport> "
                         "(XMLParser::InternalLoad)",
       "{A}"},
      {"<wrong>\n<t>\nA 1\n</t>\n</wrong>",
       "Unknown element \"wrong\"! (SymbolTableParser::EndElement)", "1"},
      {"<t><x/>\nA 2\n</t>", "Unknown element \"x\"! (SymbolTableParser::EndElement)", "2"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("bad.xml", c.text);
    SymbolTable table;
    SymbolTableParser parser(table, "t", true);
    const InstallerStatus status = parser.LoadFromFile(path);
    std::string message = c.message;
    // The temporary path is known only at run time. The unknown-element messages carry no
    // placeholder and stay as they are.
    const size_t at = message.find("%PATH%");
    if (at != std::string::npos) message.replace(at, 6, path);
    EXPECT_EQ(status.Code(), kStatusError) << c.text;
    EXPECT_EQ(status.Message(), message) << c.text;
    EXPECT_EQ(table.Value("A"), c.value) << c.text;
  }
}

TEST_F(InstallerXmlTest, OneParserReadsSeveralDocumentsUntilItsStatusFails) {
  const std::string first = Write("first.xml", "<t>A 1\nB 1</t>");
  const std::string second = Write("second.xml", "<t>A 2\nC 2</t>");
  SymbolTable table;
  SymbolTableParser keep(table, "t", false);
  ASSERT_TRUE(keep.LoadFromFile(first).IsOk());
  // With false, entries from earlier documents stay: A is already 1, so the second A counts as a
  // duplicate, while C is added.
  EXPECT_EQ(keep.LoadFromFile(second).Code(), kStatusWarning);
  EXPECT_EQ(table.Value("A"), "1");
  EXPECT_EQ(table.Value("C"), "2");

  SymbolTableParser replace(table, "t", true);
  ASSERT_TRUE(replace.LoadFromFile(second).IsOk());
  EXPECT_EQ(table.Value("A"), "2");
  // With true, the load drops what the table held, so B from the first document is gone.
  EXPECT_FALSE(table.HasSymbol("B"));

  // A missing file enters the parser's status, which then refuses every later load.
  const InstallerStatus missing = replace.LoadFromFile(Path("none.xml"));
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  EXPECT_EQ(replace.LoadFromFile(first).Message(), missing.Message());
  // The first document is valid and would have set B to 1; the braces show that it was not read.
  EXPECT_EQ(table.Value("B"), "{B}");
}

TEST_F(InstallerXmlTest, MemoryDocuments) {
  SymbolTable table;
  SymbolTableParser parser(table, "product_defs", true);
  ASSERT_TRUE(parser.LoadXMLFromMemory("<product_defs>ProductCode WoW\n</product_defs>").IsOk());
  EXPECT_EQ(table.Value("ProductCode"), "WoW");
  const InstallerStatus bad = parser.LoadXMLFromMemory("<product_defs>\n\n<");
  EXPECT_EQ(bad.Message(),
            "Expat: unclosed token at line 3. <ContactTechSupport> (XMLParser::LoadXMLFromMemory)");
}

// An exception out of an event operation ends the parse with an error; nothing crosses expat.
class ThrowingParser final : public XMLParser {
 public:
  InstallerStatus StartDocument() override { return {}; }
  InstallerStatus StartElement(const char* name, const char** attributes) override {
    // Counted before the throw, so the element that fails is included.
    ++starts;
    if (std::string(name) == "boom") throw std::runtime_error("no memory left");
    return {};
  }
  InstallerStatus CharacterData(const char* bytes, int length) override { return {}; }
  InstallerStatus EndElement(const char* name) override { return {}; }
  InstallerStatus EndDocument() override { return {}; }
  int starts = 0;
};

TEST_F(InstallerXmlTest, ExceptionsStopTheParse) {
  ThrowingParser parser;
  const InstallerStatus status = parser.LoadXMLFromMemory("<a><boom/><c/><d/></a>");
  EXPECT_EQ(status.Code(), kStatusError);
  // Only <a> and <boom/> were seen; <c/> and <d/> come after the exception.
  EXPECT_EQ(parser.starts, 2);
  EXPECT_EQ(parser.Status().Message(),
            "Reading the XML failed: no memory left. <ContactTechSupport> (XMLParser)");
}

}  // namespace
}  // namespace Installer
