/*
 * Reads the patch's semicolon-separated list files into the run's tables and finds the installed
 * archive that holds each old file. ReadPatchLists is called once per patch archive and adds to
 * the same tables: the patch list creates the records, and the lists after it remove or mark them,
 * so their order matters. OpenPatchArchivesStatus then goes through the selected codes and lets
 * LocateOldFiles fill in source archive, size and resolved mark. The comparison functions here
 * also define the order of the tables, and with it what a name lookup finds.
 */
#include "agent/installer/rules/patch/PatchTables.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/Paths.h"

namespace Installer {
namespace {

constexpr const char* kSettingsFile = "QTX\\RunOnce.qtx";
constexpr const char* kUninstallerNames[] = {"Uninstall.exe", "UninstallLocalization.xml"};

// The code of a data-set field and its rest (the text after its fifth character).
struct DataSetField {
  // The field "abcd\Data" gives the code "abcd" and the rest "Data". A field of five characters or
  // fewer has an empty rest, and one shorter than four is the code as a whole.
  explicit DataSetField(const std::string& field)
      : code(field.substr(0, 4)), rest(field.size() > 5 ? field.substr(5) : std::string()) {}
  std::string code;
  std::string rest;
};

// The lines of at least two characters of a list file; false when it cannot be read.
InstallerStatus ReadListLines(const std::string& name, uint64_t archive,
                              std::vector<std::string>* lines) {
  ByteBuffer bytes;
  const InstallerStatus status = ReadArchiveFile(name, archive, &bytes);
  if (status.IsFailure()) return status;
  TextReader reader;
  reader.Attach(bytes.data(), bytes.size());
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine();
    // Shorter lines are dropped, so callers may look at the first character of a line without a
    // length check.
    if (line.size() >= 2) lines->push_back(std::move(line));
  }
  return status;
}

std::string Field(const std::string& line, size_t n) {
  return GetField(line, ';', n);
}

// Text that does not start with a number, or an empty field, gives 0; a value out of range is held
// at the nearest 64-bit limit.
int64_t Number64(const std::string& text) {
  return strtoll(text.c_str(), nullptr, 10);
}

uint32_t DataSize(const std::string& dataName) {
  KVXFile file;
  // Stricter than a plain failure check: a warning on opening also gives the size 0.
  if (file.Open(dataName, uint64_t{0}).Code() >= kStatusWarning) return 0;
  uint32_t size = 0;
  if (file.GetSize(&size).IsFailure()) return 0;
  return size;
}

// Line forms: "D:name;dataset" for a file to delete, and "old name;data name;dataset;new name" for
// a delivered one. The data-set field holds the code and may add a folder or "nobackup".
InstallerStatus ReadPatchList(PatchFileTable& table, uint64_t archive) {
  std::vector<std::string> lines;
  const InstallerStatus status = ReadListLines("patch.lst", archive, &lines);
  if (status.IsFailure()) return status;
  for (const std::string& line : lines) {
    const std::string first = Field(line, 0);
    if (first.size() >= 2 && first[1] == ':') {
      // Any other letter before the colon marks a line this reader passes over.
      if (first[0] != 'D') continue;
      const std::string dataSet = Field(line, 1);
      const DataSetField field(dataSet);
      std::string name = first.substr(2);
      if (!field.rest.empty()) name = ToSlashPath(field.rest + "\\" + name);
      // The deleted flag also sets the record's resolved mark, so LocateOldFiles does not search
      // for an old file.
      PatchFileRecord record({}, {}, {}, {}, false, true, 0, false, 0, false, dataSet);
      table.emplace(name, std::move(record));
      continue;
    }
    const std::string dataName = ToSlashPath(Field(line, 1));
    std::string dataSet = Field(line, 2);
    std::string name = Field(line, 3);
    // Without a fourth field the file keeps its old name, which then serves as the table key.
    if (name.empty()) name = first;
    const uint32_t size = DataSize(dataName);
    const bool settings = strcasecmp(first.c_str(), kSettingsFile) == 0;
    bool noBackup = false;
    std::string alternate = ToSlashPath(first);
    const DataSetField field(dataSet);
    if (!field.rest.empty()) {
      if (field.rest == "nobackup") {
        noBackup = true;
        // Cuts the word off, or the record would take it for a folder and get the view
        // "nobackup\".
        dataSet.resize(4);
      } else {
        // With a folder in the data-set field, the old file is also known by its full name:
        // "abcd\Data" and "x.txt" give "Data/x.txt". ReadRevertList matches against this name.
        alternate = ToSlashPath(field.rest + "\\" + first);
      }
    }
    table.emplace(ToSlashPath(name),
                  PatchFileRecord(dataName, ToSlashPath(first), alternate, {}, false, false, size,
                                  settings, archive, noBackup, dataSet));
  }
  return status;
}

// Drops records that belong to expansions above the installed level: at level 1 with four lists,
// lists 2 and 3 are applied. Each list is optional.
void ReadExpansionLists(PatcherSpecific& patcher, int32_t level, PatchFileTable& table,
                        uint64_t archive) {
  for (int32_t i = level + 1; i < patcher.ExpansionListCount(); ++i) {
    const char* name = patcher.ExpansionListName(i);
    if (name == nullptr || name[0] == '\0') continue;
    std::vector<std::string> lines;
    if (ReadListLines(name, archive, &lines).IsFailure()) continue;
    // Erases by name alone, so the records of every code under that name go, including those from
    // archives read before.
    for (const std::string& line : lines) table.erase(ToSlashPath(line));
  }
}

InstallerStatus ReadRevertList(PatchFileTable& table, uint64_t archive) {
  std::vector<std::string> lines;
  const InstallerStatus status = ReadListLines("revert.lst", archive, &lines);
  if (status.IsFailure()) return status;
  for (const std::string& line : lines) {
    const DataSetField field(Field(line, 1));
    const std::string path = Field(line, 0);
    const std::string full = ToSlashPath(field.rest.empty() ? path : field.rest + "\\" + path);
    // A full scan, because the table is sorted by the new name while this list gives the old one.
    // The code is compared ignoring case, the path with case.
    for (auto& [name, record] : table) {
      if (record.alternateOldName == full && EqualNoCase(record.code, field.code)) {
        record.revert = true;
      }
    }
  }
  return status;
}

// Notes each listed file as a base file and marks the matching patch record as lying on the disk,
// which keeps LocateOldFiles from searching the archives for it.
InstallerStatus ReadHardDiskList(PatchFileTable& table, BaseFileTable& baseFiles,
                                 NameSet& uninstallerNames, uint64_t archive) {
  std::vector<std::string> lines;
  const InstallerStatus status = ReadListLines("hdfiles.lst", archive, &lines);
  if (status.IsFailure()) return status;
  for (const std::string& line : lines) {
    const std::string path = ToSlashPath(Field(line, 0));
    const std::string code = Field(line, 1);
    // Added even when the patch has no record for the file.
    baseFiles.emplace(path, BaseFileRecord{false, code.substr(0, 4), 0});
    auto [first, last] = table.equal_range(path);
    for (auto it = first; it != last; ++it) {
      if (it->second.code == code) {
        it->second.hardDisk = true;
        break;
      }
    }
  }
  // Runs after the marks above, since a record becomes an uninstaller file only if it is already
  // marked as on the disk. Inserting into a set makes repeating this for each archive harmless.
  for (const char* name : kUninstallerNames) uninstallerNames.insert(name);
  for (const std::string& name : uninstallerNames) {
    auto [first, last] = table.equal_range(name);
    for (auto it = first; it != last; ++it) {
      if (it->second.hardDisk) it->second.uninstaller = true;
    }
  }
  return status;
}

// Numbered lines of an optional list: a number already present keeps its entry.
template <class Entry, class Make>
void ReadNumberedList(const char* name, uint64_t archive, std::map<int32_t, Entry>& list,
                      Make make) {
  std::vector<std::string> lines;
  if (ReadListLines(name, archive, &lines).IsFailure()) return;
  int32_t number = 0;
  // Counting starts at 1 for each archive and emplace does not overwrite. If one archive lists two
  // entries and the next lists three, only the third of the latter is added, as number 3.
  for (const std::string& line : lines) list.emplace(++number, make(line));
}

}  // namespace

