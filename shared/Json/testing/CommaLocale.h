// A locale whose decimal point is a comma, as a user's German or French locale has, built for
// the test that needs it (the machine may have no such locale installed).
#pragma once

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

namespace Quillmar::Testing {

// Builds the locale into a fresh folder with localedef and makes it the process's locale for
// the lifetime of the object; the "C" locale comes back afterwards. Ok() is false (and the
// test should skip) where localedef or the locale sources are missing.
class ScopedCommaLocale {
 public:
  ScopedCommaLocale() {
    char pattern[] = "/tmp/quillmar-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_dir = pattern;
    std::ofstream(m_dir + "/comma")
        << "comment_char %\nescape_char /\n"
           "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
           "thousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n"
        << Copied("LC_CTYPE") << Copied("LC_COLLATE") << Copied("LC_MONETARY") << Copied("LC_TIME")
        << Copied("LC_MESSAGES");
    const std::string command =
        "localedef -i '" + m_dir + "/comma' -f UTF-8 '" + m_dir + "/comma.UTF-8' >/dev/null 2>&1";
    const int status = system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return;  // 1: warnings
    setenv("LOCPATH", m_dir.c_str(), 1);
    m_ok = setlocale(LC_ALL, "comma.UTF-8") != nullptr;
  }
  ~ScopedCommaLocale() {
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!m_dir.empty()) {
      EXPECT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }
  }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool Ok() const { return m_ok; }

 private:
  static std::string Copied(const char* category) {
    return std::string(category) + "\ncopy \"POSIX\"\nEND " + category + "\n";
  }

  std::string m_dir;
  bool m_ok = false;
};

}  // namespace Quillmar::Testing
