// Test support of whole patch runs: a small installed game at one version and the signed patch
// that brings it to the next, made from the two versions' files the way a maker makes a patch:
//
//   patch.cmd     the control lines of the recipe
//   patch.lst     "<name>;<data>;base\<archive>;<name>" for a file changed in an installed
//                 archive, "<name>;<data>;base;<name>" for a new one, "D:<name>;base" for a
//                 removed one, "<path>;<data>;base;<path>" for a loose file
//   hdfiles.lst   the loose files the patch writes ("<path>;base")
//   delete.lst    the loose files it removes
//   migrate.lst   the recipe's migration lines
//   revert.lst    empty
//   <data>        the patch data: a difference where the old file has the new one's length, else
//                 the new file whole
// then the signature block over the archive and the purpose text, made with libcrypto's
// arithmetic (an independent signer) under a key made for the test process.
//
// A game version is a set of archives (each a set of named files) and loose files, both by their
// paths inside the game folder. Reading a version back goes through the archive library's search
// over the game's archives, as the game reads them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/jobs/testing/PatchMaking.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/testing/RsaTestKey.h"

namespace Installer::Testing {

namespace fs = std::filesystem;

// One version of a game: its archives' files and its loose files, by paths inside the folder.
struct GameVersion {
  std::map<std::string, std::map<std::string, std::string>> archives;
  std::map<std::string, std::string> loose;
};

// What the patch says besides its files.
struct PatchRecipe {
  std::string control;          // patch.cmd
  std::string migrations;       // migrate.lst
  std::string patchArchivePath; // where the run writes the new files (the product's name)
};

// The purpose text the patch script's key names, and a key for the test process.
inline constexpr const char* kPatchPurpose = "QMPATCH";

// The key of the test process's patches, and its text as the patch script's "PublicKey" symbol.
inline const Quillmar::Kavex::Testing::RsaTestKey& PatchKey() {
  static const Quillmar::Kavex::Testing::RsaTestKey key = Quillmar::Kavex::Testing::RsaTestKey::Make(2048);
  return key;
}
inline std::string PatchKeyText() {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::vector<uint8_t>* part : {&PatchKey().modulus, &PatchKey().exponent}) {
    if (!text.empty()) text += '/';
    for (uint8_t byte : *part) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  }
  return text + "/" + kPatchPurpose;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Lays the version out in `folder` (which may hold other things).
inline void WriteGame(const fs::path& folder, const GameVersion& version) {
  for (const auto& [path, files] : version.archives) {
    ArchiveEntries entries;
    for (const auto& [name, bytes] : files) entries[name] = {bytes, kCompressed};
    fs::create_directories((folder / path).parent_path());
    ASSERT_TRUE(WriteArchive((folder / path).string(), entries)) << path;
  }
  for (const auto& [path, bytes] : version.loose) WriteBytes(folder / path, bytes);
}

// The patch data that makes `to` out of `from` (empty `from`: a new file).
inline std::string PatchData(const std::string* from, const std::string& to) {
  return from != nullptr && from->size() == to.size() ? DiffPatch(*from, to) : CopyPatch(to);
}

// Writes the signed patch archive that brings `from` to `to` (see the file comment).
inline void WritePatch(const fs::path& path, const GameVersion& from, const GameVersion& to,
                       const PatchRecipe& recipe, const std::string& reuse = "") {
  std::string list, hdfiles, deletes;
  ArchiveEntries entries;
  int data = 0;
  const auto addData = [&](const std::string* old, const std::string& fresh) {
    const std::string name = "data\\" + std::to_string(++data) + ".patch";
    entries[name] = {PatchData(old, fresh), kCompressed};
    return name;
  };
  // Files inside archives: the new version's names against those of every old archive.
  std::map<std::string, std::pair<std::string, std::string>> old;  // name -> (archive, bytes)
  for (const auto& [archive, files] : from.archives) {
    for (const auto& [name, bytes] : files) old[name] = {archive, bytes};
  }
  std::set<std::string> fresh;
  for (const auto& [archive, files] : to.archives) {
    for (const auto& [name, bytes] : files) {
      fresh.insert(name);
      const auto was = old.find(name);
      if (was != old.end() && was->second.second == bytes) continue;
      if (was != old.end()) {
        list += name + ";" + addData(&was->second.second, bytes) + ";base\\" +
                Backslashed(was->second.first) + ";" + name + "\n";
      } else {
        list += name + ";" + addData(nullptr, bytes) + ";base;" + name + "\n";
      }
    }
  }
  for (const auto& [name, where] : old) {
    if (fresh.count(name) == 0) list += "D:" + name + ";base\n";
  }
  // Loose files.
  for (const auto& [loose, bytes] : to.loose) {
    const auto was = from.loose.find(loose);
    if (was != from.loose.end() && was->second == bytes) continue;
    const std::string name = Backslashed(loose);
    list += name + ";" + addData(was != from.loose.end() ? &was->second : nullptr, bytes) +
            ";base;" + name + "\n";
    hdfiles += name + ";base\n";
  }
  for (const auto& [loose, bytes] : from.loose) {
    if (to.loose.count(loose) == 0) deletes += Backslashed(loose) + "\n";
  }
  // The installer's tables, which a patch carries like any install data set.
  const std::string unpack = "InstallCD\\ALL\\Global\\Unpack\\";
  entries[unpack + "Localization.xml"] = {
      "<localization>\nInstallSuccessful Patched.\nInstalling%sInto%s Installing %s into %s\n"
      "Migrating%sInto%s Moving %s into %s\nUnknownExtension game data\n"
      "Installing%s Installing %s\n"
      "InstallationIsLocale%sButPatchIsForLocale%s The game is %s, the patch is for %s.\n"
      "</localization>\n",
      0};
  entries[unpack + "ProductData.xml"] = {
      "<product_data>\nProductName Game\nDisplayProductName Game\n</product_data>\n", 0};
  entries["patch.cmd"] = {recipe.control, 0};
  entries["patch.lst"] = {list, 0};
  entries["hdfiles.lst"] = {hdfiles, 0};
  entries["delete.lst"] = {deletes, 0};
  entries["revert.lst"] = {"", 0};
  if (!recipe.migrations.empty()) entries["migrate.lst"] = {recipe.migrations, 0};
  if (!reuse.empty()) entries["reuse.lst"] = {reuse, 0};
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(WriteArchive(path.string(), entries));
  const std::string bytes = ReadBytes(path);
  std::ofstream(path, std::ios::binary | std::ios::app)
      << PatchKey().SignBlock(bytes + kPatchPurpose);
}

// Every file and folder below `folder` (paths relative to it, folders ending in '/') with the
// files' bytes: the folder as a user finds it.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = ReadBytes(entry.path());
    }
  }
  return tree;
}