bool EqualNoCase(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Records with the same extension stand together: "b.app" comes before "a.txt". Two names are
// equal keys exactly when they match ignoring case, so equal_range finds all spellings of a name.
bool PatchNameLess::operator()(const std::string& a, const std::string& b) const {
  const int extensions = strcasecmp(Quillmar::File::GetExtensionPart(a.c_str()),
                                    Quillmar::File::GetExtensionPart(b.c_str()));
  if (extensions != 0) return extensions < 0;
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

PatchFileRecord::PatchFileRecord(std::string dataName, std::string oldName,
                                 std::string alternateOldName, std::string sourceArchive,
                                 bool installedArchive, bool deleted, uint32_t size,
                                 bool settingsFile, uint64_t patchArchive, bool noBackup,
                                 const std::string& dataSetField)
    : dataName(std::move(dataName)),
      sourceArchive(std::move(sourceArchive)),
      code(dataSetField.substr(0, 4)),
      oldName(std::move(oldName)),
      alternateOldName(std::move(alternateOldName)),
      resolved(installedArchive || deleted),
      installedArchive(installedArchive),
      deleted(deleted),
      noBackup(noBackup),
      settingsFile(settingsFile),
      size(size),
      patchArchive(patchArchive) {
  // The length test protects the index that follows. "abcd\Data" gives the view "Data\"; with
  // another fifth character the view stays empty.
  if (dataSetField.size() >= 5 && (dataSetField[4] == '\\' || dataSetField[4] == '/')) {
    view = dataSetField.substr(5) + "\\";
  }
}

// The patch, revert and hard disk lists are required and a failure of one ends the reading. The
// expansion, reuse and migration lists may be missing.
InstallerStatus ReadPatchLists(PatcherSpecific& patcher, int32_t expansionLevel,
                               PatchFileTable& table, BaseFileTable& baseFiles,
                               NameSet& uninstallerNames, uint64_t archive) {
  InstallerStatus result;
  result.Merge(ReadPatchList(table, archive));
  if (result.IsFailure()) return result;
  // Comes before the two marking steps, so they no longer meet the removed records.
  ReadExpansionLists(patcher, expansionLevel, table, archive);
  result.Merge(ReadRevertList(table, archive));
  if (result.IsFailure()) return result;
  result.Merge(ReadHardDiskList(table, baseFiles, uninstallerNames, archive));
  if (result.IsFailure()) return result;
  PatcherSettings& settings = patcher.Settings();
  ReadNumberedList("reuse.lst", archive, settings.reuse, [](const std::string& line) {
    return ReuseEntry{Field(line, 0), Field(line, 1)};
  });
  // Fields in order: path, code, size, the word "kvxcopy" or something else, expansion level. A
  // missing number reads as 0.
  ReadNumberedList("migrate.lst", archive, settings.migrations, [](const std::string& line) {
    return MigrationEntry{ToSlashPath(Field(line, 0)), Field(line, 1), Number64(Field(line, 2)),
                          EqualNoCase(Field(line, 3), "kvxcopy"),
                          static_cast<int32_t>(Number64(Field(line, 4)))};
  });
  return result;
}

InstallerStatus ReadDeleteList(std::set<std::string>& list) {
  std::vector<std::string> lines;
  const InstallerStatus status = ReadListLines("delete.lst", 0, &lines);
  if (status.IsFailure()) return status;
  // The set drops repeated lines and hands the entries out in sorted order.
  list.insert(lines.begin(), lines.end());
  return status;
}

// Keeps the entries whose code the run has selected. Fields in order: path, code, size, number of
// files; a line starting with "#" is a comment.
InstallerStatus ReadPreallocateList(std::vector<PreallocateEntry>& list,
                                    const std::string& /*patchVersion*/,
                                    const DataSetCodeList& codes) {
  std::vector<std::string> lines;
  const InstallerStatus status = ReadListLines("preallocate.lst", 0, &lines);
  if (status.IsFailure()) return status;
  for (const std::string& line : lines) {
    if (line[0] == '#') continue;
    const std::string code = Field(line, 1);
    bool taken = false;
    for (const DataSetCode& entry : codes) {
      if (entry[0] == '\0') break;
      if (EqualNoCase(CodeText(entry), code)) taken = true;
    }
    if (!taken) continue;
    list.push_back({Field(line, 0), Number64(Field(line, 2)),
                    static_cast<int32_t>(strtol(Field(line, 3).c_str(), nullptr, 10))});
  }
  return status;
}

namespace {

// An archive name as the patch script names it: relative to the install folder. An absolute
// name inside it loses the folder; one outside it (which no element of the script may name)
// gives "".
std::string InstallFolderName(const std::string& name, const std::string& installPath) {
  const std::string path = ToBackslashPath(name);
  // After the conversion a leading backslash marks an absolute path; an empty or relative name is
  // returned as it is.
  if (path.empty() || path[0] != '\\') return path;
  const std::string folder = ToBackslashPath(installPath);
  if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) {
    return path.substr(folder.size());
  }
  return {};
}

}  // namespace

// One search pass. A true pass handles the records without the revert mark, a false pass those
// with it. An empty code takes records of every code. A file that is not found stays unresolved
// and is no error.
InstallerStatus LocateOldFiles(const std::string& code, const std::string& installPath,
                               PatchFileTable& table, bool pass) {
  for (auto& [name, record] : table) {
    if (record.resolved || record.hardDisk || record.revert == pass) continue;
    // Five characters take in the terminator of a four-character code, so the codes must agree in
    // full and not just at the start.
    if (!code.empty() && strncmp(record.code.c_str(), code.c_str(), 5) != 0) continue;
    KFileHandle file = nullptr;
    // Without a view the old name is searched in the open archives. With one, the full name is
    // tried there first, and then the view itself is opened as an archive below the install
    // folder.
    if (record.view.empty()) {
      KFileOpenFile(0, record.oldName.c_str(), 0, &file);
    } else if (KFileOpenFile(0, ToBackslashPath(record.alternateOldName).c_str(), 0, &file)) {
      record.alternateName = true;
    } else {
      std::string view = ToBackslashPath(record.view);
      StripTrailingSlashes(view);
      uint64_t archive = 0;
      if (KFileOpenArchive(ToSlashPath(installPath + view).c_str(), 0, 0, &archive)) {
        // Named as the script's archive elements of the target folder name it.
        SetArchiveName(archive, view);
        KFileOpenFile(archive, record.oldName.c_str(), 0, &file);
        KFileCloseArchive(archive);
      }
    }
    if (file == nullptr) continue;
    const std::string holder = InstallFolderName(GetArchiveName(KFileGetOwnerArchive(file)),
                                                 installPath);
    const uint32_t size = static_cast<uint32_t>(KFileGetFileSize(file));
    KFileCloseFile(file);
    // A file whose holder cannot be named relative to the install folder counts as not found.
    if (holder.empty()) continue;
    record.sourceArchive = holder;
    // Keeps the larger of the patch data's size and the old file's size: 100 and 250 give 250.
    record.size = std::max(record.size, size);
    record.resolved = true;
  }
  return {};
}

PatchFileTable::iterator FindPatchRecord(PatchFileTable& table, const std::string& name,
                                         const std::string& code) {
  // The table's keys are in slash form, so the name is converted before the lookup; case does not
  // matter.
  auto [first, last] = table.equal_range(ToSlashPath(name));
  for (auto it = first; it != last; ++it) {
    if (EqualNoCase(it->second.code, code.substr(0, 4))) return it;
  }
  return table.end();
}

bool IsTemporaryOrTrash(const std::string& path) {
  const char* slash = strrchr(path.c_str(), '/');
  const char* back = strrchr(path.c_str(), '\\');
  const char* last = std::max(slash, back);
  // Looks at the last path component alone, so a dot in a folder name does not count: "a.Trash/b"
  // is no match, "a/b.trash" is.
  const char* component = last != nullptr ? last + 1 : path.c_str();
  const char* dot = strrchr(component, '.');
  if (dot == nullptr) return false;
  return strcasecmp(dot + 1, "Temporary") == 0 || strcasecmp(dot + 1, "Trash") == 0;
}

bool LanguageListContains(const DataSetCodeList& codes, const std::string& code) {
  for (const DataSetCode& entry : codes) {
    if (entry[0] == '\0') return false;
    if (strncmp(entry.data(), code.c_str(), 4) == 0) return true;
  }
  return false;
}

// Files on the disk do not count, so a code whose records are all marked hardDisk answers false.
bool HasArchiveFileForCode(const PatchFileTable& table, const std::string& code) {
  for (const auto& [name, record] : table) {
    if (strncmp(record.code.c_str(), code.c_str(), 4) == 0 && !record.hardDisk) return true;
  }
  return false;
}

InstallerStatus OpenPatchArchives(PatcherSpecific& patcher, const std::string& code,
                                  const std::string& installPath, PatchFileTable& table,
                                  const PatchCmdRecord& info) {
  InstallerStatus result;
  // The installed archives the product would open; no product of this system names one.
  patcher.BaseArchiveList(installPath, atoi(info.sourceBaseBuild.c_str()), info.patchType);
  result.Merge(LocateOldFiles(code, installPath, table, false));
  // The pass above handled the records with the revert mark; a universal patch stops there and
  // leaves the others unresolved.
  if (result.IsFailure() || info.universal) return result;
  patcher.ExpansionArchiveList(info.patchType);
  result.Merge(LocateOldFiles(code, installPath, table, true));
  return result;
}

InstallerStatus OpenPatchArchivesStatus(PatcherSpecific& patcher, const std::string& installPath,
                                        PatchFileTable& table, const PatchCmdRecord& info) {
  InstallerStatus result;
  DataSetCodeList codes{};
  // Selects the codes into a list of its own, so the caller's list is not touched.
  result.Merge(patcher.SelectArchiveCodes(codes, installPath, table));
  if (result.IsFailure()) return result;
  for (const DataSetCode& entry : codes) {
    if (entry[0] == '\0') break;
    result.Merge(OpenPatchArchives(patcher, CodeText(entry), installPath, table, info));
    if (result.IsFailure()) return result;
  }
  return result;
}

}  // namespace Installer
