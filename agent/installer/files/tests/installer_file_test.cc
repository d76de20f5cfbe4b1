#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/files/PermissionRepair.h"
#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/files/tests/FileFaults.h"
#include "agent/installer/text/RunControl.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/FinderInfo.h"
#include "platform/Testing/RunAsNobody.h"
#include "platform/Testing/TempFolder.h"

namespace Installer {
namespace {

using Quillmar::Testing::CanRunAsNobody;
using Quillmar::Testing::kNobody;
using Quillmar::Testing::RunAsNobody;

class RecordingRunControl final : public IRunControl {
 public:
  void RequestCancel() override { ++cancels; }
  void SetErrorMessage(int32_t code, const std::string& text) override { errorCode = code; }
  int cancels = 0;
  int32_t errorCode = 0;
};

// Answers each repair with a fixed answer, counting the calls; a repair that succeeds makes the
// file (or the folder) writable first.
class ScriptedRepair final : public IPermissionRepair {
 public:
  int32_t FixFilePermissions(const std::string& path) override {
    ++fileCalls;
    if (fileAnswer == kRepairDone) chmod(path.c_str(), 0644);
    return fileAnswer;
  }
  int32_t FixParentFolderPermissions(const std::string& path) override {
    ++folderCalls;
    return folderAnswer;
  }
  int32_t fileAnswer = 0;
  int32_t folderAnswer = 0;
  int fileCalls = 0;
  int folderCalls = 0;
};

class InstallerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    chmod(m_temp.Path().c_str(), 0777);
  }

