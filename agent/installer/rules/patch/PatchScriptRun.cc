// The run of the patch script writer: the patch's lists read into the run's tables, the codes
// chosen, the installed files located, then every section written in the script's order.
#include "agent/installer/rules/patch/PatchRun.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/PatchTables.h"

namespace Installer {

// The tables are filled first and written afterwards. While they are filled, each failure returns
// at once, before the script file is created.
InstallerStatus GeneratePatchScript(PatcherSpecific& patcher, const PatchScriptRequest& request) {
  PatchRun run(patcher, request);
  PatcherSettings& settings = patcher.Settings();
  InstallerStatus result;
  for (uint64_t archive : run.archives) {
    result.Merge(ReadPatchLists(patcher, run.expansionLevel, run.table, run.baseFiles,
                                run.uninstallerNames, archive));
    if (result.IsFailure()) return result;
  }
  run.codes = {};
  // The choice takes the patch file table, so it has to follow the reading of the lists from every
  // archive.
  result.Merge(patcher.SelectArchiveCodes(run.codes, run.installPath, run.table));
  if (result.IsFailure()) return result;
  if (!settings.tools) {
    // Finds which installed archive holds each old file and notes it in the table's records. With
    // the tools setting on, this step is skipped.
    result.Merge(OpenPatchArchivesStatus(patcher, run.installPath, run.table, run.info));
    if (result.IsFailure()) return result;
  }
  if (!settings.ignoreBackupKvx) {
    for (size_t slot = 0; slot < run.codes.size(); ++slot) {
      const std::string code = CodeText(run.codes[slot]);
      if (code.empty() || !patcher.HasBackupArchive(code)) continue;
      const std::string relative =
          patcher.BackupArchivePath(code, run.info.sourceBaseBuild, run.info.patchType);
      if (relative.empty()) continue;
      // The slot goes along with the path because the backup flags are indexed like the codes. The
      // two path parts are joined as they are, with no separator added.
      result.Merge(CollectBaseFiles(run, run.installPath + relative, slot));
      if (result.IsFailure()) return result;
    }
  }

  // From here to the patching section a failed writer does not stop the next one; the merged
  // status is looked at after the archives are closed.
  result.Merge(WriteScriptHeader(run.writer, run.info, run.recordedInstallPath));
  result.Merge(WriteDeleteSection(run));
  result.Merge(WritePreallocateSection(run));
  result.Merge(patcher.WriteTempCleanup(run.writer, run.recordedInstallPath, run.codes));
  result.Merge(WriteMigrationSection(run));
  result.Merge(WritePatchingSection(run));
  // The callback is optional. It stands before the failure check, so it also runs when one of the
  // sections above failed.
  if (request.closeArchives) request.closeArchives();
  if (result.IsFailure()) return result;

  result.Merge(WritePatchNotes(run));
  if (result.IsFailure()) return result;
  result.Merge(WriteDiskPatching(run));
  if (result.IsFailure()) return result;
  for (const char* line : {"", kRuleLine3, "   <!-- Patching to files in archives -->", kRuleLine3,
                           "   <target location=\"user\">"}) {
    result.Merge(run.writer.WriteLine(line));
  }
  result.Merge(WriteRepackIntoArchive(run));
  if (result.IsFailure()) return result;
  result.Merge(WritePatchArchiveUpdates(run));
  if (result.IsFailure()) return result;
  result.Merge(patcher.WritePostPatchActions(run.writer, run.info));
  if (result.IsFailure()) return result;
  // Closes the user target opened above the archive rebuild. A failure in between returns earlier,
  // so the closing lines are not written then.
  result.Merge(run.writer.WriteLine("   </target>"));
  result.Merge(patcher.WriteScriptEnd(run.writer, run.openArchives));
  return result;
}

}  // namespace Installer
