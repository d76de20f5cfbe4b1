// A fresh folder per test that stands for the folder holding the application bundle, and small
// file helpers for the crash and assertion tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ProcessInfo.h"

namespace Quillmar::Debug {

class CrashTestFolder {
 public:
  CrashTestFolder() {
    char pattern[] = "/tmp/quillmar-crash-XXXXXX";
    m_root = mkdtemp(pattern);
  }
  ~CrashTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  CrashTestFolder(const CrashTestFolder&) = delete;
  CrashTestFolder& operator=(const CrashTestFolder&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Path(const std::string& name) const { return m_root + "/" + name; }

  // Makes this process look as if it ran from "<root>/Vedev.app" (call in the child).
  void EnterBundle() const {
    Platform::SetExecutablePathForTesting(m_root + "/Vedev.app/Contents/MacOS/Vedev");
  }

  void WriteFile(const std::string& name, const std::string& text, bool executable) const {
    const std::string path = Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) chmod(path.c_str(), 0755);
  }

  // The names of the files in a folder below the root.
  std::vector<std::string> List(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Path(folder), error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string m_root;
};

}  // namespace Quillmar::Debug
