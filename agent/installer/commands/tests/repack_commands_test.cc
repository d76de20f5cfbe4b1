// The repack and repack_into commands on their own: their attributes, what each phase refuses,
// what they count, and where an input is looked up.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/commands/RepackCommand.h"
#include "agent/installer/commands/RepackInputs.h"
#include "agent/installer/commands/RepackTargetCommand.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/jobs/RepackTargetFactory.h"
#include "agent/installer/script/FileListParser.h"
#include "agent/installer/state/InstallerState.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

// Checks the two repack commands one phase at a time by building them straight from attribute
// lists, with no script parsed. Attributes go through Make or MakeRepack, and the tests then look
// at the parse status, the fields read back, and what Validate and CalculateDiskSpace return.
// Repack finds its target through the shared installer state, so the tests that need one set it
// there and a fixture clears it again. The last group skips the commands and calls
// LocateFirstInput directly, on real archives and loose files in a temporary folder.
template <class T>
InstallerStatus Make(std::vector<const char*> attributes, std::unique_ptr<FileOperation>* made) {
  // CreateCommand gets a bare pointer and no count, so the list has to end in a null. The vector
  // is taken by value, which lets the const attribute tables of the tests be passed without being
  // changed.
  attributes.push_back(nullptr);
  return CreateCommand<T>(attributes.data(), made);
}

// Hands back the command even when an attribute was refused, so a test can look at both the status
// and what was kept. The downcast holds because Make<Repack> is what filled the pointer; release()
// passes ownership to the new unique_ptr.
std::unique_ptr<Repack> MakeRepack(std::vector<const char*> attributes,
                                   InstallerStatus* status = nullptr) {
  std::unique_ptr<FileOperation> made;
  const InstallerStatus parsed = Make<Repack>(std::move(attributes), &made);
  // A caller that leaves the status out drops any parse error, so such a test has to notice a bad
  // attribute through what it checks afterwards.
  if (status != nullptr) *status = parsed;
  return std::unique_ptr<Repack>(static_cast<Repack*>(made.release()));
}

// An empty part is found at position 0 of any text, so table rows with "" as their message check
// the status code alone.
bool Contains(const InstallerStatus& status, const std::string& part) {
  return status.Message().find(part) != std::string::npos;
}

TEST(RepackAttributesTest, InputsChannelsDigestsAndSizesAreRead) {
  InstallerStatus status;
  // "from" fills input 0 although it comes after input1 and input3. An input named without a
  // channel reads back its own number as the channel (input1 gives 1), while "input3_channel5"
  // sets path and channel together.
  auto repack = MakeRepack({"input1", "b.dat", "input3_channel5", "c.dat", "from", "a.dat",
                            "md5_input2", "00112233445566778899AaBbCcDdEeFf", "md5", "0z",
                            "size", "123?"},
                           &status);
  EXPECT_EQ(status.Code(), kStatusOk) << status.Message();
  EXPECT_EQ(repack->InputPath(0), "a.dat");
  EXPECT_EQ(repack->InputChannel(0), 0);
  EXPECT_EQ(repack->InputPath(1), "b.dat");
  EXPECT_EQ(repack->InputChannel(1), 1);
  EXPECT_EQ(repack->InputPath(3), "c.dat");
  EXPECT_EQ(repack->InputChannel(3), 5);
  // Each pair of hex digits makes one byte, in either case: "Aa" gives 0xAA just as "AA" would.
  const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(repack->InputMD5(2), expected, 16), 0);
  // A character that is no digit, and the missing ones, count as 0.
  const uint8_t short_[16] = {0x00};
  EXPECT_EQ(std::memcmp(repack->InputMD5(0), short_, 16), 0);
  EXPECT_EQ(repack->Size(), 123u);
  EXPECT_TRUE(repack->SizeIsApproximate());
}