  std::string Path(const std::string& name) const { return m_temp.Path() + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-file"};
};

TEST_F(InstallerFileTest, OpenMissingThenAnotherAndRefuseASecondOpen) {
  InstallerFile file;
  const InstallerStatus missing = file.Open(Path("missing"));
  EXPECT_EQ(missing.Code(), kStatusError);
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  EXPECT_EQ(missing.Message(), "<CouldntOpenFile" + Path("missing") +
                                   "> <ContactTechSupport> (InstallerFile::Open)");
  EXPECT_FALSE(file.IsOpen());

  Write("a.txt", "alpha");
  const std::string backslashed = ToBackslashPath(Path("a.txt"));
  ASSERT_TRUE(file.Open(backslashed).IsOk());
  EXPECT_EQ(file.Path(), Path("a.txt"));

  Write("b.txt", "beta");
  const InstallerStatus twice = file.Open(Path("b.txt"));
  EXPECT_EQ(twice.DetailCode(), kDetailScriptOrArchive);
  EXPECT_EQ(twice.Message(), "<File" + Path("b.txt") + "AlreadyOpenedAs" + Path("a.txt") +
                                 "> <ContactTechSupport> (InstallerFile::Open)");
  char bytes[5];
  ASSERT_TRUE(file.Read(5, bytes).IsOk());
  EXPECT_EQ(std::string(bytes, 5), "alpha");

  // Reading past the end is a read failure naming the path, not a short success.
  const InstallerStatus past = file.Read(1, bytes);
  EXPECT_EQ(past.Code(), kStatusError);
  EXPECT_EQ(past.DetailCode(), kDetailReadFailure);
  EXPECT_EQ(past.DetailText(), Path("a.txt"));
  EXPECT_NE(past.Message().find("(InstallerFile::Read)"), std::string::npos);

  EXPECT_TRUE(file.Close().IsOk());
  EXPECT_TRUE(file.Close().IsOk());
}

TEST_F(InstallerFileTest, OperationsOnAClosedFileAreRefused) {
  InstallerFile file;
  char byte = 0;
  uint32_t size = 0;
  struct Case {
    InstallerStatus status;
    const char* where;
  };
  const Case cases[] = {
      {file.Read(1, &byte), "InstallerFile::Read"},
      {file.Overwrite(1, &byte), "InstallerFile::Overwrite"},
      {file.GetFileSize(&size), "InstallerFile::GetFileSize"},
      {file.Resize(1), "InstallerFile::Resize"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.Code(), kStatusError) << c.where;
    EXPECT_EQ(c.status.DetailCode(), kDetailFileProblem) << c.where;
    EXPECT_EQ(c.status.Message(),
              std::string("<CouldntOpenFile> <ContactTechSupport> (") + c.where + ")");
  }
}

TEST_F(InstallerFileTest, CreateWriteResizeAndSizes) {
  InstallerFile file;
  ASSERT_TRUE(file.Create(Path("new.bin")).IsOk());
  EXPECT_EQ(file.Create(Path("other.bin")).DetailCode(), kDetailScriptOrArchive);
  ASSERT_TRUE(file.Overwrite(6, "abcdef").IsOk());
  ASSERT_TRUE(file.Resize(4).IsOk());
  uint32_t size = 0;
  ASSERT_TRUE(file.GetFileSize(&size).IsOk());
  EXPECT_EQ(size, 4u);
  ASSERT_TRUE(file.Close().IsOk());
  EXPECT_EQ(Read("new.bin"), "abcd");

  // Create empties an existing file.
  ASSERT_TRUE(file.Create(Path("new.bin")).IsOk());
  ASSERT_TRUE(file.Close().IsOk());
  EXPECT_EQ(Read("new.bin"), "");

  // Files of 4 GiB and more: the size is all 32 bits and a warning.
  ASSERT_EQ(truncate((Path("new.bin")).c_str(), 5ll << 30), 0);
  ASSERT_TRUE(file.Open(Path("new.bin")).IsOk());
  const InstallerStatus big = file.GetFileSize(&size);
  EXPECT_EQ(big.Code(), kStatusWarning);
  EXPECT_EQ(size, 0xFFFFFFFFu);
  EXPECT_NE(big.Message().find("IsOver4GB"), std::string::npos);
  ASSERT_TRUE(file.Close().IsOk());
  ByteBuffer whole{1, 2, 3};
  EXPECT_EQ(ReadWholeFile(Path("new.bin"), &whole).Code(), kStatusError);
  EXPECT_TRUE(whole.empty());
}

TEST_F(InstallerFileTest, ResizeOnAFullVolumeNamesTheMissingBytes) {
  InstallerFile file;
  ASSERT_TRUE(file.Create(Path("full.bin")).IsOk());
  struct Case {
    uint64_t free;
    const char* missing;
  };
  for (const Case& c : {Case{4000, "6000"}, Case{20000, "0"}}) {
    Testing::FullVolume volume(c.free);
    const InstallerStatus status = file.Resize(10000);
    EXPECT_EQ(status.Code(), kStatusError);
    EXPECT_EQ(status.DetailCode(), kDetailDiskSpace);
    EXPECT_EQ(status.DetailText(), c.missing);
    EXPECT_NE(status.Message().find("With10000Bytes> <ContactTechSupport> (InstallerFile::Resize)"),
              std::string::npos)
        << status.Message();
  }
}

TEST_F(InstallerFileTest, ReadWholeFile) {
  Write("whole.txt", std::string(70000, 'w'));
  ByteBuffer bytes;
  ASSERT_TRUE(ReadWholeFile(Path("whole.txt"), &bytes).IsOk());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(70000, 'w'));
  Write("empty.txt", "");
  ASSERT_TRUE(ReadWholeFile(Path("empty.txt"), &bytes).IsOk());
  EXPECT_TRUE(bytes.empty());
  bytes = {1};
  EXPECT_EQ(ReadWholeFile(Path("none.txt"), &bytes).DetailCode(), kDetailFileProblem);
  EXPECT_TRUE(bytes.empty());
}

