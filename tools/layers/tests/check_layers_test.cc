// The include check run over small trees: which files may include a floor's internal header.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shared/Testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kInternal[] = "archive/Packages/Kavex/internal/Record.h";
constexpr char kPublic[] = "archive/Packages/Kavex/KFile.h";

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

struct Outcome {
  int code = -1;
  std::string output;
};

// A word for the shell, whatever it holds (the build folder may lie below spaces or quotes).
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Outcome Check(const std::string& root) {
  Outcome run;
  FILE* pipe = popen((Quoted(CHECK_LAYERS) + " " + Quoted(root)).c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Case {
  const char* includer;
  const char* header;
  bool allowed;
};

TEST(CheckLayers, AnInternalHeaderIsForItsOwnFloorOnly) {
  const Case cases[] = {
      {"archive/Packages/Kavex/Reader.cc", kInternal, true},
      {"archive/Packages/Streaming/Layer.cc", kInternal, true},
      {"archive/Packages/Kavex/tests/reader_test.cc", kInternal, true},
      {"agent/patcher/Catalog.cc", kPublic, true},
      {"agent/patcher/Catalog.cc", kInternal, false},
      {"agent/patcher/tests/catalog_test.cc", kInternal, false},
      {"shared/Primer/Primer.cc", kInternal, false},
      {"bench/kavex/read_bench.cc", kInternal, false},
      {"tools/maker/Maker.cc", kInternal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.includer) + " -> " + c.header);
    Shared::Testing::TempFolder tree("check-layers");
    Write(fs::path(tree.Path()) / kInternal, "#pragma once\n");
    Write(fs::path(tree.Path()) / kPublic, "#pragma once\n");
    Write(fs::path(tree.Path()) / c.includer, std::string("#include \"") + c.header + "\"\n");
    const Outcome run = Check(tree.Path());
    EXPECT_EQ(run.code, c.allowed ? 0 : 1) << run.output;
    const std::string failure = std::string("FAIL internal header of another floor: ") +
                                c.includer + " -> " + c.header;
    EXPECT_EQ(run.output.find(failure) != std::string::npos, !c.allowed) << run.output;
  }
}

TEST(CheckLayers, AModulesPublicAndInternalHeadersMayIncludeEachOther) {
  Shared::Testing::TempFolder tree("check-layers");
  Write(fs::path(tree.Path()) / kInternal, std::string("#include \"") + kPublic + "\"\n");
  Write(fs::path(tree.Path()) / kPublic, std::string("#include \"") + kInternal + "\"\n");
  const Outcome run = Check(tree.Path());
  EXPECT_EQ(run.code, 0) << run.output;
}

}  // namespace
