// The include check run over small trees: which files may include a floor's internal header,
// inside the package floors a package's internal header, and which may include test support.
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

// Both paths are relative to the root of a test tree. The same string names the file to write and
// the text of the include, so the two can't drift apart.
constexpr char kInternal[] = "archive/Packages/Kavex/internal/Record.h";
constexpr char kPublic[] = "archive/Packages/Kavex/KFile.h";

// Creates missing parents and replaces what the file held, which later tests use to remove an
// include. The temporary stream closes at the end of its statement, so the text is written out
// before a check runs.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

struct Outcome {
  // Stays -1 when there is no exit status to report. An exit status is 0 to 255, so -1 matches
  // neither the 0 nor the 1 that the tests expect.
  int code = -1;
  std::string output;
};

// A word for the shell, whatever it holds (the build folder may lie below spaces or quotes).
std::string Quoted(const std::string& word) {
  // Between single quotes the shell takes every character literally except the single quote. That
  // one closes the word, adds an escaped quote and opens the word again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the command through the shell and gathers its standard output only; standard error goes
// wherever the test's own goes. Text expected in `output` must therefore be printed to standard
// output.
Outcome RunCommand(const std::string& command) {
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  // A line longer than 511 characters arrives in pieces, which the appending joins again. Reading
  // to the end before closing lets the command finish its output.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // pclose waits for the command and returns a wait status, not the exit code, hence the macros. A
  // command ended by a signal gives -1. One the shell can't find gives 127, so it can't pass for a
  // failed check.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// An empty `known` leaves the second argument out altogether instead of passing an empty word.
Outcome Check(const std::string& root, const std::string& known = "") {
  return RunCommand(Quoted(CHECK_LAYERS) + " " + Quoted(root) +
                    (known.empty() ? "" : " " + Quoted(known)));
}

struct Case {
  const char* includer;
  const char* header;
  // The expected verdict: true means exit code 0 and no matching FAIL line, false means exit code
  // 1 with that line.
  bool allowed;
};

// The check over a tree of the given headers and one file that includes `c.header`.
Outcome CheckInclude(const Case& c, const std::vector<const char*>& headers) {
  // Each call builds its own tree, so a file written for one case can't change the verdict of the
  // next.
  Quillmar::Testing::TempFolder tree("check-layers");
  for (const char* header : headers) Write(fs::path(tree.Path()) / header, "#pragma once\n");
  // Written after the headers, so an includer that is also in `headers` would keep the include
  // line and lose its placeholder text.
  Write(fs::path(tree.Path()) / c.includer, std::string("#include \"") + c.header + "\"\n");
  return Check(tree.Path());
}

// The owner's sources and tests may reach the internal header; others may reach only the public
// one. Catalog.cc appears with both headers, so the header alone decides between its two verdicts.
TEST(CheckLayers, AnInternalHeaderIsForItsOwnFloorOnly) {
  const Case cases[] = {
      {"archive/Packages/Kavex/Reader.cc", kInternal, true},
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
    // Both headers exist in every case, so the cases differ only in the include itself.
    const Outcome run = CheckInclude(c, {kInternal, kPublic});
    EXPECT_EQ(run.code, c.allowed ? 0 : 1) << run.output;
    // The expected line names the includer and the header, so a failure about some other edge
    // doesn't satisfy the case.
    const std::string failure = std::string("FAIL internal header of another floor: ") +
                                c.includer + " -> " + c.header;
    // Compares two truths: the line is present exactly when the include is forbidden. Allowed
    // cases thus also prove its absence.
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

// Inside archive/ and agent/download/ each package (a folder with an internal folder) keeps its
// internals: its own files and tests reach them, its neighbours, the packages inside it and the
// one around it do not. Elsewhere the floor rule alone holds.
TEST(CheckLayers, InsideThePackageFloorsAnInternalHeaderIsForItsOwnPackageOnly) {
  // Two packages, one inside the other: storage has its own internal folder below agent/download,
  // which has one too. The cases try the include in both directions, and both are refused.
  constexpr char kStorage[] = "agent/download/storage/internal/Registry.h";
  constexpr char kDownload[] = "agent/download/internal/Core.h";
  // Compression has no internal folder in these trees, so its Codec.cc still counts as part of
  // Kavex and may include Record.h. The last case lies outside the package floors, where one
  // folder of agent/installer may use another's internals.
  const Case cases[] = {
      {"archive/Packages/Kavex/Reader.cc", kInternal, true},
      {"archive/Packages/Kavex/tests/reader_test.cc", kInternal, true},
      {"archive/Packages/Kavex/Compression/Codec.cc", kInternal, true},
      {"archive/Packages/Streaming/Layer.cc", kInternal, false},
      {"archive/Packages/Streaming/internal/Layer.h", kInternal, false},
      {"archive/Packages/Streaming/tests/layer_test.cc", kInternal, false},
      {"agent/download/storage/Disk.cc", kStorage, true},
      {"agent/download/Alerts.cc", kStorage, false},
      {"agent/download/storage/Disk.cc", kDownload, false},
      {"agent/installer/run/Run.cc", "agent/installer/jobs/internal/Queue.h", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.includer) + " -> " + c.header);
    // Every case gets all the headers, because the internal folders are what make the packages. No
    // case includes Own.h; it is there to give Streaming an internal folder.
    const Outcome run = CheckInclude(
        c, {kInternal, kStorage, kDownload, "archive/Packages/Streaming/internal/Own.h",
            "agent/installer/jobs/internal/Queue.h"});
    EXPECT_EQ(run.code, c.allowed ? 0 : 1) << run.output;
    EXPECT_EQ(run.output.find("FAIL internal header of another package: ") != std::string::npos,
              !c.allowed)
        << run.output;
  }
}

// A package's includes of another's internals are listed as "<package> -> <package>/internal"
// until they are cut; a listed one that is gone fails, so that the list only shrinks.
TEST(CheckLayers, AKnownIncludeOfAnotherPackagesInternalsPassesUntilItIsGone) {
  Quillmar::Testing::TempFolder tree("check-layers");
  const fs::path root = tree.Path();
  Write(root / kInternal, "#pragma once\n");
  Write(root / "archive/Packages/Streaming/internal/Own.h", "#pragma once\n");
  // The entry names folders, not files, and carries a trailing # remark that the check has to
  // ignore.
  Write(root / "known.txt",
        "archive/Packages/Streaming -> archive/Packages/Kavex/internal  # until it is cut\n");
  Write(root / "archive/Packages/Streaming/Layer.cc", std::string("#include \"") + kInternal + "\"\n");
  // The listed edge is still reported, with "known" in place of "FAIL", and the exit code stays 0.
  Outcome run = Check(root.string(), (root / "known.txt").string());
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("known internal header of another package: "
                            "archive/Packages/Streaming -> archive/Packages/Kavex/internal"),
            std::string::npos)
      << run.output;

  // Replaces Layer.cc, so the include of the internal header is gone while the list still names
  // it. The second run has to fail on the stale entry alone.
  Write(root / "archive/Packages/Streaming/Layer.cc", std::string("#include \"") + kPublic + "\"\n");
  Write(root / kPublic, "#pragma once\n");
  run = Check(root.string(), (root / "known.txt").string());
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_NE(run.output.find("FAIL stale: archive/Packages/Streaming -> "
                            "archive/Packages/Kavex/internal"),
            std::string::npos)
      << run.output;
}

// The two headers include each other within one module, and the check must accept both directions.
// The test only scans these files, so they need no include guards.
TEST(CheckLayers, AModulesPublicAndInternalHeadersMayIncludeEachOther) {
  Quillmar::Testing::TempFolder tree("check-layers");
  Write(fs::path(tree.Path()) / kInternal, std::string("#include \"") + kPublic + "\"\n");
  Write(fs::path(tree.Path()) / kPublic, std::string("#include \"") + kInternal + "\"\n");
  const Outcome run = Check(tree.Path());
  EXPECT_EQ(run.code, 0) << run.output;
}

// Test support: a test reaches another module's tests only through a testing library, testing
// libraries keep to the floors, and product code never includes one.
TEST(CheckLayers, TestSupportIsReachedThroughTestingLibrariesOfTheFloorsBelow) {
  struct TestCase {
    const char* includer;
    const char* header;
    // Otherwise the kind of fault as the check prints it, between "FAIL " and the colon.
    const char* fault;  // nullptr: allowed
  };
  // The floors give a direction: tests of agent/products may use the testing library of
  // agent/service/tasks, but not the reverse. The launcher reaches agent/app/testing but not the
  // tasks library, while the bench and tools cases are allowed.
  const TestCase cases[] = {
      {"agent/service/tasks/tests/task_test.cc", "agent/service/tasks/tests/Probe.h", nullptr},
      {"agent/products/roots/tests/root_test.cc", "agent/products/tests/Support.h",
       "a tests header of another module"},
      {"agent/service/tasks/testing/Tasks.h", "agent/service/tasks/tests/Probe.h",
       "a tests header outside its module's tests"},
      {"agent/service/tasks/Task.cc", "agent/service/tasks/tests/Probe.h",
       "a tests header outside its module's tests"},
      {"agent/products/tests/product_test.cc", "agent/service/tasks/testing/Tasks.h", nullptr},
      {"agent/products/tests/product_test.cc", "core/Testing/WaitUntil.h", nullptr},
      {"agent/service/tasks/tests/task_test.cc", "agent/products/testing/Products.h",
       "a testing library of a floor it may not use"},
      {"agent/service/tasks/testing/Tasks.h", "agent/products/Product.h",
       "a testing library of a floor it may not use"},
      {"agent/products/testing/Products.h", "agent/service/tasks/testing/Tasks.h", nullptr},
      {"launcher/agent/tests/client_test.cc", "agent/service/tasks/testing/Tasks.h",
       "a testing library of a floor it may not use"},
      {"launcher/agent/tests/client_test.cc", "agent/app/testing/VedevRun.h", nullptr},
      {"launcher/app/testing/Window.h", "agent/app/testing/VedevRun.h", nullptr},
      {"agent/service/tasks/Task.cc", "core/Testing/WaitUntil.h",
       "a testing header in product code"},
      {"bench/tasks/task_bench.cc", "agent/products/tests/Support.h", nullptr},
      {"tools/maker/Maker.cc", "agent/app/testing/VedevRun.h", nullptr},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(std::string(c.includer) + " -> " + c.header);
    // The Case is built only to reuse CheckInclude, which reads the includer and the header but
    // not the verdict.
    const Outcome run = CheckInclude({c.includer, c.header, c.fault == nullptr}, {c.header});
    EXPECT_EQ(run.code, c.fault == nullptr ? 0 : 1) << run.output;
    if (c.fault != nullptr) {
      EXPECT_NE(run.output.find(std::string("FAIL ") + c.fault + ": "), std::string::npos)
          << run.output;
    }
  }
}

// A listed test-support edge is reported, not failed, and fails once it is gone.
TEST(CheckLayers, AKnownTestSupportEdgeHoldsUntilItIsCut) {
  Quillmar::Testing::TempFolder tree("check-layers");
  const fs::path root = fs::path(tree.Path()) / "tree";
  // The list lies beside the tree, not in it, so the walk over `root` doesn't meet it.
  const fs::path known = fs::path(tree.Path()) / "known-edges.txt";
  Write(root / "agent/service/tasks/testing/Tasks.h", "#pragma once\n");
  Write(root / "launcher/agent/tests/client_test.cc",
        "#include \"agent/service/tasks/testing/Tasks.h\"\n");
  Write(known, "launcher/agent/tests -> agent/service/tasks/testing  # until it is cut\n");
  auto check = [&] {
    return RunCommand(Quoted(CHECK_LAYERS) + " " + Quoted(root.string()) + " " +
                      Quoted(known.string()));
  };
  Outcome run = check();
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("known a testing library of a floor it may not use"),
            std::string::npos)
      << run.output;
  // The file stays and only its include goes, so the second run shows that a listed edge turns
  // stale when the include is cut, even though both files still exist.
  Write(root / "launcher/agent/tests/client_test.cc", "\n");
  run = check();
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_NE(run.output.find("FAIL stale: launcher/agent/tests -> agent/service/tasks/testing"),
            std::string::npos)
      << run.output;
}

// A test file that no compile command names fails the check; one in a build folder inside the
// checkout is no source of the tree.
TEST(CheckTestSources, ATestFileNoTargetBuildsFails) {
  Quillmar::Testing::TempFolder tree("check-test-sources");
  // The space and the quotes put both escapings to the test: the shell words and the paths in the
  // database.
  const fs::path root = fs::path(tree.Path()) / "a \"clone\"";
  // Only the first two count as test files: the walk doesn't enter a folder whose name begins with
  // "build", and Helper.h lacks the _test.cc ending.
  const char* files[] = {"core/tests/a_test.cc", "agent/x/tests/b_test.cc",
                         "build/test/c_test.cc", "core/tests/Helper.h"};
  for (const char* file : files) Write(root / file, "\n");
  auto database = [&](const std::vector<std::string>& built) {
    std::string text = "[\n";
    for (const std::string& file : built) {
      std::string escaped;
      for (const char c : (root / file).string()) {
        // The check undoes this by dropping a backslash and keeping the character after it, so \"
        // is read back as a plain quote and the path matches the one found on disk.
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
      }
      // The comma also follows the last entry, which a strict JSON parser would refuse. The check
      // only searches for "file": keys and reads the string after each.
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
  // The path is printed relative to the root, so the quoted folder name doesn't appear in the
  // line.
  EXPECT_NE(run.output.find("FAIL no target builds agent/x/tests/b_test.cc"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("a_test.cc"), std::string::npos) << run.output;
  // c_test.cc is not in the database either, so it would be reported if the walk entered the build
  // folder.
  EXPECT_EQ(run.output.find("c_test.cc"), std::string::npos) << run.output;

  // Now both counted files are named. c_test.cc still isn't, and the exit code must be 0 all the
  // same.
  run = database({"core/tests/a_test.cc", "agent/x/tests/b_test.cc"});
  EXPECT_EQ(run.code, 0) << run.output;
}

}  // namespace
