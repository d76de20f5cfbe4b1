// The test-source check: every `*_test.cc` of the tree is compiled by some target of the build,
// so that no test file lies forgotten beside the code while the suite passes without it. Run by
// the tests; `build/.../tools/layers/check_test_sources <root> <build>/compile_commands.json` by
// hand.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The files the compile commands name, each as a normal absolute path. The database is CMake's
// own output: a hand-written scan of its "file" members is enough (no other member is so named).
bool ReadCompiledFiles(const fs::path& database, std::set<std::string>& files) {
  std::ifstream in(database, std::ios::binary);
  if (!in) return false;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  const std::string key = "\"file\":";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    size_t i = text.find('"', at + key.size());
    if (i == std::string::npos) break;
    std::string path;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      path += text[i];
    }
    files.insert(fs::path(path).lexically_normal().string());
    at = i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: check_test_sources <source root> <compile_commands.json>\n");
    return 2;
  }
  std::error_code error;
  const fs::path root = fs::absolute(argv[1], error).lexically_normal();
  std::set<std::string> compiled;
  if (error || !ReadCompiledFiles(argv[2], compiled)) {
    std::fprintf(stderr, "check_test_sources: cannot read %s\n", argv[2]);
    return 2;
  }
  bool failed = false;
  size_t seen = 0;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Build folders inside the checkout hold no sources of their own.
    if (it->is_directory() && (name == ".git" || name.rfind("build", 0) == 0 ||
                               fs::exists(it->path() / "CMakeCache.txt"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !EndsWith(name, "_test.cc")) continue;
    ++seen;
    const fs::path file = it->path().lexically_normal();
    if (compiled.count(file.string()) == 0) {
      std::printf("FAIL no target builds %s\n", fs::relative(file, root).generic_string().c_str());
      failed = true;
    }
  }
  if (error) {
    std::fprintf(stderr, "check_test_sources: cannot walk %s: %s\n", root.c_str(),
                 error.message().c_str());
    return 2;
  }
  if (!failed) std::printf("check_test_sources: every one of the %zu test files is built\n", seen);
  return failed ? 1 : 0;
}
