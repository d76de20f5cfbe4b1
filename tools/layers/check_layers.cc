// Reads the #include lines of the tree and fails on an include that points up the floors of the
// two programs, on a circle between two folders of the same floor, on an include of another
// floor's internal header, or on test support reached across modules or floors.
//
//   check_layers <source root> [<known edges file>]
//
// The floors, lowest first, are the table kFloors below. A file belongs to the longest floor
// prefix of its path; a folder of code is every folder that holds a source file. Only the
// product's code counts for these: files below a "tests" or "testing" folder, bench/ and tools/
// may include whatever they test or measure, but for the rules of test support below. An include
// counts when it names a file of the tree by its path from the root (every include of ours does).
//
// A header in a folder named "internal" belongs to its floor's own code: the files of that floor
// (its tests included) may include it, no file outside the floor may, tests, bench/ and tools/
// neither. The floor's public headers are the ones beside the internal folders.
//
// Inside the floors of packages (archive/ and agent/download/) it belongs to its package alone: a
// package is a folder that holds an "internal" folder, and a file belongs to the deepest package
// its path lies in (its tests included). Another package of the same floor includes only the
// public headers.
//
// Test support keeps to the floors too. A test file (below a "tests" folder) includes a header of
// a "tests" folder of its own module only (the folder that holds that "tests" folder); what tests
// of several modules share lives in a testing library, a folder named "testing" (or "Testing" at
// a floor's root). A testing library includes of the floors only its own and those below, and no
// "tests" header; a test uses the testing libraries of its own floor and those below, and the
// running-Vedev harness (kProgramHarnesses), which reaches the Vedev as a program over HTTP and so
// serves the Launcher's tests and testing libraries too. Product code includes no testing header.
// bench/ and tools/ stay free.
//
// An edge listed in the known edges file ("<from folder> -> <to folder>" per line, '#' starts a
// comment) is reported but does not fail the check: it is there until the move that removes it.
// A listed edge that no longer exists fails the check, so that the list only shrinks. A package's
// includes of another package's internal headers are listed as "<package> -> <package>/internal".
//
// The exit code is 0 when the tree holds, 1 when it does not, 2 on a usage or read error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Floor {
  const char* prefix;
  int level;
  // The floors a program's side may not reach, whatever their level: the Launcher and the Vedev
  // are separate programs that share only the platform, core, archive and shared libraries.
  bool launcher;
};

// Within one program, a floor may include floors of a lower level only. The Launcher's floors
// stand above the libraries both programs link (platform to shared).
constexpr Floor kFloors[] = {
    {"platform/", 0, false},
    {"core/", 1, false},
    {"archive/", 2, false},
    {"shared/", 3, false},
    {"agent/service/", 4, false},
    {"agent/download/", 5, false},
    {"agent/installer/", 6, false},
    {"agent/products/", 7, false},
    {"agent/patcher/", 8, false},
    {"agent/app/", 9, false},
    {"launcher/product/", 10, true},
    {"launcher/agent/", 11, true},
    {"launcher/flow/", 12, true},
    {"launcher/ui/", 13, true},
    {"launcher/app/", 14, true},
};

// The floors whose folders are packages, each with internals of its own.
constexpr const char* kPackageFloors[] = {"archive/", "agent/download/"};

bool InPackageFloor(const std::string& path) {
  for (const char* floor : kPackageFloors) {
    if (path.rfind(floor, 0) == 0) return true;
  }
  return false;
}

const Floor* FloorOf(const std::string& path) {
  const Floor* best = nullptr;
  for (const Floor& floor : kFloors) {
    const std::string prefix = floor.prefix;
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        (best == nullptr || prefix.size() > std::string(best->prefix).size())) {
      best = &floor;
    }
  }
  return best;
}

// True when `from` may include `to`.
bool Allowed(const Floor& from, const Floor& to) {
  if (&from == &to) return true;
  // The Vedev never includes the Launcher.
  if (!from.launcher && to.launcher) return false;
  // The Launcher includes of the Vedev's floors only what both programs link.
  if (from.launcher && !to.launcher) return to.level <= 3;
  return to.level < from.level;
}

