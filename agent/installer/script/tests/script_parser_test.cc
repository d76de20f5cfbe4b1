/*
 * Checks how an install script becomes a list of commands: which commands each element creates at
 * its start and end tags, which regions are skipped, and which status the parse returns. Parse
 * appends to the fixture's m_list through a recording factory, so a test can read back every
 * command's class name and attributes without running anything. The factory can also be told to
 * answer a class with a chosen status, or to hand out no command. Because Parse appends, tests
 * clear m_list between scripts whenever they compare the whole list or fixed positions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/installer/script/tests/ScriptFixture.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

using Testing::Recorded;
using Names = std::vector<std::string>;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ScriptParserTest : public Testing::ScriptTest {};

TEST_F(ScriptParserTest, ContainersGiveCommandsAtBothTagsInDocumentOrder) {
  struct Case {
    const char* script;
    Names commands;
  };
  // An install element opens a pass by itself, while multipass_install leaves that to its pass
  // elements. The end of a pass creates no command, and neither do preallocate or text between
  // elements.
  const Case cases[] = {
      {"<install/>", {"BeginInstall", "OpenPass", "FinishInstall"}},
      {"<install><target location='game'><archive path='a.kvx'><repack_into type='file'>"
       "<repack input0='x' to='y'/></repack_into></archive></target>\n text between \n"
       "</install>",
       {"BeginInstall", "OpenPass", "OpenTargetPath", "OpenArchive", "OpenRepackTarget", "Repack",
        "CloseRepackTarget", "CloseArchive", "CloseTargetPath", "FinishInstall"}},
      {"<multipass_install><pass><delete path='a'/></pass><pass><create_folder path='b'/>"
       "</pass></multipass_install>",
       {"BeginInstall", "OpenPass", "DeleteFile", "OpenPass", "CreateFolder", "FinishInstall"}},
      {"<install><preallocate/></install>",
       {"BeginInstall", "OpenPass", "FinishInstall"}},
  };
  for (const Case& c : cases) {
    // Without this, the commands of the earlier cases would stand in front of this case's.
    m_list.Clear();
    EXPECT_TRUE(Parse(c.script).IsOk()) << c.script;
    EXPECT_EQ(Commands(), c.commands) << c.script;
  }
  // The element's attributes reach its command as they stand.
  ASSERT_TRUE(Parse("<archive path='a.kvx' channel='2'/>").IsOk());
  // The list still holds the three commands of the last case. The archive element adds its open
  // and close commands, so the size is 5 and position 3 is OpenArchive.
  EXPECT_EQ(Recorded(m_list, m_list.Size() - 2).attributes.at("channel"), "2");
}

TEST_F(ScriptParserTest, TheEndOfInstallAddsTheUninstallDataOnlyForWin32) {
  ASSERT_TRUE(Parse("<install/>").IsOk());
  EXPECT_EQ(Commands(), (Names{"BeginInstall", "OpenPass", "FinishInstall"}));

  // With this condition set, the end tag of install puts three more commands in front of
  // FinishInstall, at positions 2 to 4.
  ConditionSet::SetCondition("Win32", true);
  m_list.Clear();
  ASSERT_TRUE(Parse("<install/>").IsOk());
  EXPECT_EQ(Commands(), (Names{"BeginInstall", "OpenPass", "OpenTargetPath", "CreateUninstallData",
                            "CloseTargetPath", "FinishInstall"}));
  EXPECT_EQ(Recorded(m_list, 2).attributes.at("location"), "uninstall");
  EXPECT_EQ(Recorded(m_list, 3).attributes.at("path"), "Uninstall.xml");

  // Defining this product value changes the class of the middle one from CreateUninstallData to
  // UpdateUninstallData.
  GetProductData().Define("BaseUninstallRegistryKey", "Key");
  m_list.Clear();
  ASSERT_TRUE(Parse("<install/>").IsOk());
  EXPECT_EQ(m_list.At(3).ClassName(), "UpdateUninstallData");
}

TEST_F(ScriptParserTest, ConditionsDecideWhatIsCreated) {
  // "No" is never set and so counts as false. The inner "Yes" is true but lies inside a skipped
  // "then", and a true condition cannot switch creation back on there.
  ConditionSet::SetCondition("Yes", true);
  const InstallerStatus status = Parse(
      "<install>"
      "<if true_condition='No'><then><delete path='then-no'/>"
      "  <if true_condition='Yes'><then><delete path='inner'/></then></if>"
      "  <replace symbol='S' with='skipped'/><reuse_archive/><patch_archive/><move from='m'/>"
      "</then><else><delete path='else-no'/></else></if>"
      "<if true_condition='Yes'><then><delete path='then-yes'/></then>"
      "<else><delete path='else-yes'/></else></if>"
      "</install>");
  // The deprecated element still warns inside the skipped region; the missing paths do not err.
  EXPECT_EQ(status.Code(), kStatusWarning);
  std::vector<std::string> paths;
  for (size_t i = 0; i < m_list.Size(); ++i) {
    if (m_list.At(i).ClassName() == "DeleteFile") {
      paths.push_back(Recorded(m_list, i).attributes.at("path"));
    }
  }
  // Only the branches chosen at the outer level leave a command: the "else" of the unset condition
  // and the "then" of the set one.
  EXPECT_EQ(paths, (Names{"else-no", "then-yes"}));
  EXPECT_FALSE(GetScriptSymbols().HasSymbol("S"));
  // BeginInstall, OpenPass, the two DeleteFile commands and FinishInstall. The skipped move warned
  // but added none of its commands.
  EXPECT_EQ(m_list.Size(), 5u);
}

TEST_F(ScriptParserTest, DatasetsAskTheProductRulesWithTheWholeStack) {
  // The product rules refuse any stack that holds B. That drops "b" and also "b2", although the
  // dataset directly around "b2" has no name.
  m_services.refused = "B";
  ASSERT_TRUE(Parse("<install>"
                    "<dataset name='A'><delete path='a'/>"
                    "<dataset name='B'><delete path='b'/><dataset><delete path='b2'/></dataset>"
                    "</dataset>"
                    "<delete path='a2'/></dataset>"
                    "<delete path='top'/></install>")
                  .IsOk());
  // The names are passed outermost first. The nameless dataset adds none, so the stack stays A, B
  // through it and goes back to A once B has ended.
  EXPECT_EQ(m_services.asked,
            (std::vector<Names>{{"A"}, {"A", "B"}, {"A", "B"}, {"A", "B"}, {"A"}}));
  std::vector<std::string> paths;
  for (size_t i = 0; i < m_list.Size(); ++i) {
    if (m_list.At(i).ClassName() == "DeleteFile") {
      paths.push_back(Recorded(m_list, i).attributes.at("path"));
    }
  }
  // A dataset without a name removes nothing at its end: A and B stay open until their own ends.
  EXPECT_EQ(paths, (Names{"a", "a2", "top"}));

  m_list.Clear();
  // An unknown attribute on a dataset is an error, as it is on other elements.
  const InstallerStatus bad = Parse("<dataset label='x'><delete path='d'/></dataset>");
  EXPECT_EQ(bad.Code(), kStatusError);
  EXPECT_EQ(bad.Message(), "Unrecognized attribute \"label\". (AttributeParser::Parse)");
}

TEST_F(ScriptParserTest, UnknownElementsErrAtEachTagAndTheParseGoesOn) {
  struct Case {
    const char* script;
    Names commands;
    const char* message;
  };
  // An unknown element is reported in the same words as an unknown attribute. It creates no
  // command itself, but its children and the elements after it still do. Element names are
  // case-sensitive, so "Install" is not "install".
  const Case cases[] = {
      {"<install><foo/><delete path='a'/></install>",
       {"BeginInstall", "OpenPass", "DeleteFile", "FinishInstall"},
       "Unrecognized attribute \"foo\". (AttributeParser::Parse)"},
      // Each end tag closes its own element, whether its start was known or not.
      {"<install><foo><delete path='a'/></foo><delete path='b'/></install>",
       {"BeginInstall", "OpenPass", "DeleteFile", "DeleteFile", "FinishInstall"},
       "Unrecognized attribute \"foo\". (AttributeParser::Parse)"},
      {"<Install/>", {}, "Unrecognized attribute \"Install\". (AttributeParser::Parse)"},
      {"<install_directx/>", {},
       "Unrecognized attribute \"install_directx\". (AttributeParser::Parse)"},
  };
  for (const Case& c : cases) {
    m_list.Clear();
    const InstallerStatus status = Parse(c.script);
    EXPECT_EQ(status.Code(), kStatusError) << c.script;
    EXPECT_EQ(status.Message(), c.message) << c.script;
    EXPECT_EQ(Commands(), c.commands) << c.script;
  }
}

TEST_F(ScriptParserTest, TheMostSevereStatusWinsAndTheLaterOfEquals) {
  // Each answer is keyed by the command's class name and holds the status to return and whether a
  // command is handed out.
  m_factory.answers["Warn"] = {InstallerStatus::Warning("first"), true};
  m_factory.answers["Flunk"] = {InstallerStatus::Error("flunked"), true};
  m_factory.answers["MustExist"] = {InstallerStatus::Warning("second"), true};
  struct Case {
    const char* script;
    int32_t code;
    const char* message;
  };
  // In the first case two warnings are equal, so the later one, "second", is kept. In the second
  // the error comes between them, and the warning after it does not displace it.
  const Case cases[] = {
      {"<install><warn/><must_exist/></install>", kStatusWarning, "second"},
      {"<install><warn/><flunk/><must_exist/></install>", kStatusError, "flunked"},
  };
  for (const Case& c : cases) {
    m_list.Clear();
    const InstallerStatus status = Parse(c.script);
    EXPECT_EQ(status.Code(), c.code) << c.script;
    EXPECT_EQ(status.Message(), c.message) << c.script;
  }
  // A class that answers an error still hands out its command, which stays in the list.
  EXPECT_EQ(Commands(),
            (Names{"BeginInstall", "OpenPass", "Warn", "Flunk", "MustExist", "FinishInstall"}));
}

TEST_F(ScriptParserTest, AClassThatHandsOutNothingIsAnError) {
  m_factory.answers["CreateFolder"] = {InstallerStatus(), false};
  m_factory.answers["MustExist"] = {InstallerStatus::Error("bad attribute"), false};
  const InstallerStatus quiet = Parse("<install>\n\n<create_folder path='a'/></install>");
  EXPECT_EQ(quiet.Code(), kStatusError);
  EXPECT_EQ(quiet.Message(),
            "Unknown XML parse error on line 3. <ContactTechSupport> (FileListParser::CreateOp)");
  m_list.Clear();
  // A class that already returned an error keeps its own message; the parser's general one is not
  // used.
  EXPECT_EQ(Parse("<must_exist/>").Message(), "bad attribute");
  EXPECT_TRUE(m_list.Empty());
  // The error replaces an information status whole: the class's detail does not stay with it.
  m_factory.answers["DeleteFile"] = {
      InstallerStatus(kStatusInformation, "note", {kDetailFileProblem, "a"}), false};
  // Information is not an error either, so the parser's error takes its place, with its own detail
  // code and an empty detail text.
  const InstallerStatus replaced = Parse("<delete path='a'/>");
  EXPECT_EQ(replaced.Code(), kStatusError);
  EXPECT_EQ(replaced.DetailCode(), kDetailScriptOrArchive);
  EXPECT_EQ(replaced.DetailText(), "");
}

TEST_F(ScriptParserTest, TheRegistryRefusesAClassItDoesNotHold) {
  // With a null factory set in place of the recording one, the class name is looked up in the
  // installer's own registry. It does not hold DeleteFile in this test, and the message names the
  // class.
  Testing::ScopedCommandFactory registry{nullptr};
  const InstallerStatus status = Parse("<delete path='a'/>");
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("\"DeleteFile\" is not part of this installer"),
            std::string::npos);
  EXPECT_TRUE(m_list.Empty());
}

TEST_F(ScriptParserTest, DeprecatedElementsBecomeRepackCommands) {
  GetScriptSymbols().Define("Src", "/data");
  struct Case {
    const char* script;
    Names commands;
  };
  // A move is a DeleteFile followed by a repack; copy and extract leave out the DeleteFile. Only
  // optional='1' puts the nonfatal pair around the Repack, and optional='0' gives the same
  // commands as no attribute.
  const Case cases[] = {
      {"<move from='a' to='b'/>", {"DeleteFile", "OpenRepackTarget", "Repack", "CloseRepackTarget"}},
      {"<move from='a' to='b' optional='1'/>",
       {"DeleteFile", "OpenRepackTarget", "BeginNonfatal", "Repack", "EndNonfatal",
        "CloseRepackTarget"}},
      {"<move from='a' to='b' optional='0'/>",
       {"DeleteFile", "OpenRepackTarget", "Repack", "CloseRepackTarget"}},
      {"<copy from='a' to='b'/>", {"OpenRepackTarget", "Repack", "CloseRepackTarget"}},
      {"<extract input0='a' to='b'/>", {"OpenRepackTarget", "Repack", "CloseRepackTarget"}},
  };
  for (const Case& c : cases) {
    m_list.Clear();
    // Every deprecated element gives a warning even when all its commands were created.
    const InstallerStatus status = Parse(c.script);
    EXPECT_EQ(status.Code(), kStatusWarning) << c.script;
    EXPECT_EQ(Commands(), c.commands) << c.script;
  }

  m_list.Clear();
  const InstallerStatus moved = Parse("\n<move from='{Src}/a' to='b' optional='0'/>");
  EXPECT_EQ(moved.Message(),
            "The <move> tag is deprecated. (Used on line 2 of the installer file list.) "
            "<ContactTechSupport> (FileListParser::SynthesizeMoveOp)");
  using Attributes = std::map<std::string, std::string>;
  // {Src} is already expanded here. The optional value is passed on to DeleteFile even when it is
  // 0.
  EXPECT_EQ(Recorded(m_list, 0).attributes,
            (Attributes{{"type", "file"}, {"path", "/data/a"}, {"optional", "0"},
                        {"__use_source_path__", "1"}}));
  EXPECT_EQ(Recorded(m_list, 1).attributes, (Attributes{{"type", "file"}}));
  // The script gave no size, so Repack gets "1?" in its place.
  EXPECT_EQ(Recorded(m_list, 2).attributes,
            (Attributes{{"input0", "/data/a"}, {"to", "b"}, {"size", "1?"}}));

  m_list.Clear();
  // Both source attributes are given and the value of input0 is used. The conflict and
  // type_and_creator values go to the target command, the latter rewritten as an option, while
  // size stays with Repack.
  ASSERT_EQ(Parse("<copy from='first' input0='second' to='b' type_and_creator='APPL' "
                  "conflict='replace' size='12'/>")
                .Code(),
            kStatusWarning);
  // A copy has no DeleteFile in front, so OpenRepackTarget is at position 0 and Repack at 1.
  EXPECT_EQ(Recorded(m_list, 0).attributes,
            (Attributes{{"type", "file"},
                        {"conflict", "replace"},
                        {"options", "type_and_creator/APPL"}}));
  EXPECT_EQ(Recorded(m_list, 1).attributes,
            (Attributes{{"input0", "second"}, {"to", "b"}, {"size", "12"}}));
}

TEST_F(ScriptParserTest, ADeprecatedElementWithAnUnknownAttributeCreatesNothing) {
  // One element stands for several commands, so an attribute error must not leave some of them
  // behind. The message names the move's own function instead of the attribute parser.
  const InstallerStatus moved = Parse("<move from='a' mode='x'/>");
  EXPECT_EQ(moved.Code(), kStatusError);
  EXPECT_EQ(moved.Message(), "Unrecognized attribute \"mode\". <ContactTechSupport> "
                             "(FileListParser::SynthesizeMoveOp)");
  EXPECT_TRUE(m_list.Empty());
  EXPECT_EQ(Parse("<copy from='a' mode='x'/>").Code(), kStatusError);
  EXPECT_TRUE(m_list.Empty());
}

TEST_F(ScriptParserTest, MalformedScriptsStopWithTheirLineAndKeepWhatWasMade) {
  const InstallerStatus status = Parse("<install>\n<delete path='a'/>\n<target>\n</install>");
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("mismatched tag at line 4"), std::string::npos)
      << status.Message();
  EXPECT_EQ(Commands(), (Names{"BeginInstall", "OpenPass", "DeleteFile", "OpenTargetPath"}));
}

TEST_F(ScriptParserTest, ScriptsFromAFileOnDisk) {
  Quillmar::Testing::TempFolder temp("quillmar-script");
  const std::string path = temp.Path() + "/InstallerFileList.xml";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before it is loaded.
  std::ofstream(path) << "<?xml version='1.0'?>\n<install><delete path='a'/></install>\n";
  ASSERT_TRUE(LoadFileListFromFile(path, m_list).IsOk());
  EXPECT_EQ(Commands(), (Names{"BeginInstall", "OpenPass", "DeleteFile", "FinishInstall"}));
  // A later load appends.
  ASSERT_TRUE(LoadFileListFromFile(path, m_list).IsOk());
  // Each load adds the same four commands.
  EXPECT_EQ(m_list.Size(), 8u);
  // A file that does not exist gives an error status.
  EXPECT_EQ(LoadFileListFromFile(temp.Path() + "/missing.xml", m_list).Code(), kStatusError);
}

}  // namespace
}  // namespace Installer
