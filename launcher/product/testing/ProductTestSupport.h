// Shared set-up of the product layer's tests: a temporary folder, small file helpers and the
// registry and caches reset between tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "launcher/product/ProductRegistry.h"
#include "launcher/product/Resources.h"
#include "launcher/product/SystemInfo.h"
#include "platform/Testing/TempFolder.h"

namespace Corvane::Testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

inline bool Exists(const std::string& path) {
  return std::ifstream(path).good();
}

// Resets the process-wide state of the product layer around a test.
class ProductTest : public ::testing::Test {
 protected:
  ProductTest() : m_folder("launcher-product") {}
  ~ProductTest() override {
    ProductRegistry::Destroy();
    ClearResourceSearchFoldersForTesting();
    SystemInfo::ResetCachesForTesting();
  }
  const std::string& Folder() const { return m_folder.Path(); }
  // Makes `code` the current product and answers its entry.
  Game& UseProduct(const std::string& code) {
    ProductRegistry::Instance().SetCurrentProductCode(code);
    return CurrentProductEntry();
  }

 private:
  Quillmar::Testing::TempFolder m_folder;
};

}  // namespace Corvane::Testing
