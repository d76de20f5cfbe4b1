// The records of a patch's files that the patch script writer keeps while it writes one patch
// install script: one per file the patch delivers, removes or finds in an installed archive, and
// one per installed file on the disk or in a backup archive.
//
// Plain values of one script generation run, on its thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace Installer {

// Names compared ignoring case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// Extensions first, then the whole names, ignoring case.
struct PatchNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct PatchFileRecord {
  PatchFileRecord() = default;
  // The code is the data-set field's first four characters; its view the text after the fifth
  // character plus "\" when that character is a separator. The resolved mark follows the
  // installed-archive and delete flags.
  PatchFileRecord(std::string dataName, std::string oldName, std::string alternateOldName,
                  std::string sourceArchive, bool installedArchive, bool deleted, uint32_t size,
                  bool settingsFile, uint64_t patchArchive, bool noBackup,
                  const std::string& dataSetField);

  std::string dataName;       // the patch data inside the patch's archives
  std::string sourceArchive;  // the installed archive that holds the old file; "" for none
  std::string code;           // at most four characters
  std::string view;           // "" or a folder ending in "\"
  std::string oldName;        // slash form
  std::string alternateOldName;
  bool resolved = false;
  bool installedArchive = false;
  bool deleted = false;
  bool revert = false;
  bool hardDisk = false;
  bool noBackup = false;
  bool uninstaller = false;
  bool settingsFile = false;
  bool alternateName = false;  // the alternate old name opened in the open archives
  uint32_t size = 0;
  uint64_t patchArchive = 0;
};
using PatchFileTable = std::multimap<std::string, PatchFileRecord, PatchNameLess>;

struct BaseFileRecord {
  bool inBackup = false;
  std::string code;
  uint32_t size = 0;
};
// By name (slash form), ignoring case.
using BaseFileTable = std::multimap<std::string, BaseFileRecord, NoCaseLess>;
using NameSet = std::set<std::string>;

bool EqualNoCase(const std::string& a, const std::string& b);

// The first entry of the name (ignoring case) whose code is `code` or "base" (ignoring case).
template <class Table>
typename Table::iterator FindDataSetEntry(Table& table, const std::string& name,
                                          const std::string& code) {
  auto [first, last] = table.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (EqualNoCase(it->second.code, code) || EqualNoCase(it->second.code, "base")) return it;
  }
  return table.end();
}

}  // namespace Installer
