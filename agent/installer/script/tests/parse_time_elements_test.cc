/*
 * Checks the script elements that act while the script is being parsed instead of becoming
 * commands: symbol replacement, and the loading of reuse and patch archives. Each test sets up
 * symbols, a data folder or real archives in a temporary folder, runs Parse on a short script, and
 * then looks at the script symbols, the installer state's archive search list and the messages
 * sent to the recording services. Symbols and installer state are reached through global
 * accessors, so a second Parse in a test sees what the first left there. Tests that load archives
 * clear them again before they end.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/script/tests/ScriptFixture.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

// Adds a temporary folder for archives to the shared script fixture. The folder is a member, so it
// outlives the test body, and a test can still clear its archives while their files exist.
class ParseTimeElementsTest : public Testing::ScriptTest {
 protected:
  std::string Folder() const { return m_temp.Path(); }
  // Writes an archive with a single small entry and returns its full path. A failed write is
  // reported with EXPECT, so the test runs on and its later checks may fail as well.
  std::string MakeArchive(const std::string& name) {
    const std::string path = Folder() + "/" + name;
    EXPECT_TRUE(Testing::WriteArchive(path, {{"file.txt", {"bytes", 0}}})) << path;
    return path;
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-parse-time"};
};

TEST_F(ParseTimeElementsTest, ReplaceSetsSymbolsThatLaterElementsAndReplacesUse) {
  Symbols& symbols = GetScriptSymbols();
  // B exists before the parse and A has a value to be overwritten. The first replace turns "{B}x"
  // into "yx", and the second expands "{A}!" from that new value, giving "yx!" and not "loaded!".
  symbols.Define("B", "y");
  symbols.Define("A", "loaded");
  ASSERT_TRUE(Parse("<install><replace symbol='A' with='{B}x'/><replace symbol='C' with='{A}!'/>"
                    "<replace symbol='U' with='{Unknown}x'/><replace symbol='E'/>"
                    "</install>")
                  .IsOk());
  EXPECT_EQ(symbols.Value("A"), "yx");
  EXPECT_EQ(symbols.Value("C"), "yx!");
  // A name that is not defined stays in the text with its braces.
  EXPECT_EQ(symbols.Value("U"), "{Unknown}x");
  // A replace without a "with" still defines its symbol, with an empty value.
  EXPECT_TRUE(symbols.HasSymbol("E"));
  EXPECT_EQ(symbols.Value("E"), "");

  // The next load starts again from the loaded values.
  m_list.Clear();
  ASSERT_TRUE(Parse("<install><replace symbol='A' with='again'/><replace symbol='A' with='2nd'/>"
                    "</install>")
                  .IsOk());
  EXPECT_EQ(symbols.Value("A"), "2nd");
  // C came only from the first script, so it does not survive into the second load.
  EXPECT_FALSE(symbols.HasSymbol("C"));
}

// Each replace doubles the symbol: sixty of them would need 2^60 bytes. The script ends with an
// error once a replacement passes the limit, and the symbol keeps its last whole value.
TEST_F(ParseTimeElementsTest, ReplacementsThatDoubleASymbolStopAtTheLimit) {
  // The seed is 16 bytes, or 2^4. Sixteen doublings bring S to 2^20 = 1048576 bytes, which is
  // still allowed; the seventeenth would need 2^21 and is refused.
  std::string script = "<install><replace symbol='S' with='0123456789abcdef'/>";
  for (int i = 0; i < 60; ++i) script += "<replace symbol='S' with='{S}{S}'/>";
  script += "<move from='{S}{S}' to='b'/></install>";
  const InstallerStatus status = Parse(script);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("expands to more than 1048576 bytes"), std::string::npos)
      << status.Message();
  EXPECT_EQ(GetScriptSymbols().Value("S").size(), kMaxScriptText);
  // The move's "from" passes the limit too: it creates nothing.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"BeginInstall", "OpenPass", "FinishInstall"}));
}

TEST_F(ParseTimeElementsTest, MissingSymbolOrPathAndUnknownAttributes) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"<replace with='x'/>",
       "A replace tag is missing its symbol. <ContactTechSupport> "
       "(FileListParser::CreateSymbol)\n"},
      {"<reuse_archive/>", "A reuse archive tag is missing its path. <ContactTechSupport> "
                           "(FileListParser::ReuseArchive)\n"},
      {"<patch_archive rebase='1'/>", "A patch archive tag is missing its path. "
                                      "<ContactTechSupport> (FileListParser::PatchArchive)\n"},
      {"<replace symbol='A' with='x' mode='y'/>",
       "Unrecognized attribute \"mode\". (AttributeParser::Parse)"},
  };
  // No case has an install element around it: each of these elements is handled, and refused, on
  // its own.
  for (const Case& c : cases) {
    const InstallerStatus status = Parse(c.script);
    EXPECT_EQ(status.Code(), kStatusError) << c.script;
    EXPECT_EQ(status.Message(), c.message) << c.script;
  }
  // The unknown "mode" refuses the whole element, so its valid symbol and value have no effect
  // either.
  EXPECT_FALSE(GetScriptSymbols().HasSymbol("A"));
}

TEST_F(ParseTimeElementsTest, ReuseArchivesOfTheOriginalInstallation) {
  MakeArchive("base.kvx");
  // Reuse paths are taken relative to this symbol's folder. The second archive does not exist
  // there, which is no error: it only adds no search entry and no message.
  GetScriptSymbols().Define("OriginalInstallPath", Folder());
  ASSERT_TRUE(Parse("<install><reuse_archive path='base.kvx'/>"
                    "<reuse_archive path='missing.kvx'/></install>")
                  .IsOk());
  InstallerState& state = GetInstallerState();
  ASSERT_EQ(state.GetArchiveSearchList(0).size(), 1u);
  EXPECT_EQ(state.GetArchiveSearchList(0)[0].order, kReuseArchiveOrder);
  EXPECT_EQ(m_services.messages,
            (std::vector<std::string>{"Loaded reuse archive " + Folder() + "\\base.kvx."}));
  // Each archive the script opens takes the next order number, found or not.
  EXPECT_EQ(state.ArchiveOrder(), kFirstArchiveOrder + 2);

  // A trailing backslash is not doubled.
  m_services.messages.clear();
  GetScriptSymbols().Define("OriginalInstallPath", Folder() + "\\");
  ASSERT_TRUE(Parse("<reuse_archive path='base.kvx'/>").IsOk());
  EXPECT_EQ(m_services.messages,
            (std::vector<std::string>{"Loaded reuse archive " + Folder() + "\\base.kvx."}));
  EXPECT_TRUE(state.ClearReuseArchives().IsOk());
}

TEST_F(ParseTimeElementsTest, AnArchiveInsideAReuseArchiveNeedsItsOuterArchiveOpen) {
  const std::string outer = Folder() + "/outer.kvx";
  ASSERT_TRUE(Testing::WriteArchive(outer, {{"inner/file.txt", {"bytes", 0}}}));
  GetScriptSymbols().Define("OriginalInstallPath", Folder());
  // The part before '#' is the outer archive's file and the part after it a path inside. While the
  // outer archive is not open, the element does nothing and the status stays ok.
  ASSERT_TRUE(Parse("<reuse_archive path='outer.kvx#inner'/>").IsOk());
  EXPECT_TRUE(m_services.messages.empty());
  EXPECT_FALSE(GetInstallerState().HasReuseArchives());

  uint64_t handle = 0;
  // With the outer archive open, the same script now registers the inner one.
  ASSERT_TRUE(KFileOpenArchive(outer.c_str(), 10, 0, &handle));
  ASSERT_TRUE(Parse("<reuse_archive path='outer.kvx#inner'/>").IsOk());
  EXPECT_EQ(m_services.messages,
            (std::vector<std::string>{"Loaded reuse archive " + Folder() + "\\outer.kvx#inner."}));
  EXPECT_TRUE(GetInstallerState().HasReuseArchives());
  // The inner archive is cleared before the outer one that holds it is closed.
  EXPECT_TRUE(GetInstallerState().ClearReuseArchives().IsOk());
  EXPECT_TRUE(KFileCloseArchive(handle));
}

TEST_F(ParseTimeElementsTest, PatchArchivesFromTheDataFolderAndTheirPatchLists) {
  MakeArchive("patch.kvx");
  m_services.dataPath = Folder();
  InstallerState& state = GetInstallerState();
  // The archive is found in the data folder and its patch list is read once. The message joins
  // folder and name with a slash, where a reuse archive's has a backslash.
  ASSERT_TRUE(Parse("<patch_archive path='patch.kvx' rebase='1'/>").IsOk());
  EXPECT_EQ(m_services.patchListReads, 1);
  ASSERT_EQ(state.GetArchiveSearchList(0).size(), 1u);
  EXPECT_EQ(state.GetArchiveSearchList(0)[0].order, kPatchArchiveOrder);
  EXPECT_EQ(m_services.messages,
            (std::vector<std::string>{"Loaded patch archive " + Folder() + "/patch.kvx."}));

  // A patch list that cannot be read: registered all the same, without the line, status ok.
  m_services.messages.clear();
  m_services.patchListStatus = InstallerStatus::Error("bad list");
  EXPECT_TRUE(Parse("<patch_archive path='patch.kvx'/>").IsOk());
  // Loading the same path again adds a second entry; the list does not merge duplicates.
  EXPECT_EQ(state.GetArchiveSearchList(0).size(), 2u);
  EXPECT_TRUE(m_services.messages.empty());

  // Neither in the data folder nor in an open archive: ok, nothing.
  EXPECT_TRUE(Parse("<patch_archive path='nowhere.kvx'/>").IsOk());
  EXPECT_EQ(state.GetArchiveSearchList(0).size(), 2u);
  EXPECT_TRUE(state.ClearPatchArchives().IsOk());
}

TEST_F(ParseTimeElementsTest, APatchArchiveInsideAnOpenArchive) {
  const std::string patch = MakeArchive("patch.kvx");
  std::string bytes;
  {
    // The finished patch archive is read back as raw bytes, so that it can be stored whole as an
    // entry of the outer archive.
    std::ifstream in(patch, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string outer = Folder() + "/outer.kvx";
  ASSERT_TRUE(Testing::WriteArchive(outer, {{"Patches/patch.kvx", {bytes, 0}}}));
  uint64_t handle = 0;
  ASSERT_TRUE(KFileOpenArchive(outer.c_str(), 10, 0, &handle));
  // The data folder does not exist, so only the open outer archive can supply the patch. The
  // message then shows the path as the script wrote it, with no folder in front.
  m_services.dataPath = Folder() + "/nothing-here";
  ASSERT_TRUE(Parse("<patch_archive path='Patches/patch.kvx'/>").IsOk());
  EXPECT_EQ(m_services.messages,
            (std::vector<std::string>{"Loaded patch archive Patches/patch.kvx."}));
  EXPECT_TRUE(GetInstallerState().ClearPatchArchives().IsOk());
  EXPECT_TRUE(KFileCloseArchive(handle));
}

}  // namespace
}  // namespace Installer
