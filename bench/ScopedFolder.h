// A fresh folder for what a benchmark writes, removed with everything in it when the object
// goes (a static one at the end of the run), so that no run leaves anything behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Bench {

class ScopedFolder {
 public:
  // `prefix` names it under /tmp: "/tmp/<prefix>-XXXXXX". Aborts when no folder can be made.
  explicit ScopedFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    m_path = pattern;
  }
  ~ScopedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace Bench
