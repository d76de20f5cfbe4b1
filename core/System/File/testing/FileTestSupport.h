// Shared fixtures of the file tests: a fresh folder per test and a fresh default stack.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "platform/Testing/TempFolder.h"

namespace Quillmar::File::Testing {

// Each test starts with no default stack and a new empty folder, and leaves none behind.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShutdownFileSystem();
    SetStreamingTable(nullptr);
    m_temp.emplace("quillmar-file");
    m_dir = m_temp->Path();
  }
  void TearDown() override {
    ShutdownFileSystem();
    SetStreamingTable(nullptr);
    m_temp.reset();
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string ReadText(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool Exists(const std::string& name) const {
    struct stat status;
    return lstat(Path(name).c_str(), &status) == 0;
  }

  std::string m_dir;
  std::optional<Quillmar::Testing::TempFolder> m_temp;  // holds m_dir
};

}  // namespace Quillmar::File::Testing