// A size is read as the C library's strtoll reads it, then kept in 32 bits; a trailing "?" marks
// it approximate.
TEST(RepackAttributesTest, SizesAreReadAsStrtollReadsThem) {
  // The kept value is the low 32 bits of the 64-bit result. 4294967297 is 2^32 + 1 and leaves 1;
  // 123456789012345678 is 0x1B69B4BA630F34E and leaves 0xA630F34E, which is 2788225870. Past 64
  // bits strtoll stops at 0x7FFFFFFFFFFFFFFF, whose low half is all ones.
  const struct {
    const char* text;
    uint32_t size;
    bool approximate;
  } cases[] = {
      {"4096", 4096, false},
      {"123?", 123, true},
      {"", 0, false},
      {"?", 0, true},
      {" 12", 12, false},                                   // leading blanks
      {"+7", 7, false},                                     // a sign
      {"-1", 0xFFFFFFFFu, false},                           // negative, in 32 bits
      {"12abc", 12, false},                                 // digits then other text
      {"4294967297", 1, false},                             // past 32 bits
      {"123456789012345678", 2788225870u, false},           // 18 digits
      {"1234567890123456789?", 2112454933u, true},          // 19 digits
      {"99999999999999999999", 0xFFFFFFFFu, false},         // past 64 bits: the largest
  };
  for (const auto& c : cases) {
    auto repack = MakeRepack({"from", "a", "size", c.text});
    EXPECT_EQ(repack->Size(), c.size) << c.text;
    EXPECT_EQ(repack->SizeIsApproximate(), c.approximate) << c.text;
  }
}

TEST(RepackAttributesTest, InputsNeverSetAreEmpty) {
  // "input0" names the slot that "from" has filled already, while "input1" fills a second one.
  // Either way the slots from 2 up must stay untouched.
  for (const char* second : {"input0", "input1"}) {
    auto repack = MakeRepack({"from", "a", second, "b"});
    for (int input = 2; input < Repack::kInputs; ++input) {
      EXPECT_EQ(repack->InputPath(input), "") << second << " " << input;
      // A slot that was never set reports channel 0, not its own number as a set one does.
      EXPECT_EQ(repack->InputChannel(input), 0) << second << " " << input;
      const uint8_t zero[16] = {};
      EXPECT_EQ(std::memcmp(repack->InputMD5(input), zero, 16), 0) << second << " " << input;
    }
  }
}

