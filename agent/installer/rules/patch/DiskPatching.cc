// The section that patches the installed product's loose files on the disk, and sets aside the
// lines with which the backup archive rebuild keeps each code's backup archive in step.
//
// The section stands in a target of location "root", the install folder: the files it writes are
// named relative to it. An uninstaller file goes to the uninstall folder, which is written as a
// path inside the install folder; an uninstaller file whose uninstall folder is not inside it
// gets no line, so that no line of the script writes outside the product's folder.
#include <algorithm>
#include <optional>

#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/PatchTables.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"

namespace Installer {
namespace {

constexpr int32_t kDetailFileMissing = 108;

std::string Esc(std::string text) {
  return XmlEscape(text);
}

// The record belongs to the code: its code is "base" or the code.
bool Matches(const PatchFileRecord& record, const std::string& code) {
  return record.code == "base" || record.code == code;
}

const char* UninstallAttribute(const PatchFileRecord& record) {
  return record.settingsFile ? " uninstall=\"skip\"" : "";
}

// Past the last slot counts as the end too, so callers can ask about slot + 1 to learn whether a
// code is the last one.
bool EndsList(const DataSetCodeList& codes, size_t slot) {
  return slot >= codes.size() || codes[slot][0] == '\0';
}

std::string KvxCopyLine(const std::string& name, uint32_t size) {
  return FormatString("      <repack type=\"kvxcopy\" input0=\"%s\" size=\"%u\" />", Esc(name),
                      size);
}

std::string PatchLine(const char* indent, const std::string& input, const std::string& data,
                      const std::string& to, uint32_t size) {
  return FormatString(
      "%s%s<repack type=\"patch\" input0=\"%s\" input1=\"%s\" to=\"%s\" size=\"%u?\" />%s", indent,
      "", Esc(input), Esc(data), Esc(to), size, "");
}

// Gives the file a repack_into element of its own. Of the record only settingsFile and dataName
// are read; input, target and size come from the caller, as they differ between the passes.
std::string FilePatchLine(const char* indent, const PatchFileRecord& record,
                          const std::string& input, const std::string& target, uint32_t size) {
  return FormatString(
      "%s%s<repack_into type=\"file\" conflict=\"replace\"%s><repack type=\"patch\" input0=\"%s\" "
      "input1=\"%s\" to=\"%s\" size=\"%u?\" /></repack_into>%s",
      indent, "", UninstallAttribute(record), Esc(input), Esc(record.dataName), Esc(target), size,
      "");
}

// "Versions\Base<anything>\" becomes "Versions\Base<source base build>\".
std::string WithSourceBase(const std::string& name, const std::string& build) {
  // With build "90", "Versions\Base100\Game.exe" becomes "Versions\Base90\Game.exe". A name
  // without the marker, or without a backslash after it, comes back unchanged.
  const std::string marker = "Versions\\Base";
  const size_t at = name.find(marker);
  if (at == std::string::npos) return name;
  const size_t slash = name.find('\\', at + marker.size());
  if (slash == std::string::npos) return name;
  return name.substr(0, at) + marker + build + name.substr(slash);
}

// Four passes share the run's table, and each erases records it is done with, so a later pass sees
// what the earlier ones left. Their order is therefore the order of preference for a file's old
// data. Beside its disk line a record can leave a line in one of the run's queues and take its
// plain copy out of the deferred sets, both for the backup rebuild.
class DiskPatchWriter {
 public:
  explicit DiskPatchWriter(PatchRun& run)
      : m_run(run),
        m_settings(run.patcher.Settings()),
        m_uninstall(run.patcher.UninstallFolder()) {}

  InstallerStatus Write() {
    for (const char* line : {"", kRuleLine3, "   <!-- Patching to files on disk -->", kRuleLine3,
                             "   <target location=\"root\">"}) {
      Line(line);
    }
    FromBackupArchives();
    if (m_result.IsFailure()) return m_result;
    FromTheDisk();
    if (m_result.IsFailure()) return m_result;
    CopyPatches();
    // On false the target element stays open and m_result carries the error.
    if (!FromThePlatformArchive()) return m_result;
    Line("   </target>");
    return m_result;
  }

