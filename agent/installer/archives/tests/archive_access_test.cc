/*
 * Tests of archive access that write real archives into the test's temp folder, read them back
 * through KVXArchive, KVXFile and KVXEnumerator, and compare bytes, status codes and message
 * texts. Most tests run in one line: Archive() writes the entries and gives a path, Open() turns
 * the path into a handle, and files are opened by that handle or, without one, looked up among the
 * open archives. That lookup is shared state, so the fixture clears the installer tables before
 * each test. The last two tests replace the mounted volumes with a fake list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/Hash/MD5.h"
#include "platform/MountedVolumes.h"

namespace Installer {
namespace {

using Testing::ArchiveTest;
using Testing::kCompressed;

// The same size and seed give the same bytes, so a test can rebuild the expected content instead
// of keeping it. Values step by 7 modulo 23 and rise by one every 4096 bytes: seed 'b' (98) starts
// 98, 105, 112, 119, 103. The repetition lets the text compress well, and the rise makes later
// blocks differ from earlier ones.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7) % 23 + i / 4096);
  return bytes;
}

// Bytes that do not compress.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // The arithmetic is unsigned, so it wraps modulo 2^32 by definition and the sequence is the same
  // on each platform.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods,
    // which would give a compressor something to work with.
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Reads from the current position, so it expects a freshly opened file and leaves it at its end. A
// failure comes back as a marker text, which makes the caller's comparison fail and shows which
// step broke.
std::string ReadAll(KVXFile& file) {
  uint32_t size = 0;
  if (!file.GetFileSize(&size).IsOk()) return "<size failed>";
  std::string bytes(size, '\0');
  if (!file.Read(size, bytes.data()).IsOk()) return "<read failed>";
  return bytes;
}

class InstallerArchiveTest : public ArchiveTest {
 protected:
  void SetUp() override { ClearInstallerTablesForTesting(); }
};

TEST_F(InstallerArchiveTest, FilesFromOneArchiveOrFromAllOpenOnes) {
  const std::string a = Archive("a.kvx", {{"Data\\common.txt", {"from a"}}});
  const std::string b = Archive("b.kvx", {{"Data\\only-b.txt", {Pattern(70000, 'b'), kCompressed}},
                                          {"Data\\stored.txt", {"plain"}}});
  KVXArchive first;
  KVXArchive second;
  ASSERT_TRUE(first.Open(a, 0, 0).IsOk());
  ASSERT_TRUE(second.Open(b, 1000, 0).IsOk());
  EXPECT_EQ(first.GetName(), a);

  KVXFile file;
  // The handle limits the search to the first archive, although the second one, also open, holds
  // the file.
  const InstallerStatus notInA = file.Open("Data\\only-b.txt", first.GetHandle());
  EXPECT_EQ(notInA.DetailCode(), kDetailFileProblem);
  // The expected number is the library's last error, so no other library call may come between the
  // failed open and this line. The file name was given with a backslash and is reported with a
  // slash.
  EXPECT_EQ(notInA.Message(), "<Error" + std::to_string(KFileGetLastError()) +
                                  "OpeningData/only-b.txtInArchive" + a +
                                  "> <ContactTechSupport> (KVXFile::OpenFromArchive)");
  EXPECT_FALSE(file.IsOpen());

  // With no handle the open archives are searched, and GetArchive() then tells which one supplied
  // the file.
  ASSERT_TRUE(file.Open("Data\\only-b.txt", KVXFile::kAnyMD5).IsOk());
  EXPECT_EQ(file.GetArchive(), second.GetHandle());
  EXPECT_EQ(file.GetName(), "Data\\only-b.txt");
  EXPECT_NE(file.GetEntryWord() & kCompressed, 0);
  EXPECT_EQ(ReadAll(file), Pattern(70000, 'b'));
  // More than the file holds is a read failure, not a short success.
  char byte;
  // ReadAll left the position at byte 70000, the file's end, so even one more byte is too many.
  const InstallerStatus past = file.Read(1, &byte);
  EXPECT_EQ(past.Code(), kStatusError);
  EXPECT_NE(past.Message().find("Data/only-b.txtin" + b + "onDisk/>"), std::string::npos)
      << past.Message();

  ByteBuffer whole;
  ASSERT_TRUE(ReadArchiveFile("Data\\stored.txt", second.GetHandle(), &whole).IsOk());
  EXPECT_EQ(std::string(whole.begin(), whole.end()), "plain");
  ASSERT_TRUE(ReadArchiveFile("Data\\common.txt", &whole).IsOk());
  EXPECT_EQ(std::string(whole.begin(), whole.end()), "from a");
  EXPECT_EQ(ReadArchiveFile("Data\\none.txt", &whole).Code(), kStatusError);
  // The buffer still held "from a" from the call before; a failed read has to empty it so that old
  // content can't pass for the new file's.
  EXPECT_TRUE(whole.empty());

  KVXFile present;
  EXPECT_TRUE(present.OpenInStorage("Data\\stored.txt", KVXFile::kAnyMD5, 0).IsOk());
  // Same file, but looked for in the archive that lacks it. OpenInStorage gives the detail code
  // with an empty message, where Open above composed a full text.
  const InstallerStatus absent =
      present.OpenInStorage("Data\\stored.txt", KVXFile::kAnyMD5, first.GetHandle());
  EXPECT_EQ(absent.DetailCode(), kDetailFileProblem);
  EXPECT_EQ(absent.Message(), "");

  // A file stays readable after its archive was closed.
  KVXFile kept;
  ASSERT_TRUE(kept.Open("Data\\stored.txt", second.GetHandle()).IsOk());
  ASSERT_TRUE(second.Close().IsOk());
  EXPECT_EQ(ReadAll(kept), "plain");
  // Closing an archive that is already closed is ok, not an error.
  EXPECT_TRUE(second.Close().IsOk());
}

TEST_F(InstallerArchiveTest, StoredDigestsAndContentFilters) {
  const std::string content = Pattern(5000, 'm');
  const std::string path = Archive("md5.kvx", {{"file.bin", {content}}});
  KVXArchive archive;
  ASSERT_TRUE(archive.Open(path, 0, 0x40).IsOk());  // keeps the attributes' MD5 column
  uint8_t expected[16];
  // The expected digest is computed from the plain content, independently of the one the archive
  // stores.
  Quillmar::Util::MD5(expected, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  KVXFile file;
  ASSERT_TRUE(file.Open("file.bin", archive.GetHandle()).IsOk());
  uint8_t stored[16];
  file.GetMD5(stored);
  EXPECT_EQ(std::memcmp(stored, expected, 16), 0);

  KVXFile none;
  // The nonzero first byte shows that GetMD5 writes its answer even for a file that was never
  // opened.
  uint8_t zero[16] = {1};
  none.GetMD5(zero);
  EXPECT_EQ(std::memcmp(zero, KVXFile::kAnyMD5, 16), 0);
  EXPECT_EQ(none.GetEntryWord(), 0);

  KVXFile matching;
  EXPECT_TRUE(matching.Open("file.bin", expected, archive.GetHandle()).IsOk());
  uint8_t other[16];
  std::memcpy(other, expected, 16);
  // One changed byte is enough for the filter to refuse the file, though name and archive still
  // match.
  other[0] ^= 0xFF;
  EXPECT_EQ(matching.Open("file.bin", other, archive.GetHandle()).Code(), kStatusError);
}

TEST_F(InstallerArchiveTest, DamagedDataIsAReadErrorAndLeavesNoBytes) {
  const std::string path =
      Archive("damaged.kvx", {{"Data\\packed.bin", {Noise(200000, 7), kCompressed}}});
  std::string bytes = ReadFile("damaged.kvx");
  // Makes sure the range damaged below is not tiny or empty: above 2000 bytes, a quarter of the
  // archive is at least 500.
  ASSERT_GT(bytes.size(), 2000u);
  // Noise keeps the packed file near its full 200000 bytes, so the second quarter, roughly bytes
  // 50000 to 100000, falls inside its data. The archive must still open afterwards, since the test
  // is about the read and not the open.
  for (size_t at = bytes.size() / 4; at < bytes.size() / 2; ++at) bytes[at] ^= 0x5A;
  WriteFile("damaged.kvx", bytes);
  KVXArchive archive;
  ASSERT_TRUE(archive.Open(path, 0, 0).IsOk());
  // Filled beforehand, so that an empty buffer at the end proves it was cleared.
  ByteBuffer out{1, 2, 3};
  const InstallerStatus status = ReadArchiveFile("Data\\packed.bin", archive.GetHandle(), &out);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("(KVXFile::Read)"), std::string::npos) << status.Message();
  EXPECT_TRUE(out.empty());
}

TEST_F(InstallerArchiveTest, SizesMustFitIn32Bits) {
  struct Case {
    int64_t size;
    bool fits;
  };
  // 4294967295 is 2^32 - 1, the largest size a uint32_t holds. One more would be cut to 0, so it
  // has to be reported as an error.
  for (const Case& c : {Case{4294967295ll, true}, Case{4294967296ll, false}}) {
    const std::string path = WriteFile("sparse.bin", "");
    // Extending an empty file by truncate leaves a hole on file systems that support it, so the 4
    // GB take next to no disk space.
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    KVXFile file;
    ASSERT_TRUE(file.Open(path, KVXFile::kAnyMD5).IsOk());  // no archive: the disk by its path
    uint32_t size = 0;
    const InstallerStatus status = file.GetFileSize(&size);
    EXPECT_EQ(status.IsOk(), c.fits) << c.size;
    if (c.fits) {
      EXPECT_EQ(size, 4294967295u);
    } else {
      EXPECT_EQ(status.DetailCode(), kDetailScriptOrArchive);
      EXPECT_EQ(status.Message(), "<File" + path + "IsOver4GB> (KVXFile::GetFileSize)");
    }
  }
}

TEST_F(InstallerArchiveTest, EnumerationToItsEnd) {
  const std::string path = Archive("list.kvx", {{"Data\\a.txt", {"a"}},
                                                {"Data\\b.txt", {"b"}},
                                                {"Other\\c.txt", {"c"}}});
  KVXArchive archive;
  ASSERT_TRUE(archive.Open(path, 0, 0).IsOk());
  KVXEnumerator enumerator;
  ASSERT_TRUE(enumerator.Open(archive.GetHandle(), "Data\\", 3).IsOk());
  // An enumerator that is open refuses a second Open and keeps its first search, which the loop
  // below goes on to use.
  const InstallerStatus twice = enumerator.Open(archive.GetHandle(), "", 3);
  EXPECT_EQ(twice.Message(), "<File" + path + "AlreadyOpenedAs" + path +
                                 "> <ContactTechSupport> (KVXEnumerator::Open)");
  std::vector<std::string> names;
  std::string name;
  bool deleted = true;
  // The end is an ok status with an empty name. The bound of 10 stops the test from looping
  // forever if that end never came; two names and the end need three rounds.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(enumerator.Enumerate(&name, &deleted).IsOk());
    if (name.empty()) break;
    EXPECT_FALSE(deleted);
    names.push_back(name);
  }
  // Sorted first, so the test does not depend on the order in which the archive lists its files.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));  // below the mask
  ASSERT_TRUE(enumerator.Close().IsOk());
  EXPECT_EQ(enumerator.Enumerate(&name).Code(), kStatusError);

  KVXEnumerator none;
  // A made-up handle that no Open returned has to give an error status.
  const InstallerStatus closed = none.Open(0x123456789ull, "", 3);
  EXPECT_EQ(closed.Code(), kStatusError);
  EXPECT_NE(closed.Message().find("(KVXEnumerator::Open)"), std::string::npos);
}

TEST_F(InstallerArchiveTest, MissingAndDamagedArchives) {
  KVXArchive archive;
  const InstallerStatus missing = archive.Open(Path("none.kvx"), 0, 0);
  EXPECT_EQ(missing.DetailCode(), kDetailFileProblem);
  EXPECT_FALSE(archive.ExistsOnDisk());
  EXPECT_FALSE(archive.IsOpen());

  const std::string junk = WriteFile("junk.kvx", std::string(4096, 'j'));
  const InstallerStatus damaged = archive.Open(junk, 0, 0);
  EXPECT_EQ(damaged.Code(), kStatusError);
  // ExistsOnDisk tells the two failures apart: false for the missing path, true for a file that is
  // there but can't be opened as an archive.
  EXPECT_TRUE(archive.ExistsOnDisk());
  EXPECT_NE(damaged.Message().find("Opening" + junk + "> <ContactTechSupport> (KVXArchive::Open)"),
            std::string::npos)
      << damaged.Message();

  const std::string good = Archive("good.kvx", {{"x", {"x"}}});
  ASSERT_TRUE(archive.Open(good, 0, 0).IsOk());
  // The complaint is about the archive already open, not about the junk, and the open one stays as
  // it was.
  EXPECT_EQ(archive.Open(junk, 0, 0).Message(), "<File" + junk + "AlreadyOpenedAs" + good +
                                                     "> <ContactTechSupport> (KVXArchive::Open)");
  EXPECT_TRUE(archive.Close().IsOk());
  EXPECT_TRUE(archive.Close().IsOk());
}

// Install data that the installing user may only read (read-only media, another user's files)
// installs all the same. Run as user 65534 in a child, since root may write any file.
TEST_F(InstallerArchiveTest, AnArchiveTheUserMayOnlyReadOpensToRead) {
  const std::string path = Archive("readonly.kvx", {{"x", {"only read"}}});
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Path("") is the temp folder itself. Another user needs search permission on it to reach the
  // archive inside.
  ASSERT_EQ(chmod(Path("").c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, since a failed expectation in it would not reach the
  // parent's results. It leaves by _exit, which runs no destructors, so the temp folder stays for
  // the parent.
  if (child == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    KVXArchive archive;
    if (!archive.Open(path, 0, 0).IsOk()) _exit(3);
    KVXFile file;
    if (!file.Open("x", archive.GetHandle()).IsOk() || ReadAll(file) != "only read") _exit(4);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no user 65534; 3: the open failed; 4: the read failed";
}

TEST_F(InstallerArchiveTest, ArchivesInsideArchives) {
  const std::string innerPath =
      Archive("inner.kvx", {{"Data\\deep.txt", {Pattern(200000, 'd'), kCompressed}},
                            {"Data\\small.txt", {"small"}}});
  const std::string innerBytes = ReadFile("inner.kvx");
  const std::string outerPath =
      Archive("outer.kvx", {{"Packs\\inner.kvx", {innerBytes, kCompressed}},
                            {"Packs\\plain.kvx", {innerBytes}},
                            {"Packs\\text.txt", {"not an archive"}}});
  // With the inner archive gone from the disk, its content can come only from the outer one.
  unlink(innerPath.c_str());

  KVXArchive outer;
  ASSERT_TRUE(outer.Open(outerPath, 0, 0).IsOk());
  // One copy is stored compressed and the other as it is; both must open and read alike.
  for (const char* stored : {"Packs\\inner.kvx", "Packs\\plain.kvx"}) {
    KVXArchive inner;
    ASSERT_TRUE(inner.OpenKVXInKVX(outer.GetHandle(), stored, 0).IsOk()) << stored;
    EXPECT_EQ(inner.GetName(), stored);
    KVXFile file;
    ASSERT_TRUE(file.Open("Data\\deep.txt", inner.GetHandle()).IsOk());
    EXPECT_EQ(ReadAll(file), Pattern(200000, 'd'));
    ByteBuffer small;
    ASSERT_TRUE(ReadArchiveFile("Data\\small.txt", inner.GetHandle(), &small).IsOk());
    EXPECT_EQ(std::string(small.begin(), small.end()), "small");
  }

  // Several threads read the inner archive at once.
  KVXArchive shared;
  ASSERT_TRUE(shared.OpenKVXInKVX(outer.GetHandle(), "Packs\\inner.kvx", 0).IsOk());
  std::vector<std::thread> readers;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // Each thread opens its own KVXFile and shares just the archive handle, so read positions
        // don't mix.
        KVXFile file;
        if (file.Open("Data\\deep.txt", shared.GetHandle()).IsOk() &&
            ReadAll(file) == Pattern(200000, 'd')) {
          // Each thread counts in its own element, so no lock is needed; the counts are compared
          // after all threads are joined.
          ++good[t];
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(good, (std::vector<int>{5, 5, 5, 5}));

  // The inner archive keeps the outer one's data alive after the outer handle is closed.
  ASSERT_TRUE(outer.Close().IsOk());
  ByteBuffer after;
  ASSERT_TRUE(ReadArchiveFile("Data\\small.txt", shared.GetHandle(), &after).IsOk());
  EXPECT_EQ(std::string(after.begin(), after.end()), "small");

  ASSERT_TRUE(outer.Open(outerPath, 0, 0).IsOk());
  KVXArchive failing;
  const InstallerStatus noFile = failing.OpenKVXInKVX(outer.GetHandle(), "Packs\\none.kvx", 0);
  EXPECT_EQ(noFile.DetailCode(), kDetailFileProblem);
  EXPECT_NE(noFile.Message().find("Opening" + outerPath +
                                  " : Packs/none.kvx> <ContactTechSupport> "
                                  "(KVXArchive::OpenKVXInKVX/KFileOpenFileEx)"),
            std::string::npos)
      << noFile.Message();
  // This file exists, so the failure moves to the second step, opening it as an archive, and the
  // origin tail of the message names that step.
  const InstallerStatus notArchive = failing.OpenKVXInKVX(outer.GetHandle(), "Packs\\text.txt", 0);
  EXPECT_NE(notArchive.Message().find("(KVXArchive::OpenKVXInKVX/KFileOpenArchive)"),
            std::string::npos);
  EXPECT_FALSE(failing.ExistsOnDisk());
  EXPECT_FALSE(failing.IsOpen());
}

TEST_F(InstallerArchiveTest, ArchivesThroughACipherKey) {
  const std::string plainPath = Archive("plain.kvx", {{"Data\\secret.txt", {"hidden words"}}});
  const std::string archiveBytes = ReadFile("plain.kvx");
  const char key[] = "installer-key";
  const std::string ciphered = Path("ciphered.kvx");
  KFileHandle writer = nullptr;
  // The length leaves out the array's terminating zero: 13 characters of key.
  ASSERT_TRUE(KFileOpenIOFile(ciphered.c_str(), 0x407, key, sizeof key - 1, &writer));
  ASSERT_TRUE(KFileWriteFile(writer, archiveBytes.data(),
                             static_cast<uint32_t>(archiveBytes.size())));
  KFileCloseFile(writer);
  // Without this check the test would also pass if the key had changed nothing.
  ASSERT_NE(ReadFile("ciphered.kvx"), archiveBytes);

  KVXArchive archive;
  ASSERT_TRUE(archive.Open(ciphered, key, sizeof key - 1, 1000, 0).IsOk());
  ByteBuffer secret;
  ASSERT_TRUE(ReadArchiveFile("Data\\secret.txt", archive.GetHandle(), &secret).IsOk());
  EXPECT_EQ(std::string(secret.begin(), secret.end()), "hidden words");

  KVXArchive plain;
  // A null key of length 0 opens an archive that was written without one.
  ASSERT_TRUE(plain.Open(plainPath, nullptr, 0, 2000, 0).IsOk());
  KVXArchive wrongKey;
  // A wrong key fails like damaged data, with the file still reported as present on disk.
  EXPECT_EQ(wrongKey.Open(ciphered, "other", 5, 1000, 0).Code(), kStatusError);
  EXPECT_TRUE(wrongKey.ExistsOnDisk());
}

TEST_F(InstallerArchiveTest, DiscVolumes) {
  const std::string disc = m_temp.Path() + "/GAME DISC";
  ASSERT_EQ(mkdir(disc.c_str(), 0755), 0);
  WriteFile("GAME DISC/Installer Tome.KVX", "x");
  Quillmar::Platform::FakeMountedVolumes volumes;
  volumes.volumes = {{3, "USB", m_temp.Path() + "/usb/"}, {5, "GAME DISC", disc + "/"}};
  // Declared after the list it points to, so it is destroyed before that list.
  Quillmar::Platform::ScopedMountedVolumesForTesting scoped(&volumes);

  const std::string root = ToBackslashPath(disc + "/");
  struct Case {
    const char* name;
    const char* file;
    std::string expected;
  };
  // In order: the volume name matches whatever its letter case; an empty name accepts any volume
  // that has the file; with both empty the first volume is the answer; a volume without the file
  // gives an empty path, whether the name or the file is what fails to fit.
  const Case cases[] = {
      {"game disc", "Installer Tome.KVX", root},
      {"", "Installer Tome.KVX", root},
      {"", "", ToBackslashPath(m_temp.Path() + "/usb/")},
      {"USB", "Installer Tome.KVX", ""},
      {"GAME DISC", "Installer UI.KVX", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDiscVolume(c.name, c.file), c.expected) << c.name << " " << c.file;
  }
  std::vector<uint16_t> references;
  EnumerateVolumes(&CollectVolumeRef, &references);
  EXPECT_EQ(references, (std::vector<uint16_t>{3, 5}));

  // The mount table writes a space as a backslash and its octal code, 040 (32), which has to be
  // turned back into the character.
  EXPECT_EQ(Quillmar::Platform::MountPoints(
                "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "40 22 8:17 / /media/ann/GAME\\040DISC rw - iso9660 /dev/sr0 ro\n"),
            (std::vector<std::string>{"/", "/media/ann/GAME DISC"}));
}

// Every removable volume is ejected, in the order they are mounted; one that will not go (busy,
// not ours to unmount) is left mounted and the others still go.
TEST_F(InstallerArchiveTest, EjectingRemovableVolumesTakesEachOneThatWillGo) {
  Quillmar::Platform::FakeMountedVolumes volumes;
  volumes.volumes = {{3, "USB", "/media/ann/USB/"},
                     {5, "GAME DISC", "/media/ann/GAME DISC/"},
                     {6, "CARD", "/media/ann/CARD/"}};
  volumes.refusing = {"/media/ann/USB/"};
  Quillmar::Platform::ScopedMountedVolumesForTesting scoped(&volumes);
  EjectRemovableVolumes();
  // The refused volume is in this list too, because the fake records what was asked. What really
  // went shows in the volumes left over.
  EXPECT_EQ(volumes.ejected, (std::vector<std::string>{"/media/ann/USB/", "/media/ann/GAME DISC/",
                                                       "/media/ann/CARD/"}));
  ASSERT_EQ(volumes.volumes.size(), 1u);
  EXPECT_EQ(volumes.volumes[0].name, "USB");

  volumes.volumes.clear();
  volumes.ejected.clear();
  EjectRemovableVolumes();  // none mounted: nothing asked
  EXPECT_TRUE(volumes.ejected.empty());
}

}  // namespace
}  // namespace Installer
