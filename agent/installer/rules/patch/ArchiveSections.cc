// The sections of the patch install script that write archives: the rebuild of the product's
// backup archives and the new patch archives of each data-set code, with the progress texts in
// front of their files.
#include <strings.h>

#include <atomic>
#include <set>

#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/PatchTables.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/Paths.h"

namespace Installer {
namespace {

constexpr const char* kRule72 =
    "    <!-- ======================================================================== -->";
constexpr const char* kRule38 = "    <!-- ====================================== -->";
// Start value for the previous extension. It differs from an empty extension, so a first file that
// has none still gets its progress line.
constexpr const char* kNoExtension = "<none>";

// Shared by the whole process and not reset between archives, codes or runs, so where a block of
// 100 begins depends on how many records were asked about before.
std::atomic<int32_t> g_splitting{0};

// Takes a copy, so a table key or record field passed in stays as it is, whatever XmlEscape does
// to its argument.
std::string Esc(std::string text) {
  return XmlEscape(text);
}

std::string Extension(const std::string& name) {
  return Quillmar::File::GetExtensionPart(name.c_str());
}

// Counts the record; true when splitting holds it back for a later patch archive.
bool HeldBack(bool splitting) {
  if (!splitting) return false;
  // Blocks of 100 calls alternate, held back first: counts 0 to 99 give true, 100 to 199 false,
  // 200 to 299 true. Of 250 files asked about once each from a counter of 0, 100 are written and
  // 150 wait.
  const int32_t count = g_splitting.fetch_add(1);
  return (count / 100) % 2 == 0;
}

// Line folds the status of a write into m_result and does not stop on an error, so a section goes
// on writing until it reaches one of its own checks or its end.
class Writer {
 public:
  explicit Writer(PatchRun& run) : m_run(run) {}
  void Line(const std::string& text) { m_result.Merge(m_run.writer.WriteLine(text)); }
  // `previous` carries the last extension shown from call to call and belongs to the caller, which
  // starts it afresh for a new group of files. The text comes back already escaped, so it is put
  // in as it stands.
  void Progress(const char* indent, bool migrating, const std::string& name, std::string& previous,
                const std::string& archive) {
    std::string text;
    if (ProgressTextForFile(migrating, Extension(name), previous, archive, &text)) {
      Line(FormatString("%s<progress message=\"%s\" />", indent, text));
    }
  }
  InstallerStatus& Result() { return m_result; }

 protected:
  PatchRun& m_run;
  InstallerStatus m_result;
};

// Uses up the table: a record is erased once its line is written, and what remains there or in
// WriteCode's `copies` is still owed to a later archive. The loops continue from the iterator
// erase returns; `record` and `it->first` are invalid after it.
class PatchArchiveWriter : public Writer {
 public:
  using Writer::Writer;

  InstallerStatus Write() {
    for (const char* line : {"", kRule72, "    <!-- Update patch.KVX archives -->", kRule72}) {
      Line(line);
    }
    for (size_t slot = 0; slot < m_run.codes.size(); ++slot) {
      // An empty code ends the list, so later slots are not looked at.
      if (m_run.table.empty() || m_run.codes[slot][0] == '\0') break;
      if (!WriteCode(CodeText(m_run.codes[slot]))) return m_result;
    }
    return m_result;
  }

 private:
  // Copy patches that were held back have already left the table, so both places must be asked.
  // Disk records do not count, because the patch steps pass over them and they could keep the loop
  // running.
  bool HasWork(const std::string& code, const PatchFileTable& copies) const {
    if (!copies.empty()) return true;
    for (const auto& [name, record] : m_run.table) {
      if (record.code == code && !record.hardDisk) return true;
    }
    return false;
  }