// What a normal user meets: a file that may be read but not written opens read-only; a file or
// folder that may not be written asks for a repair, and the answer decides.
TEST_F(InstallerFileTest, PermissionsAsANormalUser) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root to become nobody";
  Write("readonly.txt", "ro");
  chmod(Path("readonly.txt").c_str(), 0444);
  ASSERT_EQ(mkdir(Path("closed").c_str(), 0555), 0);
  Write("mine.txt", "old");
  ASSERT_EQ(chown(Path("mine.txt").c_str(), kNobody, kNobody), 0);
  chmod(Path("mine.txt").c_str(), 0444);

  EXPECT_EQ(RunAsNobody([&] {
              InstallerFile file;
              if (!file.Open(Path("readonly.txt")).IsOk()) return 1;
              if (file.Overwrite(1, "x").DetailCode() != kDetailWriteFailure) return 2;
              char bytes[2];
              if (!file.Read(2, bytes).IsOk()) return 3;
              return 0;
            }),
            0);

  struct Case {
    const char* name;
    int32_t fileAnswer;
    int32_t folderAnswer;
    int32_t code;
    const char* message;  // a prefix
    int32_t errorCode;
    int fileCalls;
    int folderCalls;
  };
  const Case cases[] = {
      {"readonly.txt", kRepairDeclined, 0, kStatusCancelled, "Elevation canceled",
       2160, 1, 0},
      {"readonly.txt", kRepairUnavailable, 0, kStatusError, "SecondLogon disabled",
       2601, 1, 0},
      {"readonly.txt", 0, kRepairUnavailable, kStatusError, "SecondLogon Disabled",
       2601, 1, 1},
      {"closed/new.txt", 0, kRepairDeclined, kStatusCancelled, "Elevation canceled",
       2160, 0, 1},
      {"nowhere/new.txt", kRepairDeclined, kRepairDeclined, kStatusError, "<CouldntCreateFile",
       0, 0, 0},
      {"mine.txt", kRepairDone, kRepairDeclined, kStatusOk, "", 0, 1, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    ++index;
    EXPECT_EQ(RunAsNobody([&] {
                ScriptedRepair repair;
                repair.fileAnswer = c.fileAnswer;
                repair.folderAnswer = c.folderAnswer;
                RecordingRunControl control;
                SetPermissionRepair(&repair);
                SetRunControl(&control);
                InstallerFile file;
                const InstallerStatus status = file.Create(Path(c.name));
                if (status.Code() != c.code) return 1;
                if (status.Message().rfind(c.message, 0) != 0) return 2;
                if (control.errorCode != c.errorCode) return 3;
                if (control.cancels != (c.errorCode != 0 ? 1 : 0)) return 4;
                if (repair.fileCalls != c.fileCalls || repair.folderCalls != c.folderCalls) {
                  return 5;
                }
                if (file.IsOpen() != (c.code == kStatusOk)) return 6;
                return 0;
              }),
              0)
        << index << ": " << c.name;
  }
}

