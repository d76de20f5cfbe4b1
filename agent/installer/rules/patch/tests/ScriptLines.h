// Test support of the patch rules: the surroundings of a patch run, a written script read back
// line by line, and a check that lines stand in a given order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/KnownFolders.h"

namespace Installer::Testing {

// A patch run in the folder `root`: temporary items in "items", the installed game in "Game",
// the installer data in "data", and the texts the script's lines are made of. EndPatchRun
// gives the temporary items folder back.
inline void StartPatchRun(std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::filesystem::create_directories(root + "/items");
  std::filesystem::create_directories(root + "/data");
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                               root + "/items");
  SetInstallerParameter(root + "/Game", kParamInstalledProductFolder);
  SetInstallerDataPath(root + "/data");
  GetLocalizationTable().Define("MeaningOfExtensionDAT", "game data");
  GetLocalizationTable().Define("Installing%sInto%s", "Installing %s into %s");
}
inline void EndPatchRun() {
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                               "");
}

// The file's lines without their CR LF ends; a last line without one fails the test.
inline std::vector<std::string> ReadCrLfLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(text.size(), start) << "every line ends in CR LF";
  return lines;
}

// The lines appear in this order (others may stand between them).
inline void ExpectInOrder(const std::vector<std::string>& lines,
                          const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    ASSERT_NE(lines.end(), at) << "missing or out of order: " << line;
  }
}

}  // namespace Installer::Testing