  // False when an error ends the section.
  bool WriteCode(const std::string& code) {
    const bool isBase = strcasecmp(code.c_str(), "base") == 0;
    // Starts again at patchIndex for each code and grows by one per archive: with patchIndex 3 the
    // first archive is named with 3, the second with 4.
    int32_t index = m_run.info.patchIndex;
    bool first = true;
    PatchFileTable copies;
    while (HasWork(code, copies)) {
      const char* named = m_run.patcher.PatchArchiveNames(
          isBase, index, code, m_run.info.destinationBaseBuild, m_run.info.patchType);
      // A missing name ends this code without an error; the next code still gets its turn.
      if (named == nullptr || named[0] == '\0') break;
      const std::string name = named;
      Line("");
      Line(kRule38);
      Line(EscapedLine("    <!-- Write patches to %s -->", name));
      Line(kRule38);
      Line(
          EscapedLine("    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" "
                      "conflict=\"replace\" container=\"%s\">",
                      name));
      m_result.Merge(WriteDeleteMarkers(m_run, code));
      // A return between here and the closing line leaves the repack_into element open, so a
      // failed status also means an unfinished script.
      if (m_result.IsFailure()) return false;
      // Just the first archive of a code holds files back. The second writes all that is left, so
      // a code needs at most two and the loop ends.
      const bool splitting = m_run.patcher.Settings().allowSplitting && first;
      MigrateFiles(code, name, splitting);
      if (m_result.IsFailure()) return false;
      Line("     <!-- ========== apply patches ========== -->");
      std::set<std::string> sources;
      for (auto it = m_run.table.begin(); it != m_run.table.end();) {
        const PatchFileRecord& record = it->second;
        // Installed-archive records still here were held back by MigrateFiles. They wait for the
        // next archive and must not turn into copy patches.
        if (record.code != code || record.hardDisk || record.installedArchive) {
          ++it;
        } else if (record.sourceArchive.empty()) {
          // With no source archive there is nothing to patch from, so the record becomes a copy
          // patch. `copies` outlives this pass, which is how a held-back one reaches the next
          // archive.
          copies.insert(*it);
          it = m_run.table.erase(it);
        } else {
          sources.insert(record.sourceArchive);
          ++it;
        }
      }
      CopyPatches(copies, code, name, splitting);
      if (m_result.IsFailure()) return false;
      ArchivePatches(sources, code, name, splitting);
      if (m_result.IsFailure()) return false;
      Line("    </repack_into>");
      ++index;
      first = false;
    }
    return true;
  }

  // Groups the files by the archive they come from. A turn of the outer loop opens the first
  // source not yet handled, collects that source's files from the rest of the table and closes it;
  // a turn that opens nothing ends the method.
  void MigrateFiles(const std::string& code, const std::string& archiveName, bool splitting) {
    Line("     <!-- migrate previous files -->");
    std::string previous = kNoExtension;
    std::set<std::string> handled;
    for (;;) {
      std::string current;
      bool opened = false;
      for (auto it = m_run.table.begin(); it != m_run.table.end();) {
        const PatchFileRecord& record = it->second;
        if (record.code != code || !record.installedArchive) {
          ++it;
          continue;
        }
        if (!opened) {
          if (handled.count(record.sourceArchive) != 0) {
            ++it;
            continue;
          }
          current = record.sourceArchive;
          // Remembered even if all its files are held back: those stay in the table, and without
          // this entry the outer loop would open the same source again without end.
          handled.insert(current);
          opened = true;
          Line(EscapedLine("     <archive origin=\"target\" channel=\"0\" path=\"%s\">", current));
        } else if (record.sourceArchive != current) {
          ++it;
          continue;
        }
        if (HeldBack(splitting)) {
          ++it;
          continue;
        }
        Progress("     ", true, it->first, previous, archiveName);
        Line(FormatString("      <repack type=\"kvxcopy\" input0=\"%s\" size=\"%u?\" />",
                          Esc(it->first), record.size));
        it = m_run.table.erase(it);
      }
      if (!opened) return;
      Line("     </archive>");
    }
  }

  void CopyPatches(PatchFileTable& copies, const std::string& code, const std::string& archiveName,
                   bool splitting) {
    Line("     <!-- apply copypatches -->");
    std::string previous = kNoExtension;
    for (auto it = copies.begin(); it != copies.end();) {
      const PatchFileRecord& record = it->second;
      // HeldBack stands last, so records passed over for another reason do not move the counter.
      if (record.code != code || record.hardDisk || HeldBack(splitting)) {
        ++it;
        continue;
      }
      Progress("     ", false, it->first, previous, archiveName);
      Line(FormatString(
          "     <repack type=\"copypatch\" input0_channel1=\"%s\" to=\"%s\" size=\"%u?\" />",
          Esc(record.dataName), Esc(it->first), record.size));
      it = copies.erase(it);
    }
  }