bool IsFree(const std::string& path) {
  return path.rfind("bench/", 0) == 0 || path.rfind("tools/", 0) == 0 ||
         path.rfind("build", 0) == 0;
}

// True when one of the folders of `path` is named `name`.
bool HasFolder(const std::string& path, const std::string& name) {
  return path.rfind(name + "/", 0) == 0 || path.find("/" + name + "/") != std::string::npos;
}

bool IsTest(const std::string& path) { return HasFolder(path, "tests"); }

bool IsTesting(const std::string& path) {
  return HasFolder(path, "testing") || HasFolder(path, "Testing");
}

bool IsProductCode(const std::string& path) {
  return !IsFree(path) && !IsTest(path) && !IsTesting(path);
}

// The module of a test's file: the folder that holds its "tests" folder.
std::string ModuleOf(const std::string& path) {
  const size_t at = path.rfind("tests/", 0) == 0 ? 0 : path.find("/tests/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Testing libraries that start a program and speak to it only over its HTTP interface: the
// tests of every floor may use them, the Launcher's included.
constexpr const char* kProgramHarnesses[] = {"agent/app/testing/"};

bool IsProgramHarness(const std::string& path) {
  for (const char* prefix : kProgramHarnesses) {
    if (path.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool IsSource(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cc" || ext == ".cpp" || ext == ".c";
}

// The folder of a file; an internal folder counts as the folder that holds it, so that a module's
// public and internal headers may include each other.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  constexpr char kInternal[] = "/internal";
  const size_t length = sizeof kInternal - 1;
  if (folder.size() > length && folder.compare(folder.size() - length, length, kInternal) == 0) {
    return folder.substr(0, folder.size() - length);
  }
  return folder;
}

// The quoted name of an #include line, or empty. A hand-written scan: the check reads every line
// of the tree, and a regular expression makes it slow in the sanitizer build.
std::string IncludedName(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return {};
  const size_t end = line.find('"', i + 1);
  return end == std::string::npos ? std::string() : line.substr(i + 1, end - i - 1);
}

bool IsInternal(const std::string& path) {
  return path.rfind("internal/", 0) == 0 || path.find("/internal/") != std::string::npos;
}

// True when `from` may include the internal header `to`: both lie in one floor.
bool MayIncludeInternal(const std::string& from, const std::string& to) {
  const Floor* owner = FloorOf(to);
  return owner != nullptr && FloorOf(from) == owner;
}

using Edges = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;
// "<file> -> <internal header>" for each include of an internal header from outside its floor.
using Intrusions = std::vector<std::string>;
// The includes of internal headers within a package floor: {including file, header}.
using PackageIncludes = std::vector<std::pair<std::string, std::string>>;

// The deepest of `packages` that `path` lies in; empty for none.
std::string PackageOf(const std::string& path, const std::set<std::string>& packages) {
  std::string best;
  for (const std::string& package : packages) {
    if (path.compare(0, package.size() + 1, package + "/") == 0 && package.size() > best.size()) {
      best = package;
    }
  }
  return best;
}


// The includes that break the rules of test support, by folder edge: what is wrong, and the files.
using TestEdges = std::map<std::pair<std::string, std::string>,
                           std::pair<std::string, std::vector<std::string>>>;

// What is wrong when `path` (not free) includes `target`, or empty.
std::string TestSupportFault(const std::string& path, const std::string& target) {
  const bool test = IsTest(path), testing = !test && IsTesting(path);
  if (IsTest(target)) {
    if (!test) return "a tests header outside its module's tests";
    if (ModuleOf(path) != ModuleOf(target)) return "a tests header of another module";
    return {};
  }
  if (IsTesting(target) && !test && !testing) return "a testing header in product code";
  if (!test && !testing) return {};
  // Tests and testing libraries: the floor rule for testing headers, and for all that a testing
  // library includes.
  if (test && !IsTesting(target)) return {};
  const Floor* from = FloorOf(path);
  const Floor* to = FloorOf(target);
  if (from == nullptr || to == nullptr || Allowed(*from, *to)) return {};
  if (IsProgramHarness(target)) return {};
  return "a testing library of a floor it may not use";
}

bool ReadEdges(const fs::path& root, Edges& edges, Intrusions& intrusions,
               std::set<std::string>& packages, PackageIncludes& packageIncludes,
               TestEdges& testEdges) {
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == ".git" || name.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory() && name == "internal") {
      const std::string folder = fs::relative(it->path().parent_path(), root).generic_string();
      if (InPackageFloor(folder + "/")) packages.insert(folder);
    }
    if (!it->is_regular_file() || !IsSource(it->path())) continue;
    const std::string path = fs::relative(it->path(), root).generic_string();
    const bool product = IsProductCode(path);
    const bool free = IsFree(path);
    std::ifstream in(it->path());
    if (!in) {
      std::fprintf(stderr, "check_layers: cannot read %s\n", path.c_str());
      return false;
    }
    std::string line;
    while (std::getline(in, line)) {
      const std::string target = IncludedName(line);
      if (target.empty() || !fs::is_regular_file(root / target)) continue;
      if (IsInternal(target) && !MayIncludeInternal(path, target)) {
        intrusions.push_back(path + " -> " + target);
      } else if (IsInternal(target) && InPackageFloor(target)) {
        packageIncludes.emplace_back(path, target);
      }
      const std::string from = Folder(path), to = Folder(target);
      if (!free) {
        const std::string fault = TestSupportFault(path, target);
        if (!fault.empty()) {
          auto& entry = testEdges[{from, to}];
          entry.first = fault;
          entry.second.push_back(path);
        }
      }
      if (!product) continue;
      if (from != to) edges[{from, to}].push_back(path);
    }
  }
  return true;
}

using EdgeSet = std::set<std::pair<std::string, std::string>>;

// The strongly connected components of more than one folder (Tarjan), leaving out `skip`.
std::vector<std::vector<std::string>> Circles(const Edges& edges, const EdgeSet& skip) {
  std::map<std::string, std::set<std::string>> graph;
  for (const auto& [edge, files] : edges) {
    if (!skip.count(edge)) graph[edge.first].insert(edge.second);
  }
  std::map<std::string, int> index, low;
  std::set<std::string> onStack;
  std::vector<std::string> stack;
  std::vector<std::vector<std::string>> circles;
  int counter = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    onStack.insert(v);
    for (const std::string& w : graph[v]) {
      if (!index.count(w)) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (onStack.count(w)) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> component;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      onStack.erase(w);
      component.push_back(w);
    } while (w != v);
    if (component.size() > 1) {
      std::sort(component.begin(), component.end());
      circles.push_back(component);
    }
  };
  std::vector<std::string> nodes;
  for (const auto& [node, targets] : graph) nodes.push_back(node);
  for (const std::string& node : nodes) {
    if (!index.count(node)) visit(node);
  }
  return circles;
}

bool ReadKnown(const char* file, EdgeSet& known) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "check_layers: cannot read %s\n", file);
    return false;
  }
  static const std::regex kEdge(R"(^\s*(\S+)\s*->\s*(\S+)\s*$)");
  std::string line;
  std::smatch match;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!std::regex_match(line, match, kEdge)) {
      std::fprintf(stderr, "check_layers: %s:%d: not \"<folder> -> <folder>\"\n", file, number);
      return false;
    }
    known.insert({match[1].str(), match[2].str()});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: check_layers <source root> [<known edges file>]\n");
    return 2;
  }
  const fs::path root = argv[1];
  EdgeSet known;
  if (argc == 3 && !ReadKnown(argv[2], known)) return 2;
  Edges edges;
  Intrusions intrusions;
  std::set<std::string> packages;
  PackageIncludes packageIncludes;
  TestEdges testEdges;
  if (!ReadEdges(root, edges, intrusions, packages, packageIncludes, testEdges)) return 2;

  bool failed = false;
  std::sort(intrusions.begin(), intrusions.end());
  for (const std::string& intrusion : intrusions) {
    std::printf("FAIL internal header of another floor: %s\n", intrusion.c_str());
    failed = true;
  }
  // Internal headers of another package: "<package> -> <owner>/internal", with its files.
  Edges packageEdges;
  for (const auto& [file, header] : packageIncludes) {
    const std::string owner = PackageOf(header, packages);
    const std::string from = PackageOf(file, packages);
    if (!owner.empty() && from != owner) packageEdges[{from, owner + "/internal"}].push_back(file);
  }
  for (const auto& [edge, files] : packageEdges) {
    const bool isKnown = known.count(edge) != 0;
    std::printf("%s internal header of another package: %s -> %s (%s%s)\n",
                isKnown ? "known" : "FAIL", edge.first.c_str(), edge.second.c_str(),
                files.front().c_str(), files.size() > 1 ? " and more" : "");
    if (!isKnown) failed = true;
  }
  auto isUpward = [](const std::pair<std::string, std::string>& edge) {
    const Floor* from = FloorOf(edge.first + "/");
    const Floor* to = FloorOf(edge.second + "/");
    return from != nullptr && to != nullptr && !Allowed(*from, *to);
  };
  for (const auto& [edge, files] : edges) {
    if (!isUpward(edge)) continue;
    const bool isKnown = known.count(edge) != 0;
    std::printf("%s upward include: %s -> %s (%s%s)\n", isKnown ? "known" : "FAIL",
                edge.first.c_str(), edge.second.c_str(), files.front().c_str(),
                files.size() > 1 ? " and more" : "");
    if (!isKnown) failed = true;
  }
  for (const auto& [edge, fault] : testEdges) {
    const bool isKnown = known.count(edge) != 0;
    std::printf("%s %s: %s -> %s (%s%s)\n", isKnown ? "known" : "FAIL", fault.first.c_str(),
                edge.first.c_str(), edge.second.c_str(), fault.second.front().c_str(),
                fault.second.size() > 1 ? " and more" : "");
    if (!isKnown) failed = true;
  }
  // A known edge is left out of the circle search: it is the one the list says will be cut.
  for (const std::vector<std::string>& circle : Circles(edges, known)) {
    std::string names;
    for (const std::string& member : circle) names += (names.empty() ? "" : ", ") + member;
    std::printf("FAIL circle: %s\n", names.c_str());
    for (const auto& [edge, files] : edges) {
      if (std::count(circle.begin(), circle.end(), edge.first) &&
          std::count(circle.begin(), circle.end(), edge.second)) {
        std::printf("  %s -> %s (%s)\n", edge.first.c_str(), edge.second.c_str(),
                    files.front().c_str());
      }
    }
    failed = true;
  }
  // The list only shrinks: an edge that is gone, or that breaks no rule any more, must leave it.
  std::set<std::string> inCircles;
  for (const std::vector<std::string>& circle : Circles(edges, EdgeSet())) {
    for (const std::string& member : circle) inCircles.insert(member + "\n" + circle.front());
  }
  auto circleOf = [&](const std::string& folder) {
    for (const std::string& entry : inCircles) {
      if (entry.compare(0, folder.size() + 1, folder + "\n") == 0) {
        return entry.substr(folder.size() + 1);
      }
    }
    return std::string();
  };
  for (const auto& edge : known) {
    if (packageEdges.count(edge) != 0) continue;
    const bool exists = edges.count(edge) != 0;
    const std::string circle = circleOf(edge.first);
    const bool inCircle = !circle.empty() && circle == circleOf(edge.second);
    if (testEdges.count(edge) != 0) continue;
    if (exists && (isUpward(edge) || inCircle)) {
      if (inCircle && !isUpward(edge)) {
        std::printf("known circle edge: %s -> %s\n", edge.first.c_str(), edge.second.c_str());
      }
      continue;
    }
    std::printf("FAIL stale: %s -> %s is listed as known but breaks no rule now\n",
                edge.first.c_str(), edge.second.c_str());
    failed = true;
  }
  if (!failed) std::printf("check_layers: the includes keep to the floors\n");
  return failed ? 1 : 0;
}
