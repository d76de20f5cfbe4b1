// The include check run over small trees: which files may include a floor's internal header.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Testing/TempFolder.h"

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

Outcome RunCommand(const std::string& command) {
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Outcome Check(const std::string& root) {
  return RunCommand(Quoted(CHECK_LAYERS) + " " + Quoted(root));
}

struct Case {
  const char* includer;
  const char* header;
  bool allowed;
};

// The check over a tree of the given headers and one file that includes `c.header`.
Outcome CheckInclude(const Case& c, const std::vector<const char*>& headers) {
  Quillmar::Testing::TempFolder tree("check-layers");
  for (const char* header : headers) Write(fs::path(tree.Path()) / header, "#pragma once\n");
  Write(fs::path(tree.Path()) / c.includer, std::string("#include \"") + c.header + "\"\n");
  return Check(tree.Path());
}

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
    const Outcome run = CheckInclude(c, {kInternal, kPublic});
    EXPECT_EQ(run.code, c.allowed ? 0 : 1) << run.output;
    const std::string failure = std::string("FAIL internal header of another floor: ") +
                                c.includer + " -> " + c.header;
    EXPECT_EQ(run.output.find(failure) != std::string::npos, !c.allowed) << run.output;
  }
}

// The two programs meet over HTTP: each reaches of the other's side nothing, and both reach the
// shared floor (the JSON library lives there).
TEST(CheckLayers, TheProgramsShareOnlyTheFloorsBothLink) {
  const Case cases[] = {
      {"launcher/flow/Texts.cc", "shared/Json/Reader.h", true},
      {"agent/service/http/Server.cc", "shared/Json/Reader.h", true},
      {"launcher/agent/Client.cc", "agent/service/http/Server.h", false},
      {"launcher/agent/Client.cc", "agent/download/Torrent.h", false},
      {"agent/app/Startup.cc", "launcher/flow/Flow.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.includer) + " -> " + c.header);
    const Outcome run = CheckInclude(c, {c.header});
    EXPECT_EQ(run.code, c.allowed ? 0 : 1) << run.output;
    EXPECT_EQ(run.output.find("FAIL upward include: ") != std::string::npos, !c.allowed)
        << run.output;
  }
}

TEST(CheckLayers, AModulesPublicAndInternalHeadersMayIncludeEachOther) {
  Quillmar::Testing::TempFolder tree("check-layers");
  Write(fs::path(tree.Path()) / kInternal, std::string("#include \"") + kPublic + "\"\n");
  Write(fs::path(tree.Path()) / kPublic, std::string("#include \"") + kInternal + "\"\n");
  const Outcome run = Check(tree.Path());
  EXPECT_EQ(run.code, 0) << run.output;
}

// A test file that no compile command names fails the check; one in a build folder inside the
// checkout is no source of the tree.
TEST(CheckTestSources, ATestFileNoTargetBuildsFails) {
  Quillmar::Testing::TempFolder tree("check-test-sources");
  const fs::path root = fs::path(tree.Path()) / "a \"clone\"";
  const char* files[] = {"core/tests/a_test.cc", "agent/x/tests/b_test.cc",
                         "build/test/c_test.cc", "core/tests/Helper.h"};
  for (const char* file : files) Write(root / file, "\n");
  auto database = [&](const std::vector<std::string>& built) {
    std::string text = "[\n";
    for (const std::string& file : built) {
      std::string escaped;
      for (const char c : (root / file).string()) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
      }
      text += "{\n  \"directory\": \"/b\",\n  \"command\": \"c++ -c x\",\n  \"file\": \"" +
              escaped + "\",\n  \"output\": \"x.o\"\n},\n";
    }
    const fs::path path = fs::path(tree.Path()) / "compile_commands.json";
    Write(path, text + "]\n");
    return RunCommand(Quoted(CHECK_TEST_SOURCES) + " " + Quoted(root.string()) + " " +
               Quoted(path.string()));
  };
  Outcome run = database({"core/tests/a_test.cc"});
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_NE(run.output.find("FAIL no target builds agent/x/tests/b_test.cc"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("a_test.cc"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("c_test.cc"), std::string::npos) << run.output;

  run = database({"core/tests/a_test.cc", "agent/x/tests/b_test.cc"});
  EXPECT_EQ(run.code, 0) << run.output;
}

}  // namespace
