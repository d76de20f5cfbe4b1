// The delete, preallocation, migration, patch archive and patch notes sections of the patch
// install script, the delete markers of a patch archive update, and the listing of a code's
// backup archive.
#include <strings.h>

#include <set>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/PatchTables.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"

namespace Installer {
namespace {

constexpr uint32_t kBackupArchivePriority = 10000;
constexpr uint32_t kEnumerateFiles = 3;

std::string Esc(std::string text) {
  return XmlEscape(text);
}

// Chains script lines with the shift operator and merges the status of each. A failed line does
// not stop the chain; the failure shows in Result(). It borrows the run, which must outlive it.
class Lines {
 public:
  explicit Lines(PatchRun& run) : m_run(run) {}
  Lines& operator<<(const std::string& line) {
    m_result.Merge(m_run.writer.WriteLine(line));
    return *this;
  }
  InstallerStatus& Result() { return m_result; }

 private:
  PatchRun& m_run;
  InstallerStatus m_result;
};

// The size of the named file in the open archives; false when it cannot be opened or sized.
bool OpenArchiveFileSize(const std::string& name, uint32_t* size) {
  // The size is asked for only when the open succeeded. A warning from either call still counts as
  // success.
  KVXFile file;
  return file.Open(name, uint64_t{0}).Code() < kStatusError &&
         file.GetSize(size).Code() < kStatusError;
}

std::set<std::string> RunCodes(const DataSetCodeList& codes) {
  std::set<std::string> set;
  for (const DataSetCode& code : codes) {
    // Codes fill the list from the front, so the first slot that starts with a zero character ends
    // it.
    if (code[0] == '\0') break;
    set.insert(CodeText(code));
  }
  return set;
}

}  // namespace

// Turns each delete list entry into an element that fits what is on the disk now: a file, a folder
// or a folder with its content. An entry that is neither file nor folder there gets no line.
InstallerStatus WriteDeleteSection(PatchRun& run) {
  Lines out(run);
  out << "" << kRuleLine << "  <!-- Remove hard disk files -->" << kRuleLine;
  std::set<std::string> list;
  const InstallerStatus read = ReadDeleteList(list);
  // Returns before the target is opened, so a failed read leaves no unclosed element behind.
  if (read.IsFailure()) {
    out.Result().Merge(read);
    return out.Result();
  }
  out << "  <!-- handle delete list -->"
      << "  <target location=\"user\">";
  for (std::string entry : list) {
    bool forced = false;
    // The mark "F:" asks for a recursive delete if the entry is a folder. It is cut off before the
    // path is built, so "F:Old" is looked up and written as "Old".
    if (entry.compare(0, 2, "F:") == 0) {
      entry.erase(0, 2);
      forced = true;
    }
    const std::string path = ToSlashPath(run.recordedInstallPath + entry);
    const uint32_t kind = Quillmar::File::GetFileType(path.c_str());
    if (kind == Quillmar::File::kKindFile) {
      out << EscapedLine("   <delete type=\"file\" path=\"%s\" optional=\"1\" />", entry);
    } else if (kind == Quillmar::File::kKindFolder) {
      // A folder with the extension "app", in any case, is removed with its content even without
      // the mark: "Game.app" is recursive, "Logs" is not.
      const bool bundle = strcasecmp(Quillmar::File::GetExtensionPart(path.c_str()), "app") == 0;
      out << EscapedLine(forced || bundle
                             ? "   <delete type=\"recursive_folder\" path=\"%s\" optional=\"1\" />"
                             : "   <delete type=\"folder\" path=\"%s\" optional=\"1\" />",
                         entry);
    }
  }
  out << "  </target>";
  return out.Result();
}

InstallerStatus WritePreallocateSection(PatchRun& run) {
  std::vector<PreallocateEntry> list;
  // The list is optional: if it cannot be read, the section is left out and the answer is still a
  // success.
  if (ReadPreallocateList(list, run.info.patchVersion, run.codes).IsFailure()) return {};
  Lines out(run);
  out << "" << kRuleLine << "  <!-- Preallocated files -->" << kRuleLine
      << "  <target location=\"user\">";
  for (const PreallocateEntry& entry : list) {
    // The size is cast because the format reads a long long, whatever type the 64-bit field has on
    // the platform.
    out << FormatString("   <preallocate path=\"%s\" size=\"%lld\" numOfFiles=\"%d\"/>",
                        Esc(entry.path), static_cast<long long>(entry.size), entry.count);
  }
  out << "  </target>"
      << "";
  return out.Result();
}

// Writes nothing when no migrations are listed, not even the reuse archives, which serve the
// migration.
InstallerStatus WriteMigrationSection(PatchRun& run) {
  const PatcherSettings& settings = run.patcher.Settings();
  if (settings.migrations.empty()) return {};
  const std::set<std::string> codes = RunCodes(run.codes);
  Lines out(run);
  if (!settings.reuse.empty()) {
    out << "  <!-- Add in the reuse Archives for migration -->";
    for (const auto& [number, entry] : settings.reuse) {
      // An entry counts only if its code is among the run's codes; the comparison is exact,
      // including case.
      if (codes.count(entry.code)) {
        out << EscapedLine("  <reuse_archive path=\"%s\" />", entry.archivePath);
      }
    }
  }
  out << ""
      << "  <!-- Add in the streaming install tags for migration -->"
      << "  <target location=\"user\">";
  for (const auto& [number, entry] : settings.migrations) {
    // Entries for an expansion above the installed level are passed over: at level 1, an entry of
    // level 2 is left out and those of 0 and 1 are written.
    if (!codes.count(entry.code) || entry.expansionLevel > run.expansionLevel) continue;
    // The container is named inside the install folder (the target), so that the streamed
    // archive target may not leave it. Sizes of 4 GiB and more are written whole (the element
    // takes a 64-bit size).
    out << FormatString(
        "  <repack_into options=\"type_and_creator/W!pqQor!\" conflict=\"replace\" "
        "container=\"%s\" %stype=\"%s\" streamingoptional=\"1\" size=\"%llu?\" />",
        Esc(entry.path), entry.kvxCopy ? "kvxcopy=\"true\" " : "",
        settings.migration == 1 ? "migratekvx" : "streamkvx",
        static_cast<unsigned long long>(entry.size));
  }
  out << "  </target>";
  return out.Result();
}

// Opens the archive elements without closing them. Each line written adds one to run.openArchives,
// the count WriteScriptEndSection later uses to close them.
InstallerStatus WritePatchingSection(PatchRun& run) {
  Lines out(run);
  out << "" << kRuleLine << "  <!-- Patching -->" << kRuleLine << "  <!-- Open patch archives -->";
  const char* line =
      "  <archive origin=\"root\" channel=\"1\" path=\"%s\" signature=\"{PublicKey}\">";
  // The partial archives are looked for in the folder of the first patch archive, with two numbers
  // parsed from its file name. Without archives there is no name to start from.
  if (!run.archives.empty()) {
    const std::string first = ToBackslashPath(ArchiveDisplayName(run.archives.front()));
    const std::string folder = ParentFolderOf(first);
    const size_t separator = first.find_last_of("\\/");
    const std::string file = separator == std::string::npos ? first : first.substr(separator + 1);
    int32_t a = 0;
    int32_t b = 0;
    run.patcher.ParsePatchArchiveName(file, &a, &b);
    for (int32_t n = 1;; ++n) {
      const std::string path = folder + run.patcher.PartialArchiveNames(n, a, b);
      // Partial archives are numbered from 1 without gaps: if 1, 2 and 4 exist, the search ends at
      // 3 and two lines are written.
      if (!Quillmar::File::IsLocalFile(ToSlashPath(path).c_str())) break;
      ++run.openArchives;
      out << EscapedLine(line, path);
    }
  }
  for (uint64_t archive : run.archives) {
    ++run.openArchives;
    out << EscapedLine(line, ArchiveDisplayName(archive));
  }
  return out.Result();
}

// Uses run.pending as a work list: collects the notes that exist in the open archives, writes one
// repack line for each, then empties it.
InstallerStatus WritePatchNotes(PatchRun& run) {
  // The notes are written inside the install folder (the target), named relative to it.
  uint32_t size = 0;
  for (const char* name : {"Patch.html", "Patch.txt"}) {
    // A missing note is simply not listed. Those found are marked nonfatal, in keeping with the
    // element written around each line below.
    if (OpenArchiveFileSize(name, &size)) run.pending.push_back({name, "", name, size, true, false});
  }
  for (const DataSetCode& entry : run.codes) {
    if (entry[0] == '\0') break;
    const std::string code = CodeText(entry);
    // The code is part of the name: the code "abcd" looks for "patch-abcd.txt".
    const std::string name = FormatString("patch-%s.txt", code);
    const std::string target = run.patcher.PatchNotesPath(code);
    if (!target.empty() && OpenArchiveFileSize(name, &size)) {
      run.pending.push_back({name, "", target, size, true, false});
    }
  }
  Lines out(run);
  out << "    <!-- patch notes -->"
      << "    <target location=\"user\">"
      << "    <repack_into type=\"file\" conflict=\"replace\">";
  for (const PendingRepack& note : run.pending) {
    out << FormatString(
        "     <nonfatal><repack input0_channel1=\"%s\" to=\"%s\" size=\"%u\" /></nonfatal>",
        Esc(note.input), Esc(note.target), note.size);
  }
  out << "    </repack_into>"
      << "    </target>";
  // The same list later holds the files patched from a backup archive, so the notes must not stay
  // in it.
  run.pending.clear();
  return out.Result();
}

InstallerStatus WriteDeleteMarkers(PatchRun& run, const std::string& code) {
  Lines out(run);
  out << "     <!-- write delete markers -->";
  for (auto it = run.table.begin(); it != run.table.end();) {
    // Compares at most the first four characters of both codes, with case.
    if (it->second.deleted && it->second.code.compare(0, 4, code, 0, 4) == 0) {
      out << EscapedLine("     <repack type=\"deletemarker\" to=\"%s\" size=\"0\" />", it->first);
      // Erasing gives the next valid position; advancing the erased iterator instead would be
      // undefined. The record leaves the table so that no later section handles it again.
      it = run.table.erase(it);
    } else {
      ++it;
    }
  }
  return out.Result();
}

// Works in two steps: the archive's file names and sizes go into the patcher's list for the code,
// then that list is matched against the base files.
InstallerStatus CollectBaseFiles(PatchRun& run, const std::string& backupArchivePath, size_t slot) {
  const std::string code = CodeText(run.codes[slot]);
  auto& lists = run.patcher.Settings().backupFiles;
  {
    KVXArchive archive;
    KVXEnumerator enumerator;
    if (!archive.Open(ToSlashPath(backupArchivePath), kBackupArchivePriority, 0).IsFailure() &&
        !enumerator.Open(archive.GetHandle(), "", kEnumerateFiles).IsFailure()) {
      auto& list = lists[code];
      // Emptied only after both opens succeeded, so names from an earlier listing do not mix with
      // the new ones.
      list.clear();
      std::string name;
      // The listing ends at a failure or at an empty name. A file that cannot be opened or sized
      // is left out and the loop goes on.
      while (!enumerator.Enumerate(&name).IsFailure() && !name.empty()) {
        KVXFile file;
        uint32_t size = 0;
        if (file.Open(name, archive.GetHandle()).Code() < kStatusError &&
            file.GetSize(&size).Code() < kStatusError) {
          list[ToSlashPath(name)] = size;
        }
      }
    }
  }
  // Looked up with find, because indexing would create an empty list for a code that has none.
  const auto found = lists.find(code);
  if (found == lists.end()) return {};
  for (const auto& [name, size] : found->second) {
    // Set inside the loop, so an empty list leaves the flag as it was.
    run.backupFlags[slot] = true;
    auto record = FindDataSetEntry(run.baseFiles, name, code);
    if (record == run.baseFiles.end()) record = FindDataSetEntry(run.baseFiles, name, "base");
    if (record == run.baseFiles.end()) {
      // Added under the code itself with size 0; the lines below then fill in the backup mark and
      // the size, as for a record that was found.
      record = run.baseFiles.emplace(name, BaseFileRecord{false, code, 0});
    }
    record->second.inBackup = true;
    record->second.size = size;
  }
  return {};
}

}  // namespace Installer