  void ArchivePatches(const std::set<std::string>& sources, const std::string& code,
                      const std::string& archiveName, bool splitting) {
    std::string previous = kNoExtension;
    bool written = false;
    for (const std::string& source : sources) {
      bool opened = false;
      std::vector<std::string> views;
      for (auto it = m_run.table.begin(); it != m_run.table.end();) {
        const PatchFileRecord& record = it->second;
        if (record.code != code || record.hardDisk || record.installedArchive) {
          ++it;
          continue;
        }
        // Asked before the source is compared, so with splitting on a record moves the counter in
        // each source's pass that meets it. Swapping the two tests would change which files land
        // in which archive.
        const bool held = HeldBack(splitting);
        if (record.sourceArchive != source || held) {
          ++it;
          continue;
        }
        if (!opened) {
          opened = true;
          // The first record written for a source decides the view for the whole element; views on
          // its later records are not read.
          const std::string view = !record.view.empty() && m_run.info.patchIndex > 0
                                       ? FormatString(" view=\"%s\"", Esc(record.view))
                                       : std::string();
          Line(EscapedLine("     <!-- apply patches to data from %s -->", source));
          Line(EscapedLine("     <archive origin=\"target\" channel=\"0\" path=\"%s\">", source));
          if (!view.empty()) views = ViewArchives(code, view);
        }
        Progress("      ", false, it->first, previous, archiveName);
        const std::string& input = record.alternateName ? record.alternateOldName : record.oldName;
        Line(FormatString(
            "      <repack type=\"patch\" input0=\"%s\" input1=\"%s\" to=\"%s\" size=\"%u?\" />",
            Esc(input), Esc(record.dataName), Esc(it->first), record.size));
        written = true;
        it = m_run.table.erase(it);
      }
      if (written && m_result.IsFailure()) return;
      if (!opened) continue;
      // With a view five elements are open here, the source's own and the four from ViewArchives.
      // Without one `views` is empty and this single close is enough.
      Line("     </archive>");
      for (size_t i = 0; i < views.size(); ++i) Line("     </archive>");
    }
  }

  // The optional patch archives of the installed base build a view also reads.
  std::vector<std::string> ViewArchives(const std::string& code, const std::string& view) {
    // Opens four elements inside the source's own, for Patch, Patch-2, Patch-3 and Patch-4, and
    // leaves them open. The caller uses just the length of the returned list, to close as many.
    std::vector<std::string> patterns = {"Versions\\Base$\\Patch.Kv2Archive"};
    for (int32_t n = 2; n <= 4; ++n) {
      patterns.push_back(FormatString("Versions\\Base$\\Patch-%d.Kv2Archive", n));
    }
    for (const std::string& pattern : patterns) {
      std::string path =
          m_run.patcher.ExpandArchivePattern(pattern, code, m_run.info.destinationBaseBuild);
      StripTrailingSlashes(path);
      Line(FormatString(
          "     <archive origin=\"target\" channel=\"0\" path=\"%s\"%s optional=\"1\">", Esc(path),
          view));
    }
    return patterns;
  }
};

// Reads what the disk section left in the run: three queues of patch lines and, for each code
// slot, a set of plain copy lines. Nothing is removed from them, because a "base" element is
// written again for each code rebuilt.
class BackupArchiveWriter : public Writer {
 public:
  using Writer::Writer;