 private:
  void Line(const std::string& text) { m_result.Merge(m_run.writer.WriteLine(text)); }

  // The folder an old file is read from, in full; TargetOf gives the relative name it is written
  // to.
  std::string DiskRoot(const PatchFileRecord& record) const {
    return record.uninstaller ? m_uninstall : m_run.installPath;
  }
  // Where the file `name` of the record is written, relative to the install folder; none for an
  // uninstaller file without an uninstall folder inside the install folder.
  std::optional<std::string> TargetOf(const PatchFileRecord& record,
                                      const std::string& name) const {
    if (!record.uninstaller) return name;
    // With a recorded path "C:\Game\" and an uninstall folder "C:\Game\Uninstall\", the name
    // "a.dat" becomes "Uninstall\a.dat". The prefix must match exactly, including case, and is
    // taken from recordedInstallPath, not from the installPath used for reading.
    const std::string& install = m_run.recordedInstallPath;
    if (m_uninstall.empty() || m_uninstall.compare(0, install.size(), install) != 0) {
      return std::nullopt;
    }
    return m_uninstall.substr(install.size()) + name;
  }
  bool Unwritable(const PatchFileRecord& record) const {
    // Whether a target exists depends on the folders alone, so an empty name is enough to ask.
    return !TargetOf(record, std::string()).has_value();
  }
  bool AnyLeft(bool revert) const {
    return std::any_of(m_run.table.begin(), m_run.table.end(), [revert](const auto& entry) {
      return entry.second.hardDisk && entry.second.revert == revert;
    });
  }

  // Files on disk patched from their copy in the code's old backup archive.
  void FromBackupArchives() {
    if (m_settings.ignoreBackupKvx) return;
    bool reached = false;
    // The slot also indexes backupFlags and deferredSets, so skipped codes still have to advance
    // it.
    for (size_t slot = 0; !EndsList(m_run.codes, slot); ++slot) {
      const std::string code = CodeText(m_run.codes[slot]);
      if (!m_run.patcher.HasBackupArchive(code)) continue;
      const bool last = EndsList(m_run.codes, slot + 1);
      const std::string relative =
          m_run.patcher.BackupArchivePath(code, m_run.info.sourceBaseBuild, m_run.info.patchType);
      if (relative.empty() || !m_run.backupFlags[slot]) continue;
      DeferredSet& set = m_run.deferredSets[slot];
      const auto listed = m_settings.backupFiles.find(code);
      for (const auto& [name, base] : m_run.baseFiles) {
        if ((base.code == "base" || base.code == code) && base.inBackup &&
            listed != m_settings.backupFiles.end() && listed->second.count(name) != 0) {
          // A listed file starts out as a plain copy into the rebuilt archive. This pass and later
          // ones take the entry out again when they queue a patched version.
          set.emplace(name, DeferredElement{code, "", KvxCopyLine(name, base.size)});
        }
      }
      for (auto it = m_run.table.begin(); it != m_run.table.end();) {
        const PatchFileRecord& record = it->second;
        if (!Matches(record, code) || !record.hardDisk || record.revert || Unwritable(record)) {
          ++it;
          continue;
        }
        const auto base = FindDataSetEntry(m_run.baseFiles, it->first, code);
        if (base == m_run.baseFiles.end() || !base->second.inBackup) {
          ++it;
          continue;
        }
        // The larger of the two sizes is announced: 500 in the record and 800 in the base entry
        // give 800.
        const uint32_t size = std::max(record.size, base->second.size);
        // A base record can stay in the table for several codes. Once a code has been through this
        // loop, later codes add no second disk line for it, but still queue a line for their own
        // archive.
        if (!(record.code == "base" && reached)) {
          m_run.pending.push_back({record.alternateOldName, record.dataName,
                                   *TargetOf(record, it->first), size, false,
                                   record.settingsFile});
        }
        // Inside the archive the file goes by its table name, without the uninstall folder its
        // disk target may carry.
        m_run.firstQueue.push_back(
            {code, Esc(record.dataName),
             PatchLine("      ", record.alternateOldName, record.dataName, it->first, size)});
        // A file patched under its own name must not also be copied in its old state.
        if (it->first == record.alternateOldName) set.erase(it->first);
        // While IncludesDataSetFiles answers false, the record stays for the next code's pass.
        it = m_run.patcher.IncludesDataSetFiles(last, record.code) ? m_run.table.erase(it)
                                                                   : std::next(it);
      }
      reached = true;
      if (m_run.pending.empty()) continue;
      Line(FormatString("    <!-- patching HD files with backup-%s.KVX -->", code));
      Line(EscapedLine("    <archive origin=\"root\" channel=\"0\" path=\"%s\">",
                       m_run.installPath + relative));
      // FilePatchLine takes a record, so `shown` is filled with just the two fields it reads.
      for (const PendingRepack& entry : m_run.pending) {
        PatchFileRecord shown;
        shown.settingsFile = entry.uninstallSkip;
        shown.dataName = entry.secondInput;
        Line(FilePatchLine("     ", shown, entry.input, entry.target, entry.size));
      }
      Line("    </archive>");
      // The list lives in the run, not in this method. Left filled, it would be written again
      // under the next code's archive.
      m_run.pending.clear();
    }
  }

