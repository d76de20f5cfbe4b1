// Benchmarks of code that logs: the logs go into a folder of their own, and standard output
// (the lines the Vedev prints beside its log) is silenced, for the life of the object.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/System/Log/Log.h"

namespace Bench {

class QuietOutput {
 public:
  QuietOutput() {
    char pattern[] = "/tmp/quillmar-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_folder = pattern;
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_folder.c_str()));
    fflush(stdout);
    m_stdout = dup(1);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 1);
    close(null);
  }
  ~QuietOutput() {
    fflush(stdout);
    dup2(m_stdout, 1);
    close(m_stdout);
    Quillmar::Log::ResetForTesting();
    if (!m_folder.empty()) std::system(("rm -rf '" + m_folder + "'").c_str());
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  std::string m_folder;
  int m_stdout = -1;
};

}  // namespace Bench
