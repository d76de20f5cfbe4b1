// A fresh library state and temporary folder per test, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/testing/ArchiveBuilder.h"
#include "core/System/File/Bundle.h"
#include "platform/Testing/TempFolder.h"

// Brackets each test with two library resets, so archive state from one test does not reach the
// next. Write and Path work inside the folder made in SetUp, while Read and Exists take a full
// path such as Write returns.
class KavexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    m_temp.emplace("kavex_test");
    m_dir = m_temp->Path();
  }
  void TearDown() override {
    // Runs while the temporary folder object is still alive; the folder is let go only afterwards.
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    m_temp.reset();
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  std::string Write(const std::string& name, const KavexFixture::Bytes& bytes) const {
    const std::string path = Path(name);
    // The stream closes on return, so the caller can open the path at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static KavexFixture::Bytes Read(const std::string& path) {
    // A file that cannot be opened yields empty bytes, not an error.
    std::ifstream in(path, std::ios::binary);
    return KavexFixture::Bytes(std::istreambuf_iterator<char>(in), {});
  }

  static bool Exists(const std::string& path) {
    std::ifstream in(path);
    return in.good();
  }

  // A small consistent version-1 archive with one stored file.
  static KavexFixture::Bytes SmallArchive(uint16_t version = 1, uint32_t headerSize = 44) {
    KavexFixture::Classic c;
    c.version = version;
    c.headerSize = headerSize;
    c.data = {'h', 'e', 'l', 'l', 'o'};
    // Position 0 counts from the start of the data; Build adds the header, giving 44 by default or
    // 208 with a 208-byte header.
    c.files.push_back({"hello.txt", 0, 5, 5, 0x80000000});
    return c.Build();
  }

  std::string m_dir;
  std::optional<Quillmar::Testing::TempFolder> m_temp;  // holds m_dir
};
