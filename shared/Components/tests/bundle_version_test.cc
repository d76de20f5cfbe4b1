// Bundle versions from Info.plist fixtures: the keys in their order, the forms over quads, and
// damaged or missing files.
#include <gtest/gtest.h>

#include <string>

#include "core/System/File/testing/FileTestSupport.h"
#include "shared/Components/BundleVersion.h"
#include "shared/System/Report.h"

namespace Version {
namespace {

// Checks how ReadBundleVersion and its variants turn a bundle's plist into four numbers, and what
// they report when the plist is broken. The fixture writes each case's plist into a bundle folder,
// and the test reads it back and compares the answer, the version and the problem text. Reports
// reach this one string through a sink that SetUp installs and TearDown removes, so a test that
// checks reports case by case must clear it between them.
std::string g_problems;

class BundleVersion : public Quillmar::File::Testing::FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    g_problems.clear();
    // The lambda captures nothing, so it can reach a string of static lifetime but no fixture
    // member. It appends, so a second report stays visible.
    Quillmar::Util::SetProblemSink([](const char* line) { g_problems += line; });
  }
  void TearDown() override {
    Quillmar::Util::SetProblemSink(nullptr);
    FileTest::TearDown();
  }
  // A bundle whose Info.plist holds the text; answers the bundle's path.
  std::string Bundle(const std::string& name, const std::string& plist) {
    EXPECT_EQ(system(("mkdir -p '" + Path(name) + "/Contents'").c_str()), 0);
    WriteText(name + "/Contents/Info.plist", plist);
    return Path(name);
  }
  static std::string Keys(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
           entries + "</dict>\n</plist>\n";
  }
  // The value goes in as markup, not as escaped text, so a case can give a key an element other
  // than a string.
  static std::string Key(const char* key, const std::string& value) {
    return std::string("\t<key>") + key + "</key>\n\t" + value + "\n";
  }
  static std::string String(const std::string& text) { return "<string>" + text + "</string>"; }
};

TEST_F(BundleVersion, TheKeysInTheirOrder) {
  struct Case {
    std::string entries;
    bool found;
    Quad version;
  };
  const Case cases[] = {
      {Key("QuillmarFileVersion", String("4.3.0.12340")), true, Quad(4, 3, 0, 12340)},
      {Key("CFBundleVersion", String("5")), true, Quad(5, 0, 0, 0)},
      {Key("CFBundleVersion", String("5")) + Key("QuillmarFileVersion", String("0.9.0.100")), true,
       Quad(0, 9, 0, 100)},
      // Two numbers are not enough for the first key; the second decides, from zeros.
      {Key("QuillmarFileVersion", String("1.2")) + Key("CFBundleVersion", String("5.1")), true,
       Quad(5, 1, 0, 0)},
      {Key("QuillmarFileVersion", String("1.2")), false, Quad(0, 0, 0, 0)},
      {Key("QuillmarFileVersion", String(" 7.8.9.10 beta")), true, Quad(7, 8, 9, 10)},
      {Key("QuillmarFileVersion", "<integer>4</integer>") + Key("CFBundleVersion", String("3")),
       true, Quad(3, 0, 0, 0)},
      {Key("CFBundleVersion", String("v5")), false, Quad(0, 0, 0, 0)},
      {Key("CFBundleVersion", String("-5")), false, Quad(0, 0, 0, 0)},
      {Key("CFBundleVersion", String("99999999999")), false, Quad(0, 0, 0, 0)},
      {Key("CFBundleShortVersionString", String("1.0")), false, Quad(0, 0, 0, 0)},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string bundle = Bundle("B" + std::to_string(n++) + ".app", Keys(c.entries));
    // The array form writes its output even on failure: cases with no version expect zeros, and an
    // untouched part would still be -7.
    int32_t parts[4] = {-7, -7, -7, -7};
    EXPECT_EQ(ReadBundleVersion(bundle, parts), c.found) << c.entries;
    EXPECT_EQ(Quad(parts[0], parts[1], parts[2], parts[3]), c.version) << c.entries;
  }
  EXPECT_EQ(g_problems, "");
}

TEST_F(BundleVersion, QuadFormsTouchTheQuadOnlyOnSuccess) {
  const std::string bundle = Bundle("Vedev.app", Keys(Key("CFBundleVersion", String("5.2"))));
  Quad quad(1, 1, 1, 1);
  EXPECT_TRUE(ReadBundleVersion(bundle, quad));
  EXPECT_EQ(quad, Quad(5, 2, 0, 0));
  quad = Quad(1, 1, 1, 1);
  EXPECT_TRUE(ReadBundleVersion(bundle.c_str(), quad));
  EXPECT_EQ(quad, Quad(5, 2, 0, 0));

  std::string backslashed = bundle + "\\";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  quad = Quad(1, 1, 1, 1);
  EXPECT_TRUE(ReadBundleVersion(backslashed, quad));
  EXPECT_EQ(quad, Quad(5, 2, 0, 0));

  quad = Quad(1, 1, 1, 1);
  EXPECT_FALSE(ReadBundleVersion(std::string(), quad));
  EXPECT_FALSE(ReadBundleVersion(static_cast<const char*>(nullptr), quad));
  EXPECT_FALSE(ReadBundleVersion("", quad));
  EXPECT_FALSE(ReadBundleVersion(Path("Missing.app"), quad));
  EXPECT_FALSE(ReadBundleVersion(bundle + "/" + std::string(kMaxBundlePath, 'x'), quad));
  EXPECT_EQ(quad, Quad(1, 1, 1, 1));

  EXPECT_TRUE(ReadBundleVersionOk(bundle, nullptr));
  EXPECT_TRUE(ReadBundleVersionOk(bundle, &quad));
  EXPECT_EQ(quad, Quad(5, 2, 0, 0));
  EXPECT_FALSE(ReadBundleVersionOk(Path("Missing.app"), &quad));
  EXPECT_EQ(g_problems, "");  // missing bundles are not damaged ones
}

TEST_F(BundleVersion, ADamagedPlistGivesNoVersionAndOneProblem) {
  const std::string good = Keys(Key("CFBundleVersion", String("5")));
  struct Case {
    std::string plist;
    std::string problem;
  };
  // The good text has 133 characters, so the first case keeps 66. Its first two lines take 61,
  // which leaves the third as a dict tag without its closing bracket, hence the unclosed token.
  const Case cases[] = {
      {good.substr(0, good.size() / 2), "line 3: unclosed token"},
      {"", "line 1: no element found"},
      {std::string(100, '\0'), "line 1: not well-formed (invalid token)"},
      {"<plist><array><string>5</string></array></plist>", "holds no dict"},
  };
  int n = 0;
  for (const Case& c : cases) {
    g_problems.clear();
    const std::string bundle = Bundle("D" + std::to_string(n++) + ".app", c.plist);
    Quad quad(1, 1, 1, 1);
    EXPECT_FALSE(ReadBundleVersion(bundle, quad));
    EXPECT_EQ(quad, Quad(1, 1, 1, 1));
    EXPECT_EQ(g_problems.rfind("No bundle version: ", 0), 0u) << g_problems;
    EXPECT_NE(g_problems.find(c.problem), std::string::npos) << g_problems;
    // The first newline must also be the last character, so a second line fails here. The prefix
    // check has already ruled out an empty text, for which both sides would be npos.
    EXPECT_EQ(g_problems.find('\n'), g_problems.size() - 1) << "one line";
  }
}

}  // namespace
}  // namespace Version
