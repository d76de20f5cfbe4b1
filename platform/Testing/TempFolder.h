// A fresh folder under /tmp for one test, removed with everything in it when the object goes.
// Library `quillmar_testing_temp_folder`: any test of any floor may use it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace Quillmar::Testing {

class TempFolder {
 public:
  // `prefix` names the folder: /tmp/<prefix>-XXXXXX.
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
    m_path = pattern;
  }
  ~TempFolder() {
    // Read-only files and folders a test made go too.
    const std::string command =
        "chmod -R u+w '" + m_path + "' 2>/dev/null; rm -rf '" + m_path + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_path;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace Quillmar::Testing
