/*
 * Turns the text of an uninstall list into file and folder paths, then deletes the entries that
 * lie below one folder. The text is scanned for fixed tag openings, not parsed as XML. Each path
 * found is split into components, which are walked down from the folder. Files go before folders,
 * since a folder can go only once it is empty.
 */
#include "agent/products/UninstallData.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/FileModes.h"
#include "platform/NoFollowPaths.h"

namespace Vedev {
namespace {

// An uninstall data file lists a game's files a line each: a few MiB hold the largest game.
constexpr size_t kMaxUninstallData = 4u << 20;

// Decodes in one pass from left to right and never looks again at what it wrote, so "&amp;lt;"
// becomes "&lt;" and not "<". An ampersand that starts none of the five entities is kept as it
// stands.
std::string Unescaped(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      const std::string name = entity;
      if (text.compare(at, name.size(), name) == 0) {
        plain += c;
        // The loop's own ++at steps over the entity's last character: "&lt;" found at 5 leaves at
        // at 8, and the scan goes on at 9.
        at += name.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[at];
  }
  return plain;
}

// Matches only when path is the tag's first attribute, after a single space. A value without a
// closing quote ends the scan, and the paths found before it are kept.
void Collect(const std::string& text, const std::string& tag, std::vector<std::string>* out) {
  const std::string start = "<" + tag + " path=\"";
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
    at += start.size();
    const size_t end = text.find('"', at);
    if (end == std::string::npos) break;
    out->push_back(Unescaped(text.substr(at, end - at)));
    at = end;
  }
}

// The components of `path` below `folder`; false when it does not lie below it or holds a
// component that climbs ("..", ".").
bool NamesBelow(const std::string& folder, std::string path, std::vector<std::string>* names) {
  std::replace(path.begin(), path.end(), '\\', '/');
  // The size test also keeps the index below in range. The slash test refuses siblings that share
  // a prefix: for "/games/a", the path "/games/ab/x" has 'b' where the slash must be.
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/')
    return false;
  names->clear();
  size_t start = folder.size() + 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    if (name == "." || name == "..") return false;
    // Doubled and trailing slashes give empty names, which are dropped: "x//y/" gives x and y.
    if (!name.empty()) names->push_back(name);
    start = end + 1;
  }
  return !names->empty();
}

}  // namespace

UninstallList ReadUninstallList(const std::string& text) {
  UninstallList list;
  Collect(text, "uninstall_file", &list.files);
  Collect(text, "uninstall_folder", &list.folders);
  return list;
}

bool RemoveListedEntries(const std::string& given, uint32_t uid, std::string* problem) {
  // NamesBelow needs the folder without its closing slash: with "/g/a/" it would look for a slash
  // at index 5 of "/g/a/xy", find 'x' and refuse the entry.
  std::string folder = given;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string data = folder + "/" + kUninstallDataName;
  if (access(data.c_str(), F_OK) != 0) {
    *problem = "it holds no uninstall data";
    return false;
  }
  *problem = Quillmar::Platform::ProgramGuardProblem(data, uid);
  if (!problem->empty()) return false;
  std::ifstream in(data, std::ios::binary);
  std::string text;
  text.resize(kMaxUninstallData);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const UninstallList list = ReadUninstallList(text);

  using Quillmar::Platform::EntryKind;
  std::vector<std::string> names;
  for (const std::string& path : list.files) {
    Quillmar::Platform::NoFollowEntry entry;
    // An entry that is outside the folder or can't be reached is passed over, and the rest of the
    // list still runs.
    if (!NamesBelow(folder, path, &names) || entry.Reach(folder, names, false, 0, nullptr) != 0)
      continue;
    const EntryKind kind = entry.Kind();
    if (kind == EntryKind::kFile || kind == EntryKind::kLink) entry.RemoveFile();
  }
  // Deepest first, so that a folder emptied of its sub-folders goes too.
  std::vector<std::vector<std::string>> folders;
  for (const std::string& path : list.folders) {
    if (NamesBelow(folder, path, &names)) folders.push_back(names);
  }
  // The number of components is the depth: {data, x} comes before {data}. Folders of equal depth
  // keep the order of the list.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::vector<std::string>& below : folders) {
    Quillmar::Platform::NoFollowEntry entry;
    if (entry.Reach(folder, below, false, 0, nullptr) == 0 && entry.Kind() == EntryKind::kFolder)
      rmdir(entry.HeldPath().c_str());  // only when empty
  }
  rmdir(folder.c_str());
  return true;
}

}  // namespace Vedev