  InstallerStatus Write() {
    for (const char* line :
         {"", kRule72, "    <!-- Update (rebuild) backup.KVX archives -->", kRule72}) {
      Line(line);
    }
    PatcherSpecific& patcher = m_run.patcher;
    const PatchCmdRecord& info = m_run.info;
    for (size_t slot = 0; slot < m_run.codes.size(); ++slot) {
      if (m_run.codes[slot][0] == '\0' || patcher.Settings().ignoreBackupKvx) break;
      const std::string code = CodeText(m_run.codes[slot]);
      if (!patcher.HasBackupArchive(code)) continue;
      const std::string container =
          patcher.RebuiltArchiveName(code, info.destinationBaseBuild, info.patchType);
      // An empty name ends the whole section, whereas a code without a backup archive is merely
      // skipped.
      if (container.empty()) break;
      const std::string backup =
          m_run.installPath + patcher.BackupArchivePath(code, info.sourceBaseBuild, info.patchType);
      const std::string platform = m_run.installPath + patcher.PlatformBaseArchive(code);
      // Plain copies alone are no reason to rebuild: with all three queues empty the code is
      // skipped, whatever its deferred set holds.
      if (m_run.firstQueue.empty() && m_run.secondQueue.empty() && m_run.thirdQueue.empty()) {
        continue;
      }
      Line("    <!-- updating backup.KVX -->");
      Line(
          EscapedLine("    <repack_into type=\"kvx\" options=\"type_and_creator/W!pqQor!\" "
                      "conflict=\"replace\" container=\"%s\">",
                      container));
      std::string previous = kNoExtension;
      auto belongs = [&code](const DeferredElement& e) {
        return e.code == "base" || e.code == code;
      };
      const DeferredSet& set = m_run.deferredSets[slot];
      const bool firstHasCode =
          std::any_of(m_run.firstQueue.begin(), m_run.firstQueue.end(), belongs);
      // These lines read from the old backup archive and so stand inside its element, plain copies
      // first and patches after them.
      if (m_run.backupFlags[slot] && (firstHasCode || !set.empty())) {
        Line(EscapedLine("     <archive origin=\"root\" channel=\"0\" path=\"%s\">", backup));
        for (const auto& [name, element] : set) {
          if (belongs(element)) Element(element, previous, container);
        }
        for (const DeferredElement& element : m_run.firstQueue) {
          if (belongs(element)) Element(element, previous, container);
        }
        Line("     </archive>");
      }
      if (!m_run.secondQueue.empty()) {
        Line(EscapedLine("     <archive origin=\"root\" channel=\"0\" path=\"%s\">", platform));
        for (const DeferredElement& element : m_run.secondQueue) {
          if (belongs(element)) Element(element, previous, container);
        }
        Line("     </archive>");
      }
      // These lines name their old file with its folder on the disk, so they stand outside any
      // archive element.
      for (const DeferredElement& element : m_run.thirdQueue) {
        if (belongs(element)) Element(element, previous, container);
      }
      Line("    </repack_into>");
    }
    return m_result;
  }

 private:
  void Element(const DeferredElement& element, std::string& previous,
               const std::string& container) {
    Progress("     ", true, element.fileName, previous, container);
    Line(element.line);
  }
};

}  // namespace

bool ProgressTextForFile(bool migrating, const std::string& extension, std::string& previous,
                         const std::string& archivePath, std::string* text) {
  // On false both `previous` and `*text` keep their values. Case is ignored, so "DDS" after "dds"
  // gives no new text.
  if (strcasecmp(extension.c_str(), previous.c_str()) == 0) return false;
  previous = extension;
  std::string upper = extension;
  // Extension "dds" looks up "MeaningOfExtensionDDS"; a table without that symbol gives the text
  // of "UnknownExtension".
  std::string key = "MeaningOfExtension" + ToUpper(upper);
  const InstallerLocalization& table = GetLocalizationTable();
  if (!table.HasSymbol(key)) key = "UnknownExtension";
  std::string meaning = table.Expand("{" + key + "}");
  if (meaning.size() > kFormatLimit) meaning.resize(kFormatLimit);
  // Only the last part of the path is shown: "Data\enUS\patch.KVX" becomes "patch.KVX".
  const size_t separator = archivePath.find_last_of("\\/");
  const std::string file =
      separator == std::string::npos ? archivePath : archivePath.substr(separator + 1);
  std::string progress =
      LocalizeFormat(migrating ? "{Migrating%sInto%s}" : "{Installing%sInto%s}", meaning, file);
  *text = XmlEscape(progress);
  return true;
}

InstallerStatus WritePatchArchiveUpdates(PatchRun& run) {
  return PatchArchiveWriter(run).Write();
}

// Must follow WriteDiskPatching on the same run, which fills the queues and sets read here; with
// empty queues nothing but the headings is written.
InstallerStatus WriteRepackIntoArchive(PatchRun& run) {
  return BackupArchiveWriter(run).Write();
}

// The counter outlives a run, so the output with splitting on is repeatable only from a known
// start.
void ResetPatchSplittingForTesting() {
  g_splitting = 0;
}

}  // namespace Installer