  // Files on disk patched from themselves.
  void FromTheDisk() {
    // In a universal run no file is patched from its own disk copy; records without a source
    // archive go on to CopyPatches as whole files.
    if (m_run.info.universal) return;
    for (size_t slot = 0; !EndsList(m_run.codes, slot); ++slot) {
      const std::string code = CodeText(m_run.codes[slot]);
      Line(FormatString("    <!-- patching HD files for %s from the hard drive -->", code));
      for (auto it = m_run.table.begin(); it != m_run.table.end();) {
        const PatchFileRecord& record = it->second;
        // A base record matches any code, so the first code's turn takes all of them.
        if (!Matches(record, code) || !record.hardDisk || record.revert) {
          ++it;
          continue;
        }
        if (!Unwritable(record)) {
          const std::string input = DiskRoot(record) + record.alternateOldName;
          Line(FilePatchLine("    ", record, input, *TargetOf(record, it->first), record.size));
          if (!m_settings.ignoreBackupKvx && !record.noBackup) {
            // The input keeps its disk folder, because the rebuild writes this queue outside any
            // archive element.
            m_run.thirdQueue.push_back(
                {code, Esc(record.dataName),
                 PatchLine("     ", input, record.dataName, it->first, record.size)});
            // The queued patch replaces the plain copy. When this code has no backup archive of
            // its own, the file is dropped from the sets of all codes.
            if (m_run.patcher.HasBackupArchive(code)) {
              m_run.deferredSets[slot].erase(it->first);
            } else {
              for (DeferredSet& set : m_run.deferredSets) set.erase(it->first);
            }
          }
        }
        // Erased even when it has no target and got no line, so later passes do not meet it again.
        it = m_run.table.erase(it);
      }
    }
  }

  // Whole new files from the patch data.
  void CopyPatches() {
    // Without this test an empty repack_into element would be written.
    if (!AnyLeft(false)) return;
    Line("    <!-- copy patching HD files -->");
    Line("\t  <repack_into type=\"file\" conflict=\"replace\">");
    for (auto it = m_run.table.begin(); it != m_run.table.end();) {
      const PatchFileRecord& record = it->second;
      // A record with a source archive needs old data to patch, so it cannot be written as a whole
      // file and stays in the table.
      if (!LanguageListContains(m_run.codes, record.code) || !record.hardDisk || record.revert ||
          !record.sourceArchive.empty()) {
        ++it;
        continue;
      }
      const std::optional<std::string> target = TargetOf(record, it->first);
      if (!target) {
        it = m_run.table.erase(it);
        continue;
      }
      Line(FormatString(
          "\t\t\t<repack type=\"copypatch\" input0_channel1=\"%s\" to=\"%s\" size=\"%u?\" />",
          Esc(record.dataName), Esc(*target), record.size));
      // The queued element keeps the code "base", which lets it into the backup archive of each
      // code rebuilt.
      if (!m_settings.ignoreBackupKvx && !record.noBackup && record.code == "base") {
        m_run.thirdQueue.push_back({record.code, Esc(record.dataName),
                                    PatchLine("     ", DiskRoot(record) + it->first,
                                              record.dataName, it->first, record.size)});
      }
      it = m_run.table.erase(it);
    }
    Line("\t  </repack_into>");
  }

