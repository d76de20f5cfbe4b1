// The programs a test runs: whether a tool of the machine is installed, and places for the
// build's own programs that every user may reach.
//
// A test that runs one of the build's programs as another user (uid 65534) must not run it from
// the build folder: that folder lies wherever the checkout lies, which may be below a folder
// only its owner may enter (root's home is 0700), and its path may be longer than a socket's
// address holds. It runs a copy under /tmp instead, placed with `PlaceProgram`.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace Shared::Testing {

// True when `name` is an executable file in one of the folders of $PATH (or, with a slash in
// it, is one itself). The tests that need a tool of the machine skip, naming it, when not.
inline bool OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat info{};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Places the program file `program` at `destination` (whose folder is made when missing): a hard
// link where both lie on one file system, else a copy, executable by every user either way.
// False when neither works.
inline bool PlaceProgram(const std::filesystem::path& program,
                         const std::filesystem::path& destination) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  error.clear();
  fs::create_hard_link(program, destination, error);
  if (error) {
    error.clear();
    fs::copy_file(program, destination, fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  return chmod(destination.c_str(), 0755) == 0 || access(destination.c_str(), X_OK) == 0;
}

// A fresh folder "/tmp/<prefix>XXXXXX" that every user may enter (0755), for a test's programs
// and sockets: short, and never below the checkout. Empty when it could not be made. The caller
// removes it.
inline std::filesystem::path MakeReachableFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  chmod(pattern.c_str(), 0755);
  return pattern;
}

// A copy of one of the build's programs that every user may run, removed with the object.
class ReachableProgram {
 public:
  explicit ReachableProgram(const std::filesystem::path& program)
      : m_folder(MakeReachableFolder("quillmar-program-")) {
    if (m_folder.empty()) return;
    const std::filesystem::path placed = m_folder / program.filename();
    if (PlaceProgram(program, placed)) m_path = placed;
  }
  ~ReachableProgram() {
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  ReachableProgram(const ReachableProgram&) = delete;
  ReachableProgram& operator=(const ReachableProgram&) = delete;

  // The copy's path; empty when it could not be placed.
  const std::string& Path() const { return m_path; }

 private:
  std::filesystem::path m_folder;
  std::string m_path;
};

}  // namespace Shared::Testing
