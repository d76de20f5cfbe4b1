// Repack scripts run through the installer's entry with the installer's own conflict manager, run
// hooks and job pipeline: loose files and the files of an archive repacked into a new archive that the
// archive library reads back file for file; a damaged source archive fails the run with an error
// that names the file, and the install folder stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/commands/tests/ScriptRun.h"
#include "agent/installer/engine/EngineServices.h"
#include "archive/Packages/Kavex/KFile.h"

namespace Installer {
namespace {

using Files = std::map<std::string, std::string>;

// Every file under the folder, by its path relative to it.
Files Tree(const std::string& root) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Only regular files are recorded, so an empty folder that comes or goes makes no difference
    // when two trees are compared.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // generic_string gives forward slashes on every platform, so the keys can be compared with
    // plain text. The bytes are read in binary mode and kept as they are on disk.
    files[std::filesystem::relative(entry.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The names come out sorted, as the map keeps them. Comparing them first gives a short, readable
// failure, where printing the whole map would dump the archives' bytes.
std::vector<std::string> Names(const Files& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// Some text that compresses, but not to nothing.
std::string Text(size_t size, uint32_t seed) {
  std::string text;
  while (text.size() < size) {
    // A fixed sequence in wrapping 32-bit arithmetic, so the same seed gives the same text on each
    // run. The shift leaves 12 bits, numbers from 0 to 4095, which repeat often enough to
    // compress. Seed 1 becomes 1103527590, and the first word is "word1052".
    seed = seed * 1103515245u + 12345u;
    text += "word" + std::to_string(seed >> 20) + " ";
  }
  // The loop ends at or past the size, so the last word is cut to make the length exact.
  text.resize(size);
  return text;
}

// Sets up loose files and an empty Data folder under the install root; each test then writes its
// own source archive there and runs a script over it.
class RepackRunTest : public Testing::ScriptRunTest {
 protected:
  void SetUp() override {
    // The base fixture goes first: Put and InRoot build their paths from its m_dataSet.
    ScriptRunTest::SetUp();
    InstallEngineServices();
    Put("Loose/readme.txt", "read me");
    Put("Loose/config.ini", "[video]\r\nwidth=1024\r\n");
    // Put makes the folders it needs, but the archives are written into Data by other means, so
    // that folder is made here.
    std::filesystem::create_directories(InRoot("Data"));
  }

  void Put(const std::string& name, const std::string& bytes) const {
    const std::string path = m_dataSet.installRoot + "/" + name;
    // An ofstream doesn't create folders, and a write into a missing one would fail without a
    // word.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string InRoot(const std::string& name) const { return m_dataSet.installRoot + "/" + name; }

  // The archive's files as the archive library reads them; "<flags>" entries hold whether each
  // is stored compressed.
  static Files ReadArchive(const std::string& path, const std::vector<std::string>& names,
                           std::map<std::string, bool>* compressed = nullptr) {
    Files files;
    uint64_t archive = 0;
    // A failed open comes back as an odd entry holding the path, so the caller's comparison fails
    // and shows which archive it was.
    if (!KFileOpenArchive(path.c_str(), 0, 0, &archive)) return {{"<no archive>", path}};
    for (const std::string& name : names) {
      KFileHandle file = nullptr;
      // A file that isn't there is left out of the result. It then differs from a file that is
      // there but empty, which gets an entry with no bytes.
      if (!KFileOpenFile(archive, name.c_str(), 0, &file)) continue;
      std::string bytes(static_cast<size_t>(KFileGetFileSize(file)), '\0');
      uint32_t read = 0;
      // An empty file is not read at all: there is nothing to fetch, and its entry stays "".
      if (!bytes.empty() &&
          !KFileReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &read)) {
        bytes = "<unreadable>";
      }
      if (compressed != nullptr) (*compressed)[name] = (KFileGetFileFlags(file) & 0x200) != 0;
      files[name] = bytes;
      KFileCloseFile(file);
    }
    KFileCloseArchive(archive);
    return files;
  }
};

// Plain "from" inputs use channel 0, where the archive element puts base.kvx. The loose files use
// channel 1, which has no archive and so is read from disk. The first repack has no "to" and keeps
// its own name; model.bin is also repacked a second time through "kvxcopy".
constexpr const char* kRepackScript =
    "<archive path='Data/base.kvx' origin='target'>"
    "<source location='user'>"
    "<repack_into type='kvx' container='Data/new.kvx' conflict='replace'>"
    "<repack from='Data\\model.bin' size='200000'/>"
    "<repack from='Data\\notes.txt' to='Docs\\notes.txt' size='5'/>"
    "<repack from='Art\\logo.png' type='raw' size='4000?'/>"
    "<repack from='Data\\model.bin' to='Copy\\model.bin' type='kvxcopy' size='200000'/>"
    "<repack input0_channel1='Loose\\readme.txt' to='Docs\\readme.txt' size='7'/>"
    "<repack input0_channel1='Loose\\config.ini' to='config.ini' size='22'/>"
    "<repack type='emptyfile' to='Docs\\empty.txt' size='0'/>"
    "</repack_into>"
    "</source>"
    "</archive>";

TEST_F(RepackRunTest, LooseFilesAndAnArchiveAreRepackedIntoANewArchive) {
  const std::string model = Text(200000, 1);
  const std::string logo = Text(4000, 2);
  // Only the model is compressed in the source archive. The text files and the logo are stored as
  // they are, so the flags checked later can be told from those of the source.
  ASSERT_TRUE(Testing::WriteArchive(InRoot("Data/base.kvx"),
                                    {{"Data\\model.bin", {model, Testing::kCompressed}},
                                     {"Data\\notes.txt", {"notes", 0}},
                                     {"Art\\logo.png", {logo, 0}}}));
  ASSERT_EQ(Run(kRepackScript), kRunSucceeded) << Error();

  // ReadArchive asks for files by name, so this list decides what is compared; a file in the
  // archive that isn't listed here would not show up.
  const std::vector<std::string> names{"Data\\model.bin", "Copy\\model.bin", "Docs\\notes.txt",
                                       "Art\\logo.png",
                                       "Docs\\readme.txt", "config.ini", "Docs\\empty.txt"};
  std::map<std::string, bool> compressed;
  EXPECT_EQ(ReadArchive(InRoot("Data/new.kvx"), names, &compressed),
            (Files{{"Data\\model.bin", model},
                   {"Copy\\model.bin", model},
                   {"Docs\\notes.txt", "notes"},
                   {"Art\\logo.png", logo},
                   {"Docs\\readme.txt", "read me"},
                   {"config.ini", "[video]\r\nwidth=1024\r\n"},
                   {"Docs\\empty.txt", ""}}));
  // Stored as the target chose: compressed, except for a type that is compressed already.
  EXPECT_TRUE(compressed["Data\\model.bin"]);
  EXPECT_TRUE(compressed["Copy\\model.bin"]);
  EXPECT_FALSE(compressed["Art\\logo.png"]);
  // The new archive holds the model twice, 400000 bytes of text, and still has to be smaller than
  // one plain copy of 200000.
  EXPECT_LT(std::filesystem::file_size(InRoot("Data/new.kvx")), model.size());
  // Nothing of the run's working names is left.
  for (const auto& [name, bytes] : Tree(m_dataSet.installRoot)) {
    EXPECT_EQ(name.find(".temp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".Trash"), std::string::npos) << name;
  }

  // A later run adds to the archive it made: what it held stays.
  ASSERT_EQ(Run("<source location='user'><repack_into type='kvx' container='Data/new.kvx' "
                "conflict='replace'><repack input0_channel1='Loose\\readme.txt' "
                "to='Docs\\again.txt' size='7'/></repack_into></source>"),
            kRunSucceeded)
      << Error();
  // The second script opens no source archive and repacks only readme.txt, so model.bin and
  // config.ini can only be what the first run wrote.
  const Files after = ReadArchive(InRoot("Data/new.kvx"),
                                  {"Data\\model.bin", "Docs\\again.txt", "config.ini"});
  EXPECT_EQ(after, (Files{{"Data\\model.bin", model},
                          {"Docs\\again.txt", "read me"},
                          {"config.ini", "[video]\r\nwidth=1024\r\n"}}));
}

TEST_F(RepackRunTest, ADamagedSourceArchiveFailsTheRunAndChangesNothing) {
  // The model has to be large: the damage covers bytes 20000 to 23999 of the archive, and that
  // range must fall inside the model's compressed data.
  const std::string model = Text(200000, 3);
  ASSERT_TRUE(Testing::WriteArchive(InRoot("Data/base.kvx"),
                                    {{"Data\\model.bin", {model, Testing::kCompressed}},
                                     {"Data\\notes.txt", {"notes", 0}},
                                     {"Art\\logo.png", {"logo", 0}}}));
  {
    // Garbage over the middle of the model's stored data.
    std::fstream archive(InRoot("Data/base.kvx"), std::ios::in | std::ios::out | std::ios::binary);
    // Opened for both reading and writing, the file is not truncated, so everything outside the
    // 4000 bytes stays as it was. The block closes the stream, which gets the damage onto disk
    // before the run reads it.
    archive.seekp(20000);
    const std::string garbage(4000, '\xA5');
    archive.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  // Taken after the damage was done, so the damaged archive is part of what must stay the same.
  const Files before = Tree(m_dataSet.installRoot);
  EXPECT_EQ(Run(kRepackScript), kRunFailed);
  // The archive still opens, and the failure comes while the model is being read. The name is
  // shown with a forward slash although the script writes a backslash.
  EXPECT_NE(Error().find("ReadingData/model.bin"), std::string::npos) << Error();
  const Files after = Tree(m_dataSet.installRoot);
  // A partly written Data/new.kvx or a leftover working file would show up here as an extra name.
  EXPECT_EQ(Names(after), Names(before));
  // Written as a plain truth test so that a failure doesn't print the bytes of whole archives.
  EXPECT_TRUE(after == before);
}

TEST_F(RepackRunTest, AMissingInputFailsTheRunNamingIt) {
  // notes.txt is there and comes first in the script, so the run has one good input before it
  // meets the missing ones.
  ASSERT_TRUE(Testing::WriteArchive(InRoot("Data/base.kvx"), {{"Data\\notes.txt", {"notes", 0}}}));
  const Files before = Tree(m_dataSet.installRoot);
  EXPECT_EQ(Run("<archive path='Data/base.kvx' origin='target'><source location='user'>"
                "<repack_into type='kvx' container='Data/new.kvx'>"
                "<repack from='Data\\notes.txt' size='5'/>"
                "<repack from='Data\\gone.bin' size='5'/>"
                "<repack input0_channel1='Loose\\gone.txt' size='5'/>"
                "</repack_into></source></archive>"),
            kRunFailed);
  // Two inputs are missing, one from the archive and one from disk; the error has to name the
  // first.
  EXPECT_NE(Error().find("Data/gone.bin"), std::string::npos) << Error();
  const Files after = Tree(m_dataSet.installRoot);
  EXPECT_EQ(Names(after), Names(before));
  // The good input must leave nothing behind either: no new archive and no change to the old one.
  EXPECT_TRUE(after == before);
}

}  // namespace
}  // namespace Installer