  // Revert files rebuilt from the platform base archive; false after a missing base archive.
  bool FromThePlatformArchive() {
    if (!AnyLeft(true)) return true;
    const bool flag = m_settings.tools ? true : m_settings.standalone;
    bool finished = false;
    for (size_t slot = 0; !EndsList(m_run.codes, slot); ++slot) {
      const std::string code = CodeText(m_run.codes[slot]);
      if (!m_run.patcher.HasDataSet(m_run.installPath, code)) continue;
      const bool another = !EndsList(m_run.codes, slot + 1);
      const std::string relative = m_run.patcher.PlatformBaseArchive(code);
      const std::string basePath = m_run.installPath + relative;
      // Decides both the opening and the closing archive line, so the two stay paired.
      const bool loose = m_run.patcher.PatchesLooseFiles(code, flag);
      // With installer streaming, a base archive absent from the disk stops the section here,
      // before any of this code's lines are written.
      if (m_run.patcher.UsesInstallerStreaming() && loose && !relative.empty() &&
          !Quillmar::File::IsFile(ToSlashPath(basePath).c_str())) {
        m_result.Merge(InstallerStatus::ErrorWithDetail(
            LocalizeFormat("{File%sNotFound} {ContactTechSupport}", relative),
            {kDetailFileMissing, {}}));
        return false;
      }
      Line("    <!-- patching HD files from base.KVX -->");
      if (loose) {
        Line(EscapedLine("    <archive origin=\"root\" channel=\"0\" path=\"%s\">", basePath));
      }
      for (auto it = m_run.table.begin(); it != m_run.table.end();) {
        const PatchFileRecord& record = it->second;
        // `revert` is not tested: revert records start this pass, but it takes any matching disk
        // record still in the table.
        if (!Matches(record, code) || !record.hardDisk) {
          ++it;
          continue;
        }
        if (!Unwritable(record)) {
          // With codes A and B a base file gets one disk line, under A, but a secondQueue line for
          // both.
          if (!(record.code == "base" && finished)) {
            // The old name is pointed at the folder of the source build, since that is the state
            // being patched from.
            Line(FilePatchLine("     ", record,
                               WithSourceBase(record.alternateOldName, m_run.info.sourceBaseBuild),
                               *TargetOf(record, it->first), record.size));
          }
          if (!m_settings.ignoreBackupKvx && !record.noBackup) {
            m_run.secondQueue.push_back({code, Esc(record.dataName),
                                         PatchLine("     ", record.alternateOldName,
                                                   record.dataName, it->first, record.size)});
            m_run.deferredSets[slot].erase(it->first);
          }
        }
        // Base records wait while another code follows, because that code queues its own line for
        // them; other records are finished here.
        it = record.code == "base" && another ? std::next(it) : m_run.table.erase(it);
      }
      if (loose) Line("    </archive>");
      finished = true;
    }
    return true;
  }

  PatchRun& m_run;
  PatcherSettings& m_settings;
  const std::string m_uninstall;
  InstallerStatus m_result;
};

}  // namespace

// Appends to the run's queues and erases the disk records it handles, so it is meant to run once
// for a run, ahead of the backup rebuild.
InstallerStatus WriteDiskPatching(PatchRun& run) {
  return DiskPatchWriter(run).Write();
}

}  // namespace Installer