// Inputs and channels both run from 0 to 7, and type words are matched with their case. The errors
// are compared as parts of the message, so most rows leave out the method name at its end.
TEST(RepackAttributesTest, BadAttributesAreRefusedAndTheFirstTypeStays) {
  const struct {
    const char* name;
    std::vector<const char*> attributes;
    const char* error;
  } cases[] = {
      {"unknown type", {"type", "zip"}, "Unrecognized attribute \"zip\". (AttributeParser::Parse)"},
      {"type in capitals", {"type", "Raw"}, "Unrecognized attribute \"Raw\"."},
      {"second type",
       {"type", "raw", "type", "ogg"},
       "Can't set multiple converters on a single repack operation! (Repack::SetConverterTo)"},
      {"input past 7", {"input8", "x"}, "Unrecognized attribute \"input8\"."},
      {"channel past 7", {"input0_channel8", "x"}, "Unrecognized attribute \"input0_channel8\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerStatus status;
    auto repack = MakeRepack(c.attributes, &status);
    ASSERT_NE(repack, nullptr);  // handed out before its attributes are read
    EXPECT_EQ(status.Code(), kStatusError);
    EXPECT_TRUE(Contains(status, c.error)) << status.Message();
  }
  // The second type was refused and the first kept: one input fits "raw", not "emptyfile".
  auto repack = MakeRepack({"type", "raw", "type", "emptyfile", "from", "a", "size", "1"});
  // "from" and "size" stand after the refused second type, so an ok here also shows that reading
  // goes on past a refused attribute: without "from", "raw" would have no input and fail.
  EXPECT_EQ(repack->Validate().Code(), kStatusOk);
}

TEST(RepackAttributesTest, PathsAreExpandedWhole) {
  // Paths short enough to stay in the command and longer ones, with a symbol known, unknown
  // (kept as written) and one that expands past the script's limit (refused, nothing kept).
  GetScriptSymbols().Clear();
  GetScriptSymbols().Define("Game", "Games/Quest");
  // Half the limit plus one: a single {Big} fits, but two of them come to more than
  // kMaxScriptText.
  GetScriptSymbols().Define("Big", std::string(kMaxScriptText / 2 + 1, 'x'));
  // 5 + 120 + 9 = 134 characters, the long counterpart to the short paths in the first two rows.
  const std::string deep = "Data/" + std::string(120, 'd') + "/file.bin";
  struct Case {
    std::string value;
    std::string expected;
    int32_t code;
  } const cases[] = {
      {"Data/file12345.bin", "Data/file12345.bin", kStatusOk},
      {"{InstallPath}/Data/file12345.bin", "{InstallPath}/Data/file12345.bin", kStatusOk},
      {"{Game}/" + deep, "Games/Quest/" + deep, kStatusOk},
      {"{InstallPath}/" + deep, "{InstallPath}/" + deep, kStatusOk},
      {"{Big}{Big}", "", kStatusError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    InstallerStatus status;
    // The same text goes to "from" and "to", so both attributes are held to the same expansion
    // rules. The refused row must leave both empty, not cut off at the limit.
    auto repack = MakeRepack({"from", c.value.c_str(), "to", c.value.c_str()}, &status);
    EXPECT_EQ(status.Code(), c.code) << status.Message();
    EXPECT_EQ(repack->InputPath(0), c.expected);
    EXPECT_EQ(repack->To(), c.expected);
  }
  // The symbol table is shared by the whole process; left in place, Game and Big would be expanded
  // in the tests that run after this one.
  GetScriptSymbols().Clear();
}

// A missing size is only a warning, while a size of 0 that is written out passes. Messages name
// the command by its first input and with forward slashes, which is why "raw without input" shows
// an empty name although its "to" is "a".
TEST(RepackValidateTest, TheConverterMustFitTheInputs) {
  const struct {
    const char* name;
    std::vector<const char*> attributes;
    int32_t code;
    const char* message;
  } cases[] = {
      {"passthrough by default", {"from", "Data\\a.bin", "size", "4"}, kStatusOk, ""},
      {"no size", {"from", "Data\\a.bin"}, kStatusWarning,
       "No size was given for \"Data/a.bin\". (Repack::Validate)"},
      {"patch with one input", {"type", "patch", "from", "Data\\a.bin", "size", "4"},
       kStatusError, "Converter for \"Data/a.bin\" cannot take 1 input(s). (Repack::Validate)"},
      {"patch with two", {"type", "patch", "from", "a", "input1", "a.patch", "size", "4"},
       kStatusOk, ""},
      {"empty file with an input", {"type", "emptyfile", "from", "a", "size", "0"}, kStatusError,
       "cannot take 1 input(s)"},
      {"empty file", {"type", "emptyfile", "to", "a", "size", "0"}, kStatusOk, ""},
      {"raw without input", {"type", "raw", "to", "a", "size", "0"}, kStatusError,
       "Converter for \"\" cannot take 0 input(s)."},
      {"output outside the target", {"from", "a", "to", "..\\..\\outside", "size", "1"},
       kStatusError, "leaves its folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto repack = MakeRepack(c.attributes);
    const InstallerStatus status = repack->Validate();
    EXPECT_EQ(status.Code(), c.code) << status.Message();
    EXPECT_TRUE(Contains(status, c.message)) << status.Message();
  }
  // Without a "to" the output takes the path of input 0. It keeps the backslashes as written; only
  // the messages turn them round.
  auto defaulted = MakeRepack({"from", "Data\\a.bin", "size", "4"});
  defaulted->Validate();
  EXPECT_EQ(defaulted->To(), "Data\\a.bin");
  EXPECT_EQ(defaulted->Flags(), 1u);
  auto empty = MakeRepack({"type", "emptyfile", "to", "a", "size", "0"});
  // The flags depend on the converter: an empty file reports kDrainJobsBefore and nothing else.
  EXPECT_EQ(empty->Flags(), FileOperation::kDrainJobsBefore);
}

// For tests that change the current repack target, which lives in the installer state shared by
// the whole process.
class RepackStateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The state holds a plain pointer to a target that a test owns in a local variable. Those
    // locals are gone by the time TearDown runs, so the pointer is cleared before anything else
    // can use it.
    GetInstallerState().SetRepackTarget(nullptr);
    ResetInstallerStateForTesting();
  }
};

TEST_F(RepackStateTest, DiskSpaceAndWeightFollowTheConverterAndTheTarget) {
  auto ogg = MakeRepack({"type", "ogg", "from", "a.ogg", "size", "1000"});
  ASSERT_EQ(ogg->Validate().Code(), kStatusOk);
  // Validation passed without a target, but counting and executing both need one and refuse. The
  // two messages differ only in the method they name.
  const InstallerStatus none = ogg->CalculateDiskSpace();
  EXPECT_EQ(none.Code(), kStatusError);
  EXPECT_EQ(none.Message(),
            "Repack target was unspecified. (Repack::CalculateDiskSpaceAndInstallDuration)");
  EXPECT_TRUE(Contains(ogg->Execute(), "Repack target was unspecified. (Repack::Execute)"));

  RepackTargetSpec spec;
  spec.kind = RepackKind::kArchive;
  spec.archivePath = "unused.kvx";
  std::unique_ptr<IRepackTarget> archive = MakeRepackTarget(spec);
  // The state only borrows the target, so the unique_ptr has to outlive each call that reads it.
  GetInstallerState().SetRepackTarget(archive.get());
  ASSERT_EQ(ogg->CalculateDiskSpace().Code(), kStatusOk);
  EXPECT_EQ(ogg->RequiredSpace(), 950u);  // 1000 x 1.9 x 0.5
  EXPECT_FLOAT_EQ(ogg->Weight(), 108000.0f);  // 1000 x 18 x 6

  spec.kind = RepackKind::kFile;
  std::unique_ptr<IRepackTarget> files = MakeRepackTarget(spec);
  // The same state now points at a file target, and the next commands are counted against that
  // one. The last factor of the weight is 1 here, where the archive had 6.
  GetInstallerState().SetRepackTarget(files.get());
  auto patch = MakeRepack({"type", "patch", "from", "a", "input1", "b", "size", "10"});
  ASSERT_EQ(patch->CalculateDiskSpace().Code(), kStatusOk);
  EXPECT_EQ(patch->RequiredSpace(), 10u);
  EXPECT_FLOAT_EQ(patch->Weight(), 15.0f);  // 10 x 1.5 x 1
  auto unsized = MakeRepack({"from", "a"});
  ASSERT_EQ(unsized->CalculateDiskSpace().Code(), kStatusOk);
  // A command without a size is counted as one byte, giving a space of 1 and a weight of 1 rather
  // than nothing.
  EXPECT_EQ(unsized->RequiredSpace(), 1u);
  EXPECT_FLOAT_EQ(unsized->Weight(), 1.0f);
}

TEST(RepackTargetCommandTest, TypeWordsAndValidation) {
  std::unique_ptr<FileOperation> made;
  // Type words have to match whole and with their case: "kvx2" and "KVX" are refused although
  // "kvx" is accepted below. An empty word is refused at parsing, while a type that is left out is
  // only caught by Validate.
  for (const char* word : {"kvx2", "KVX", "Fork", ""}) {
    SCOPED_TRACE(word);
    const InstallerStatus status = Make<OpenRepackTarget>({"type", word}, &made);
    EXPECT_EQ(status.Code(), kStatusError);
    EXPECT_TRUE(Contains(status, std::string("Unrecognized repack type \"") + word +
                                     "\". <ContactTechSupport> "
                                     "(OpenRepackTarget::SetRepackType)"))
        << status.Message();
  }
  // The row "streamed outside" has two problems, an installer that is not ready to stream and an
  // absolute container path, and its message has to mention the path. With "streamingoptional" an
  // installer that cannot stream is accepted.
  const struct {
    const char* name;
    std::vector<const char*> attributes;
    int32_t code;
    const char* message;  // "" for ok
  } cases[] = {
      {"no type", {"container", "a.kvx"}, kStatusError, "Repack type left unspecified."},
      {"streamed without streaming",
       {"type", "streamkvx", "container", "a.kvx", "size", "1"},
       kStatusError,
       "Stream tag for \"a.kvx\" encountered and Installer is not streaming ready."},
      {"streamed without its size", {"type", "migratekvx", "container", "a.kvx"}, kStatusWarning,
       "No size was given for \"a.kvx\"."},
      {"optional streamed archive not streamed",
       {"type", "migratekvx", "container", "a.kvx", "size", "10?", "streamingoptional", "1"},
       kStatusOk,
       ""},
      {"streamed outside", {"type", "streamkvx", "container", "/a.kvx", "size", "1"}, kStatusError,
       "leaves its folder"},
      {"archive without container", {"type", "kvx"}, kStatusError,
       "An archive target needs a container."},
      {"container outside", {"type", "kvx", "container", "../a.kvx"}, kStatusError,
       "leaves its folder"},
      {"recursive uninstall", {"type", "file", "uninstall", "recursive"}, kStatusError,
       "recursive"},
      {"archive", {"type", "kvx", "container", "Data\\a.kvx", "kvxversion", "3"}, kStatusOk, ""},
      {"files", {"type", "file", "conflict", "replace"}, kStatusOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing has to succeed for each row, so that the status checked next comes from Validate and
    // not from a refused attribute.
    ASSERT_FALSE(Make<OpenRepackTarget>(c.attributes, &made).IsFailure());
    const InstallerStatus status = made->Validate();
    EXPECT_EQ(status.Code(), c.code) << status.Message();
    EXPECT_TRUE(Contains(status, c.message)) << status.Message();
  }
  ASSERT_FALSE(Make<OpenRepackTarget>({"type", "file", "size", "1024?"}, &made).IsFailure());
  // The cast is valid because the line before made this very type. The unique_ptr keeps ownership,
  // so the pointer is good only until "made" is filled again or reset.
  auto* target = static_cast<OpenRepackTarget*>(made.get());
  EXPECT_EQ(target->Size(), 1024);
  EXPECT_TRUE(target->SizeIsEstimate());
}

TEST_F(RepackStateTest, EachPhaseMakesAFreshCurrentTarget) {
  std::unique_ptr<FileOperation> made;
  ASSERT_FALSE(Make<OpenRepackTarget>({"type", "file"}, &made).IsFailure());
  // Counting disk space is enough to make a target and set it as the current one; that is how the
  // repack commands that follow find it when they count their own space.
  ASSERT_EQ(made->CalculateDiskSpace().Code(), kStatusOk);
  IRepackTarget* first = GetInstallerState().GetRepackTarget();
  ASSERT_NE(first, nullptr);
  // A file target without a size asks for no space of its own.
  EXPECT_EQ(made->RequiredSpace(), 0u);
  ASSERT_EQ(made->Preflight().Code(), kStatusOk);
  EXPECT_NE(GetInstallerState().GetRepackTarget(), nullptr);
  // The command forgets its target in the state when it drops it.
  made.reset();
  EXPECT_EQ(GetInstallerState().GetRepackTarget(), nullptr);
}

// ---- Where inputs are found ----

class WorkingNames : public Testing::PlanConflicts {
 public:
  // The added ".working" makes a path that went through the conflict manager easy to tell from one
  // used as written.
  std::string GetWorkingPathBefore(int32_t pass, const std::string& path) override {
    asked.push_back(pass);
    return ToSlashPath(path) + ".working";
  }
  // The passes asked for, in the order of the calls.
  std::vector<int32_t> asked;
};

// Looks inputs up on real archives and files in a temporary folder. The state is reset before and
// after each test, so no channel, base path or pass number carries over.
class RepackInputTest : public Testing::ArchiveTest {
 protected:
  void SetUp() override { ResetInstallerStateForTesting(); }
  void TearDown() override { ResetInstallerStateForTesting(); }

  // Gives 0 when the archive can't be opened. The failure is recorded with EXPECT because ASSERT
  // can't be used in a function that returns a value.
  uint64_t OpenArchive(const std::string& name) {
    uint64_t handle = 0;
    EXPECT_TRUE(KFileOpenArchive(Path(name).c_str(), 0, 0, &handle));
    return handle;
  }
  // Reports where an input was found: the handle of the archive that had it, or 0 if it came from
  // disk or was not found. The handle is written on failure too, so a value from an earlier call
  // never lingers.
  InstallerStatus Locate(const std::string& path, const uint8_t* md5, int32_t channel,
                         uint64_t* archive, std::string* resolved) {
    KVXFile file;
    const InstallerStatus status = LocateFirstInput(path, md5, channel, file, resolved);
    *archive = file.GetArchive();
    return status;
  }

  WorkingNames m_conflicts;
  // Declared after m_conflicts because it takes its address when built, and so that it is
  // destroyed first.
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

TEST_F(RepackInputTest, TheArchiveOpenedLastOnTheChannelWinsAndReuseArchivesNeedAnMD5) {
  // a.txt is in both ordinary archives, only.txt in the older one and r.txt in the reuse archive
  // alone, so the handle that comes back tells which archive answered.
  Archive("first.kvx", {{"Data\\a.txt", {"first", 0}}, {"Data\\only.txt", {"only", 0}}});
  Archive("second.kvx", {{"Data\\a.txt", {"second", 0}}});
  Archive("reuse.kvx", {{"Data\\r.txt", {"reused", 0}}});
  InstallerState& state = GetInstallerState();
  const uint64_t first = OpenArchive("first.kvx");
  const uint64_t second = OpenArchive("second.kvx");
  const uint64_t reuse = OpenArchive("reuse.kvx");
  state.AddReuseArchive(reuse);
  state.PushArchive(0, first);
  // The search has to step over this 0: only.txt is found below it, in the archive pushed first.
  state.PushArchive(0, 0);  // an optional archive that was missing
  state.PushArchive(0, second);
  // Put in front of the name that is looked up, so "a.txt" is searched for, and reported, as
  // "Data\a.txt".
  state.basePath = "Data\\";

  uint64_t archive = 0;
  std::string resolved;
  EXPECT_EQ(Locate("a.txt", KVXFile::kAnyMD5, 0, &archive, &resolved).Code(), kStatusOk);
  EXPECT_EQ(archive, second);
  EXPECT_EQ(resolved, "Data\\a.txt");
  EXPECT_EQ(Locate("only.txt", KVXFile::kAnyMD5, 0, &archive, &resolved).Code(), kStatusOk);
  EXPECT_EQ(archive, first);

  // Without an MD5 the reuse archive is never asked; with the file's MD5 it is.
  const InstallerStatus missing = Locate("r.txt", KVXFile::kAnyMD5, 0, &archive, &resolved);
  EXPECT_EQ(missing.Code(), kStatusError);
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  uint8_t md5[16] = {};
  KVXFile reused;
  // The MD5 is taken from the stored file itself, opened by its full name, so the lookup below is
  // sure to ask for the right one.
  ASSERT_FALSE(reused.Open("Data\\r.txt", reuse).IsFailure());
  reused.GetMD5(md5);
  EXPECT_EQ(Locate("r.txt", md5, 0, &archive, &resolved).Code(), kStatusOk);
  EXPECT_EQ(archive, reuse);

  // A channel whose list holds only the reuse archive and an input without MD5: nothing is
  // asked, and nothing found is no error.
  EXPECT_EQ(Locate("a.txt", KVXFile::kAnyMD5, 3, &archive, &resolved).Code(), kStatusOk);
  // The lookup before left the reuse archive's handle in this variable, so the 0 was written by
  // this call.
  EXPECT_EQ(archive, 0u);
  state.ClearReuseArchives();
  state.PopAllArchives();
}

TEST_F(RepackInputTest, AChannelWithoutArchivesReadsFromDiskUnderItsWorkingName) {
  WriteFile("loose.txt", "loose");
  // No plain later.txt exists, so it can be found only under its working name.
  WriteFile("later.txt.working", "from the pass before");
  InstallerState& state = GetInstallerState();
  state.sourcePath = m_temp.Path() + "/";
  uint64_t archive = 0;
  std::string resolved;
  EXPECT_EQ(Locate("loose.txt", KVXFile::kAnyMD5, 1, &archive, &resolved).Code(), kStatusOk);
  EXPECT_EQ(resolved, Path("loose.txt"));
  EXPECT_EQ(archive, 0u);
  const InstallerStatus missing = Locate("none.txt", KVXFile::kAnyMD5, 1, &archive, &resolved);
  EXPECT_EQ(missing.Code(), kStatusError);
  // The lookup gives no text of its own; the detail code alone says that a file was the problem.
  EXPECT_EQ(missing.Message(), "");
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);

  // In pass 2 the file is looked up as the pass before left it, so the conflict manager is asked
  // about pass 1.
  state.pass = 2;
  EXPECT_EQ(Locate("later.txt", KVXFile::kAnyMD5, 1, &archive, &resolved).Code(), kStatusOk);
  EXPECT_EQ(resolved, Path("later.txt.working"));
  // A single entry: the two lookups made before the pass was set to 2 never asked for a working
  // name.
  EXPECT_EQ(m_conflicts.asked, (std::vector<int32_t>{1}));
}

}  // namespace
}  // namespace Installer
