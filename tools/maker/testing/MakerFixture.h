// A loopback maker for one test: the demo's data set made in a fresh folder and served by nginx
// and the maker's answer server until the object goes (the folder goes with it).
//
//   Maker::Testing::TestMaker maker;              // 4 MiB of game data, version 1
//   ASSERT_MAKER_STARTED(maker);
//   maker->WebUrl(maker->DataSet().VersionPath() + "tome.torrent")
//   EXPECT_EQ(Maker::Testing::DifferingFiles(maker->DataSet(), installedFolder), Lines{});
//
// Link `quillmar_maker_testing`.
//
// Library `quillmar_maker_testing`: any test may start a maker.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shared/Testing/Programs.h"
#include "platform/Testing/TempFolder.h"
#include "tools/maker/LoopbackMaker.h"

namespace Maker::Testing {

// The web server a maker serves through; a machine without it runs no maker.
inline constexpr char kMakerWebServer[] = "/usr/sbin/nginx";

// Asserts that `maker` (a TestMaker) started, in a test body or SetUp; where the maker's web
// server is not installed, the test skips instead, naming it.
#define ASSERT_MAKER_STARTED(maker)                                             \
  do {                                                                          \
    if (!Shared::Testing::OnPath(::Maker::Testing::kMakerWebServer)) {          \
      GTEST_SKIP() << "nginx is not installed (" << ::Maker::Testing::kMakerWebServer << ")"; \
    }                                                                           \
    ASSERT_TRUE((maker).Started()) << (maker).Error();                          \
  } while (false)

class TestMaker {
 public:
  // `settings.root` is ignored: the maker's folder is a fresh one of the test.
  explicit TestMaker(MakerSettings settings = {}) {
    settings.root = m_folder.Path() + "/maker";
    m_maker = std::make_unique<LoopbackMaker>(std::move(settings));
    m_started = m_maker->Start(&m_error);
  }
  bool Started() const { return m_started; }
  const std::string& Error() const { return m_error; }
  LoopbackMaker* operator->() { return m_maker.get(); }
  LoopbackMaker& Get() { return *m_maker; }
  // A folder of the test beside the maker's, for what the test installs or downloads.
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(m_folder.Path() + "/" + name);
    return m_folder.Path() + "/" + name;
  }

 private:
  Quillmar::Testing::TempFolder m_folder{"quillmar-maker"};
  std::unique_ptr<LoopbackMaker> m_maker;
  bool m_started = false;
  std::string m_error;
};

// The whole file in one read of its size (empty when it cannot be read).
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Every file below `folder` with its bytes, by its path relative to the folder; a file above
// 1 MiB (a program of the build) by its size and a hash of its bytes.
inline std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  constexpr uintmax_t kWhole = 1u << 20;
  std::map<std::string, std::string> tree;
  std::error_code missing;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, missing)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = FileBytes(entry.path().string());
    if (bytes.size() > kWhole) {
      bytes = std::to_string(bytes.size()) + " bytes, hash " +
              std::to_string(std::hash<std::string>{}(bytes));
    }
    tree[fs::relative(entry.path(), folder).string()] = std::move(bytes);
  }
  return tree;
}

// The game files of the data set that `folder` lacks or holds with other bytes, or without the
// executable bit the maker gave them; empty when the folder holds every file as made.
inline std::vector<std::string> DifferingFiles(const DemoDataSet& made, const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> differing;
  for (const GameFile& file : made.files) {
    const std::string installed = folder + "/" + file.path;
    if (!fs::is_regular_file(installed)) {
      differing.push_back(file.path + " (missing)");
    } else if (FileBytes(installed) != FileBytes(made.GameFolder() + "/" + file.path)) {
      differing.push_back(file.path + " (other bytes)");
    } else if (file.executable &&
               (fs::status(installed).permissions() & fs::perms::owner_exec) == fs::perms::none) {
      differing.push_back(file.path + " (not executable)");
    }
  }
  return differing;
}

// The body bytes the maker's web server sent in its answers to GET requests of `path` (as the
// request line names it, escapes and all), counted from its access log: a transfer cut short
// counts what went out of it.
inline uint64_t BytesServed(const LoopbackMaker& maker, const std::string& path) {
  uint64_t bytes = 0;
  std::istringstream lines(FileBytes(maker.Settings().root + "/nginx/access.log"));
  const std::string request = "\"GET " + path + " ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(request);
    const size_t end = at == std::string::npos ? at : line.find('"', at + 1);
    if (end == std::string::npos) continue;
    // ... HTTP/1.1" <status> <bytes> ...
    std::istringstream rest(line.substr(end + 1));
    int status = 0;
    uint64_t sent = 0;
    if (rest >> status >> sent) bytes += sent;
  }
  return bytes;
}

}  // namespace Maker::Testing