// The trees are the same; each path that differs is named.
inline void ExpectSameTree(const std::map<std::string, std::string>& expected,
                           const std::map<std::string, std::string>& actual) {
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    EXPECT_TRUE(found != actual.end() && found->second == bytes)
        << path << (found == actual.end() ? " is gone" : " changed");
  }
  for (const auto& [path, bytes] : actual) {
    EXPECT_EQ(1u, expected.count(path)) << path << " is new";
  }
}

// Reads the version's archive files through the archive library's search over the game's
// archives (`archives` in rising priority) and checks each against `version`, and that the names
// of `gone` are found in none of them.
inline void ExpectArchivesRead(const fs::path& folder, const std::vector<std::string>& archives,
                               const GameVersion& version, const std::set<std::string>& gone) {
  std::vector<uint64_t> open;
  uint32_t priority = 100;
  for (const std::string& path : archives) {
    uint64_t handle = 0;
    ASSERT_TRUE(KFileOpenArchive((folder / path).string().c_str(), priority++, 0, &handle))
        << path << " " << KFileGetLastError();
    open.push_back(handle);
  }
  for (const auto& [archive, files] : version.archives) {
    for (const auto& [name, bytes] : files) {
      KFileHandle file = nullptr;
      std::string read(bytes.size(), '\0');
      uint32_t done = 0;
      const bool ok = KFileOpenFile(0, name.c_str(), 0, &file) &&
                      KFileGetFileSize(file) == static_cast<int64_t>(bytes.size()) &&
                      (bytes.empty() || KFileReadFile(file, read.data(),
                                                      static_cast<uint32_t>(read.size()), &done));
      KFileCloseFile(file);
      EXPECT_TRUE(ok && read == bytes) << name;
    }
  }
  for (const std::string& name : gone) {
    KFileHandle file = nullptr;
    EXPECT_FALSE(KFileOpenFile(0, name.c_str(), 0, &file)) << name << " is still found";
    KFileCloseFile(file);
  }
  for (uint64_t handle : open) KFileCloseArchive(handle);
}

}  // namespace Installer::Testing