TEST_F(InstallerFileTest, FinderInformation) {
  Write("typed.txt", "");
  ASSERT_TRUE(InstallerFile::SetTypeAndCreator(Path("typed.txt"), {0x54455854, 0x74747874}).IsOk());
  ASSERT_TRUE(InstallerFile::SetFinderFlags(Path("typed.txt"), 0x4000).IsOk());
  TypeAndCreator codes;
  ASSERT_TRUE(InstallerFile::GetTypeAndCreator(Path("typed.txt"), &codes).IsOk());
  EXPECT_EQ(codes.type, 0x54455854u);
  EXPECT_EQ(codes.creator, 0x74747874u);
  Quillmar::Platform::FinderInfo info;
  ASSERT_EQ(Quillmar::Platform::GetFinderInfoStore().Read(Path("typed.txt"), &info), 0);
  EXPECT_EQ(info.flags, 0x4000);

  // A missing file: type and creator only warn, flags fail; empty paths are refused.
  const InstallerStatus missingType =
      InstallerFile::SetTypeAndCreator(Path("missing"), {1, 2});
  EXPECT_EQ(missingType.Code(), kStatusWarning);
  EXPECT_NE(missingType.Message().find("(InstallerFile::SetTypeAndCreator/FSPathMakeRef)"),
            std::string::npos);
  EXPECT_EQ(InstallerFile::SetFinderFlags(Path("missing"), 1).DetailCode(), kDetailFileProblem);
  EXPECT_EQ(InstallerFile::SetTypeAndCreator("", {1, 2}).DetailCode(), kDetailWriteFailure);
  codes = {7, 8};
  EXPECT_EQ(InstallerFile::GetTypeAndCreator("", &codes).Code(), kStatusError);
  EXPECT_EQ(InstallerFile::GetTypeAndCreator(Path("missing"), &codes).Code(), kStatusWarning);
  EXPECT_EQ(codes.type, 7u);

  Quillmar::Platform::FakeFinderInfoStore fake;
  Quillmar::Platform::ScopedFinderInfoStoreForTesting scoped(&fake);
  fake.writeError = EROFS;
  const InstallerStatus flags = InstallerFile::SetFinderFlags("/a\\b", 1);
  EXPECT_EQ(flags.Code(), kStatusError);
  EXPECT_EQ(flags.DetailCode(), kDetailWriteFailure);
  EXPECT_EQ(flags.Message(), "<Error" + std::to_string(EROFS) +
                                 "Writing/a/b> <ContactTechSupport> (InstallerFile::SetFinderFlags)");
  EXPECT_EQ(InstallerFile::SetTypeAndCreator("/a", {1, 2}).Code(), kStatusWarning);
  fake.readError = EIO;
  EXPECT_EQ(InstallerFile::SetFinderFlags("/a", 1).DetailCode(), kDetailFileProblem);
}

TEST_F(InstallerFileTest, ResourceForksAreFilesOfTheirOwn) {
  InstallerFile fork;
  ASSERT_TRUE(fork.CreateRF(Path("font")).IsOk());
  ASSERT_TRUE(fork.Overwrite(4, "rsrc").IsOk());
  EXPECT_EQ(fork.CreateRF(Path("font")).Message().find("(InstallerFile::CreateRF)") !=
                std::string::npos,
            true);
  ASSERT_TRUE(fork.Close().IsOk());
  EXPECT_EQ(Read("font.rsrc"), "rsrc");
  ASSERT_TRUE(fork.OpenRF(Path("font")).IsOk());
  EXPECT_NE(fork.OpenRF(Path("font")).Message().find("(InstallerFile::OpenRF)"),
            std::string::npos);
}

TEST_F(InstallerFileTest, TextFileWriterBuffersLinesWithCrLf) {
  TextFileWriter writer;
  ASSERT_TRUE(writer.Create(Path("log.txt")).IsOk());
  ASSERT_TRUE(writer.WriteLine("first").IsOk());
  EXPECT_EQ(Read("log.txt"), "");  // buffered
  const std::string big(5000, 'b');
  ASSERT_TRUE(writer.WriteLine(big).IsOk());
  EXPECT_EQ(Read("log.txt"), "first\r\n" + big + "\r\n");  // written at once
  ASSERT_TRUE(writer.Write("tail").IsOk());
  ASSERT_TRUE(writer.Close().IsOk());
  EXPECT_EQ(Read("log.txt"), "first\r\n" + big + "\r\ntail");

  TextFileWriter appender;
  ASSERT_TRUE(appender.OpenAppend(Path("log.txt")).IsOk());
  ASSERT_TRUE(appender.WriteLine("more").IsOk());
  ASSERT_TRUE(appender.Close().IsOk());
  EXPECT_EQ(Read("log.txt"), "first\r\n" + big + "\r\ntailmore\r\n");
  EXPECT_EQ(appender.OpenAppend(Path("none.txt")).Code(), kStatusError);
  {
    TextFileWriter dropped;
    ASSERT_TRUE(dropped.Create(Path("closed.txt")).IsOk());
    ASSERT_TRUE(dropped.WriteLine("kept").IsOk());
  }
  EXPECT_EQ(Read("closed.txt"), "kept\r\n");
}

}  // namespace
}  // namespace Installer
