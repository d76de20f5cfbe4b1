// Component records: the XML rules as a table, then each locator kind on the place it names (a
// bundle, an archive read through the archive library, an executable, a file with an offset, a
// bundle's Info.plist), and the build-number matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/Components/ComponentRecords.h"
#include "shared/Components/tests/ExecutableBuilder.h"
#include "shared/Components/testing/InstallTreeTest.h"

namespace Version {
namespace {

using Testing::Shown;

// Checks how component records are read from XML text and from files on disk, and how build
// numbers are matched. Most tests write a file into a temporary tree, run LocateComponents on it
// with a kind number, and compare the records as one string: program, component, path and version
// with slashes between, records split by a bar. This sample serves several of the tests; its
// product Kv2 is expected back as K2.
const char kOneComponent[] =
    "<root><component><product>Kv2</product><name>Game</name><version>1.2.3.4</version>"
    "</component></root>";

TEST(ComponentXml, RecordsAsThePartsSayThem) {
  struct Case {
    std::string xml;
    bool wellFormed;
    std::string records;
  };
  // The path here is /a, so an empty component and version show as Qor///a/. A component closed
  // before the text breaks off is still recorded although the answer is false. A document type
  // declaration is refused with no records, even where the rest is well formed. Space around a
  // version is kept.
  const Case cases[] = {
      {kOneComponent, true, "K2/Game//a/1.2.3.4"},
      {"<r><product>Qor</product><component><name>enUS</name></component></r>", true,
       "/enUS//a/"},  // a product outside the component does not count
      {"<component><product>QorTest</product><name>enUSx</name></component>", true,
       "QorT/enUS//a/"},  // codes keep their first four characters
      {"<c><component><product>Gm3</product><version>\n  2.0.1.7\n</version></component>"
       "<component><product>K2</product><version>1&#46;0</version><other>x</other>"
       "</component></c>",
       true, "Gm3///a/\n  2.0.1.7\n | K2///a/1.0"},  // text in pieces counts whole
      {"<components/>", true, ""},
      {"<r><component><product>Qor</product></component><component>", false, "Qor///a/"},
      {"", false, ""},
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r><component/></r>", false, ""},
  };
  for (const Case& c : cases) {
    std::vector<VersionRecord> records;
    EXPECT_EQ(ReadComponentXml(records, "/a", c.xml), c.wellFormed) << c.xml;
    EXPECT_EQ(Shown(records), c.records) << c.xml;
  }
}

class ComponentKinds : public Testing::InstallTreeTest {
 protected:
  std::vector<VersionRecord> Located(int32_t kind, const std::string& path, bool expected) {
    std::vector<VersionRecord> records;
    // The list starts with an old record, so the comparisons also prove that a lookup empties it
    // first, even when it fails.
    records.emplace_back(ProgramCode::FromText("Old"), ProgramCode::FromText("Old"), "", "");
    EXPECT_EQ(LocateComponents(kind, path, records), expected) << kind << " " << path;
    return records;
  }
};

TEST_F(ComponentKinds, BundleFiles) {
  // Folder creates the whole chain down to Resources; the cut brings its path back to the bundle's
  // own length.
  const std::string bundle = Folder("Qor.app/Contents/Resources").substr(0, Path("Qor.app").size());
  WriteText("Qor.app/Contents/Resources/QuillmarComponent.xml", kOneComponent);
  EXPECT_EQ(Shown(Located(4, bundle, true)), "K2/Game/" + bundle + "/1.2.3.4");
  // The record keeps the path as the caller gave it, so the trailing slash shows up as a double
  // one.
  EXPECT_EQ(Shown(Located(8, bundle + "/", true)), "K2/Game/" + bundle + "//1.2.3.4");
  WriteText("Qor.app/Contents/Resources/QuillmarComponent.xml", "");
  EXPECT_EQ(Shown(Located(4, bundle, false)), "");  // empty: no records, false
  EXPECT_EQ(Shown(Located(4, Path("Missing.app"), false)), "");
  Folder("Odd.app/Contents/Resources/QuillmarComponent.xml");  // a folder, not a file
  EXPECT_EQ(Shown(Located(4, Path("Odd.app"), false)), "");
}

TEST_F(ComponentKinds, ArchiveFilesThroughTheArchiveLibrary) {
  Folder("Game");
  // The two entries give different records, so the result tells which one was read: the folder
  // after the '#', or the archive's root when there is none.
  Archive("Game/Base.KVX", {{"Sub\\QuillmarComponent.xml", kOneComponent},
                            {"QuillmarComponent.xml",
                             "<component><product>Qor</product><name>Root</name></component>"}});
  const std::string sub = Path("Game/Base.KVX") + "#Sub";
  EXPECT_EQ(Shown(Located(6, sub, true)), "K2/Game/" + sub + "/1.2.3.4");  // the whole path
  EXPECT_EQ(Shown(Located(6, Path("Game/Base.KVX"), true)),
            "Qor/Root/" + Path("Game/Base.KVX") + "/");
  EXPECT_EQ(Shown(Located(6, Path("Game/Base.KVX") + "#Other", false)), "");  // no such file
  EXPECT_EQ(Shown(Located(6, Path("Game/Missing.KVX"), false)), "");

  // A '#' in the archive's own folder: the split comes after the archive's name.
  Archive("C#Games/Base.KVX",
          {{"Sub\\QuillmarComponent.xml", kOneComponent},
           {"QuillmarComponent.xml", Testing::ComponentXml("Qor", "Root", "")}});
  // A split at the first '#' would look for an archive named C in the test's folder and find
  // nothing.
  const std::string hashed = Path("C#Games/Base.KVX") + "#Sub";
  EXPECT_EQ(Shown(Located(6, hashed, true)), "K2/Game/" + hashed + "/1.2.3.4");
  EXPECT_EQ(Shown(Located(6, Path("C#Games/Base.KVX"), true)),
            "Qor/Root/" + Path("C#Games/Base.KVX") + "/");
}

TEST_F(ComponentKinds, ExecutableSections) {
  // Zero bytes are not legal in XML, so a true answer needs the padding after the text to be left
  // out.
  const std::string xml = std::string(kOneComponent) + std::string(8, '\0');
  // The section name has 17 characters and a Mach-O name field holds 16, so the builder stores it
  // without the last T and without a terminator. The ELF file below keeps the whole name in its
  // string table.
  WriteText("Qor", Testing::MachO(false, false, "__TEXT", {{"QUILLMARCOMPONENT", "__TEXT", xml}}));
  EXPECT_EQ(Shown(Located(9, Path("Qor"), true)), "K2/Game/" + Path("Qor") + "/1.2.3.4");
  WriteText("Elf", Testing::Elf(true, false, {{"QUILLMARCOMPONENT", xml}}));
  EXPECT_EQ(Shown(Located(9, Path("Elf"), true)), "K2/Game/" + Path("Elf") + "/1.2.3.4");
  WriteText("Plain", "not an executable");
  EXPECT_EQ(Shown(Located(9, Path("Plain"), false)), "");
  EXPECT_EQ(Shown(Located(9, Path("Missing"), false)), "");
}

TEST_F(ComponentKinds, FilesWithAnOffset) {
  Testing::Bytes file(false);
  // The offset counts from the start of the file: 4 bytes for the number itself and 8 of padding
  // put the XML at 12. The text ends at the zero byte, and what follows must not reach the parser.
  file.U32(12).Raw("padding!").Raw(kOneComponent).U8(0).Raw("after the zero");
  WriteText("offset.bin", file.Data());
  EXPECT_EQ(Shown(Located(10, Path("offset.bin"), true)),
            "K2/Game/" + Path("offset.bin") + "/1.2.3.4");
  Testing::Bytes past(false);
  past.U32(9999).Raw(kOneComponent);
  WriteText("past.bin", past.Data());
  EXPECT_EQ(Shown(Located(10, Path("past.bin"), false)), "");
  WriteText("short.bin", "ab");
  EXPECT_EQ(Shown(Located(10, Path("short.bin"), false)), "");
}

TEST_F(ComponentKinds, BundleVersionRecords) {
  struct Case {
    std::string version;
    std::string record;
  };
  const Case cases[] = {
      {"<key>QuillmarFileVersion</key><string>4.3.0.12340</string>", "Qor/Game/@/12340"},
      {"<key>QuillmarFileVersion</key><string>0.9.0.100</string>", "QorT/Game/@/100"},
      {"<key>CFBundleVersion</key><string>5</string>", "Qor/Game/@/0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "B" + std::to_string(n++) + ".app";
    Folder(name + "/Contents");
    WriteText(name + "/Contents/Info.plist", "<plist><dict>" + c.version + "</dict></plist>");
    std::string expected = c.record;
    expected.replace(expected.find('@'), 1, Path(name));
    EXPECT_EQ(Shown(Located(5, Path(name), true)), expected);
  }
  EXPECT_EQ(Shown(Located(5, Path("None.app"), false)), "");
}

TEST_F(ComponentKinds, KindsThatReadNothing) {
  WriteText("Qor.app", "x");
  // The file exists, so the refusal comes from the kind and not from a missing path.
  for (int32_t kind : {0, 1, 2, 3, 7, 11, -1})
    EXPECT_EQ(Shown(Located(kind, Path("Qor.app"), false)), "");
  EXPECT_EQ(Shown(Located(4, "", false)), "");
  EXPECT_FALSE(IsUsableLocatorKind(1));
  EXPECT_TRUE(IsUsableLocatorKind(5));
}

TEST(BuildNumbers, GroupsReadAsNumbers) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool match;
    int32_t first, second;
  };
  // The pattern is searched for anywhere in the subject, ignoring case, so digits match in the
  // middle of "build 7". A malformed pattern counts as no match, and a number past the int32_t
  // range is held at INT32_MAX.
  const Case cases[] = {
      {"Qor-(\\d+)-(\\d+)-update\\.kvx", "qor-10-12-UPDATE.KVX", true, 10, 12},
      {"(\\d+)(?:-(\\d+))?", "build 7", true, 7, -1},  // group 2 did not take part
      {"build", "Build 7", true, -1, -1},              // the pattern has no groups
      {"x(\\d+)", "no match", false, -1, -1},
      {"(unclosed", "unclosed", false, -1, -1},
      {"(\\d+)", "99999999999", true, INT32_MAX, -1},
  };
  for (const Case& c : cases) {
    int32_t first = -1, second = -1;
    EXPECT_EQ(MatchBuildNumbers(c.pattern, c.subject, &first, &second), c.match) << c.pattern;
    EXPECT_EQ(first, c.first) << c.pattern;
    EXPECT_EQ(second, c.second) << c.pattern;
  }
  // A null pattern is no match, while null outputs are allowed when only the answer matters.
  EXPECT_FALSE(MatchBuildNumbers(nullptr, "x", nullptr, nullptr));
  EXPECT_TRUE(MatchBuildNumbers("(\\d)", "5", nullptr, nullptr));
}

}  // namespace
}  // namespace Version
