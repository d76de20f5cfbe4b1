// Shared fixtures of the streaming tests: a fresh folder per test, a fresh manifest, and the
// calling thread's error details as texts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "core/System/Error/Error.h"
#include "core/System/File/FileStack.h"
#include "platform/Testing/TempFolder.h"

namespace Quillmar::Streaming::Testing {

// The texts of the calling thread's error details, newest first.
inline std::vector<std::string> DetailTexts() {
  std::vector<std::string> texts;
  for (const Error::Detail* d = Error::GetLastInfo(); d != nullptr; d = d->next) {
    texts.emplace_back(d->text != nullptr ? d->text : "");
  }
  return texts;
}

inline void ClearDetails() {
  Error::SetLastInfoObject(nullptr);
}

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    File::ShutdownFileSystem();
    m_temp.emplace("quillmar-manifest");
    m_dir = m_temp->Path();
    m_manifest = Jobs::RefPtr<ManifestInfo>(new ManifestInfo);
    m_manifest->SetBaseFolder(m_dir + "/game");
    ClearDetails();
  }
  void TearDown() override {
    m_manifest.Reset();
    File::ShutdownFileSystem();
    m_temp.reset();
    ClearDetails();
  }

  bool Read(const std::string& text) {
    return m_manifest->ReadDirectFileFromBuffer(text.data(), text.size());
  }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  std::string ReadText(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string m_dir;
  std::optional<Quillmar::Testing::TempFolder> m_temp;  // holds m_dir
  Jobs::RefPtr<ManifestInfo> m_manifest;
};

}  // namespace Quillmar::Streaming::Testing
