// Test support of the installer's archive tests: archives written with the archive library's own
// writer, disk files, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "platform/Testing/TempFolder.h"

namespace Installer::Testing {

// Store flag of a file added compressed.
inline constexpr uint32_t kCompressed = 0x200;

struct ArchiveEntry {
  std::string bytes;
  uint32_t flags = 0;
};
using ArchiveEntries = std::map<std::string, ArchiveEntry>;

// Creates the archive at `path` holding the entries; false when the library refused a step.
inline bool WriteArchive(const std::string& path, const ArchiveEntries& entries) {
  uint64_t handle = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  if (!KFileCreateArchive(path.c_str(), &handle, &params)) return false;
  bool ok = true;
  for (const auto& [name, entry] : entries) {
    KFileHandle file = nullptr;
    ok = ok && KFileCreateFile(handle, name.c_str(), static_cast<uint32_t>(entry.bytes.size()),
                               entry.flags, &file);
    ok = ok && (entry.bytes.empty() ||
                KFileWriteFile(file, entry.bytes.data(), static_cast<uint32_t>(entry.bytes.size())));
    KFileCloseFile(file);
  }
  return KFileCloseArchive(handle) && ok;
}

class ArchiveTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_temp.Path() + "/" + name; }
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes the archive and answers its path.
  std::string Archive(const std::string& name, const ArchiveEntries& entries) const {
    EXPECT_TRUE(WriteArchive(Path(name), entries)) << name;
    return Path(name);
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-installer-archive"};
};

}  // namespace Installer::Testing
