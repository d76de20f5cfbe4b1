// Carrying out what the conflict check declared: creating under working names, committing to
// the final names, removing, and undoing; the retried deletes and moves; crash recovery.
#include <algorithm>
#include <cstdio>
#include <set>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/ConflictPaths.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/files/PermissionRepair.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/RunControl.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/File/Replace.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"
#include "shared/Codes/AnswerCodes.h"

namespace Installer {

namespace {

// Bounds DeleteWithRetry and MoveWithRetry beside their time limits. No pause follows the last
// attempt, so there are at most 49, from 100 ms to 4,900 ms, 122,500 ms in all.
constexpr int32_t kMaxAttempts = 50;

void (*g_sleep)(uint32_t) = nullptr;
uint32_t (*g_clock)() = nullptr;
void (*g_stepHook)(int32_t) = nullptr;
// Counted by Step and set back to 0 with each new hook, so the first step a hook sees is number 1.
int32_t g_steps = 0;

void Pause(uint32_t milliseconds) {
  if (g_sleep != nullptr) {
    g_sleep(milliseconds);
  } else {
    Quillmar::Thread::Sleep(milliseconds);
  }
}

uint32_t Now() {
  return g_clock != nullptr ? g_clock() : Quillmar::Time::GetMilliseconds();
}

// The retry limit: 0.00006 ms per planned byte, within 5 s and 300 s; fixed at the first use.
uint32_t RetryLimit() {
  // 1,000,000,000 bytes give 60,000 ms. The lower bound holds up to about 83 million bytes, the
  // upper one from 5,000,000,000 bytes on.
  const double product = static_cast<double>(GetInstallerState().byteTotal) * 0.00006;
  return static_cast<uint32_t>(std::clamp(product, 5000.0, 300000.0));
}
uint32_t DeleteLimit() {
  // Set once, when a delete first fails, so byteTotal must have its planned value by then.
  // MoveLimit keeps a value of its own, which may be fixed at another moment.
  static const uint32_t limit = RetryLimit();
  return limit;
}
uint32_t MoveLimit() {
  static const uint32_t limit = RetryLimit();
  return limit;
}

void Log(const std::string& text) {
  GetRunHooks().AppendMessage(text);
}

InstallerStatus Error(std::string message) {
  return InstallerStatus(kStatusError, std::move(message));
}

std::string RenameText(const std::string& from, const std::string& to, const char* tail) {
  return LocalizeFormat("{CouldntRename%sTo%s}", ToSlashPath(from), ToSlashPath(to)) + tail;
}

std::string JournalText(const std::string& journal, const char* where) {
  return FormatString("Couldn't write the install journal %s. (ConflictManager::%s)",
                      ToSlashPath(journal), where);
}

// The pass whose creation of the object stands (none removed it since); -1 without one.
int32_t CreationPass(const ConflictObject& object) {
  int32_t creationPass = -1;
  // Within a pass the removal is looked at first, so a pass that removed the old object and
  // created a new one counts as a creation. Created in pass 1 and removed in pass 2 gives -1; if
  // pass 2 also created, the result is 2.
  for (size_t i = 0; i < object.passes.size(); ++i) {
    if (object.passes[i].removed) creationPass = -1;
    if (object.passes[i].created) creationPass = static_cast<int32_t>(i);
  }
  return creationPass;
}

bool Exists(const std::string& path) {
  return LocalOrStreamedType(path) != Quillmar::File::kKindMissing;
}

struct EntryNames {
  std::vector<std::string> names;
};

// Only gathers names. CommitObject moves the entries after the listing has ended, so the folder
// doesn't change while it is being read.
bool CollectName(const Quillmar::File::DirEntry* entry) {
  static_cast<EntryNames*>(entry->context)->names.emplace_back(entry->name);
  return true;
}

}  // namespace

// An object that got its final name, kept aside until all moves have succeeded. Only then does
// ResolveConflicts rewrite the pass records from it; after a rollback they still hold the working
// names that UncreateObjects goes by. trashName is empty when nothing stood at the final name.
struct ConflictManager::NameChange {
  ConflictObject* object;
  std::string workingName;
  std::string finalName;
  std::string trashName;
};

// What CommitObject collects over all objects for ResolveConflicts. `renames` holds only moves
// that succeeded, in their order, because the rollback runs through it backwards. journalFailed is
// separate from the status because an optional object's failed move may leave the status good.
struct ConflictManager::CommitLists {
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<NameChange> nameChanges;
  std::vector<std::string> emptiedFolders;
  bool journalFailed = false;
};

void ConflictManager::SetRetrySleepForTesting(void (*sleep)(uint32_t)) {
  g_sleep = sleep;
}

void ConflictManager::SetRetryClockForTesting(uint32_t (*now)()) {
  g_clock = now;
}

void ConflictManager::SetStepHookForTesting(void (*hook)(int32_t)) {
  g_stepHook = hook;
  g_steps = 0;
}

void ConflictManager::Step() {
  ++g_steps;
  if (g_stepHook != nullptr) g_stepHook(g_steps);
}

int32_t ConflictManager::LastPass() const {
  // The longest pass list decides: 3 records give 2. Without objects the result is 0, and pass 0
  // is one in which nothing is created, removed or undone.
  size_t most = 0;
  for (const auto& [key, object] : m_objects) most = std::max(most, object->passes.size());
  return most == 0 ? 0 : static_cast<int32_t>(most) - 1;
}

// ---- Creating ----

bool ConflictManager::CreateAll(StatusVector& statuses) {
  CommitJournal journal(m_journalPath);
  // Must come before Start, which truncates the file and would lose the moves that
  // RecoverInterruptedCommit has to reverse.
  if (journal.Enabled() && Exists(m_journalPath)) {
    // An earlier run's changes were never finished or reversed: recover them first.
    statuses.push_back(Error(FormatString(
        "The changes of an earlier install are unfinished (%s). (ConflictManager::CreateAll)",
        ToSlashPath(m_journalPath))));
    return false;
  }
  if (!journal.Start()) {
    statuses.push_back(Error(JournalText(m_journalPath, "CreateAll")));
    return false;
  }
  // A failing pass ends the loop and leaves what was made in place, marked `created`; UncreateAll
  // goes by these marks.
  for (int32_t pass = 0; pass <= LastPass(); ++pass) {
    if (!CreateObjects(pass, statuses, &journal)) return false;
  }
  return true;
}

// Makes the objects of one pass under their working names: folders as such, files as placeholders
// that are closed again at once. The map is walked forwards, so a new folder is there before its
// contents.
bool ConflictManager::CreateObjects(int32_t pass, StatusVector& statuses, CommitJournal* journal) {
  if (pass == 0) return true;
  for (auto& [key, owned] : m_objects) {
    ConflictObject* object = owned.get();
    if (static_cast<int32_t>(object->passes.size()) <= pass) continue;
    PassRecord& record = object->passes[pass];
    // Skipping what is already made lets the method run again for the same pass.
    if (record.created || record.state == folderIsHere) continue;
    const bool folder =
        record.state == fileWillBeReplacedByFolder || record.state == folderWillBeCreated;
    const bool file = record.state == fileWillBeCreated ||
                      record.state == fileWillBeReplacedByFile ||
                      record.state == folderWillBeReplacedByFile;
    if (!folder && !file) continue;
    const std::string path = BuildWorkingPath(object, pass);
    // With a null `journal` the objects are made unannounced. Otherwise a failed record ends the
    // pass before the object exists.
    if (journal != nullptr && !journal->Record('T', path)) {
      statuses.push_back(Error(JournalText(journal->Path(), "CreateObjects")));
      return false;
    }
    InstallerStatus status;
    if (folder) {
      if (Quillmar::File::CreateDirectory(path.c_str(), false, object->grantEveryone)) {
        record.created = true;
      } else {
        // Asked only after the plain creation failed. A folder made this way is marked like any
        // other, and UncreateObjects has the matching elevated delete.
        const int32_t answer = GetRunHooks().ElevatedCreateFolder(ToSlashPath(path));
        if (answer == kRepairDone) {
          record.created = true;
        } else if (answer == kRepairDeclined) {
          GetRunControl().RequestCancel();
          GetRunControl().SetErrorMessage(Shared::Codes::kElevationCanceled, {});
          status = InstallerStatus::Cancelled("Elevation canceled");
        } else {
          if (answer == kRepairUnavailable) {
            GetRunControl().SetErrorMessage(Shared::Codes::kSecondLogonDisabled, {});
          }
          status = Error(LocalizeFormat("{CouldntCreateFolder%s} (ConflictManager::CreateObjects)",
                                        ToSlashPath(path)));
        }
      }
      // As a warning, the failure of an optional folder is still reported but doesn't end the pass
      // at the IsFailure test below.
      if (object->optional && status.IsFailure()) {
        status = InstallerStatus(kStatusWarning, status.Message());
      }
      if (record.created) Step();
      if (!status.IsOk()) statuses.push_back(status);
    } else {
      InstallerFile placeholder;
      status = placeholder.Create(path);
      status.Merge(placeholder.Close());
      // A placeholder that came with a warning exists all the same, so it is marked `created` and
      // the warning is reported too.
      if (status.Code() < kStatusError) {
        record.created = true;
        Step();
      }
      if (status.Code() >= kStatusWarning) {
        if (object->optional && status.Code() != kStatusWarning) {
          status = InstallerStatus(kStatusWarning, status.Message());
        }
        statuses.push_back(status);
      }
    }
    if (status.IsFailure()) return false;
  }
  return true;
}

// ---- Committing ----

InstallerStatus ConflictManager::FlushMadeFiles() {
  // Goes by the creation that still stands, so an object removed by a later pass is passed over,
  // as are folders. It has to run before the first move, because it looks for the files under
  // their working paths.
  for (const auto& [key, owned] : m_objects) {
    const ConflictObject* object = owned.get();
    const int32_t creationPass = CreationPass(*object);
    if (creationPass < 0) continue;
    const int32_t state = object->passes[static_cast<size_t>(creationPass)].state;
    if (state != fileWillBeCreated && state != fileWillBeReplacedByFile &&
        state != folderWillBeReplacedByFile) {
      continue;
    }
    const std::string working = BuildWorkingPath(object, creationPass);
    // A file that is not there fails its rename (or, optional, is left out) as before.
    if (!Exists(working)) continue;
    if (!Quillmar::File::FlushFile(working.c_str()) && !object->optional) {
      return InstallerStatus::ErrorWithDetail(
          LocalizeFormat("{ErrorWriting%s} {ContactTechSupport} (ConflictManager::ResolveConflicts)",
                         ToSlashPath(working)),
          StatusDetail{kDetailWriteFailure, {}});
    }
  }
  return {};
}

// Puts one move between its journal entries: M before it, and F after it when it failed, so that
// recovery doesn't take it for done. False can mean a failed move or a failed journal;
// lists.journalFailed tells which.
bool ConflictManager::JournaledMove(const std::string& from, const std::string& to, bool retry,
                                    CommitLists& lists, CommitJournal& journal) {
  if (!journal.Record('M', from, to)) {
    lists.journalFailed = true;
    return false;
  }
  // The folder merge passes `retry` as false and gets a single plain try, without pauses or an
  // elevated move.
  const bool moved =
      retry ? MoveWithRetry(from, to) : Quillmar::File::Move(from.c_str(), to.c_str());
  if (moved) {
    lists.renames.emplace_back(from, to);
    Step();
  } else if (!journal.Record('F')) {
    lists.journalFailed = true;
  }
  return moved;
}

// Gives one object its final name. If the name is free, one move does it. If a folder stands there
// and no pass removes it, the new folder's entries are moved into it. Otherwise the old object
// goes to a trash name and the new one takes its place. Nothing is deleted here, so that
// ResolveConflicts can still reverse the moves.
bool ConflictManager::CommitObject(const std::string& key, ConflictObject* object,
                                   CommitLists& lists, InstallerStatus& status,
                                   CommitJournal& journal) {
  const int32_t creationPass = CreationPass(*object);
  if (creationPass < 0) return true;
  const std::string working = BuildWorkingPath(object, creationPass);
  // The parent may still have its working name, because objects are committed in reverse order and
  // a folder follows its contents. With the key "C:\app\a.txt" and the parent at "C:\app.new", the
  // final path is "C:\app.new\a.txt" for now.
  const std::string finalPath = ParentKey(working) + "\\" + LastComponent(key);
  if (Quillmar::String::EqualsNoCase(finalPath.c_str(), working.c_str())) return true;
  const std::string workingName = LastComponent(working);
  const std::string finalName = LastComponent(finalPath);

  if (!Exists(finalPath)) {
    if (JournaledMove(working, finalPath, true, lists, journal)) {
      lists.nameChanges.push_back({object, workingName, finalName, {}});
    } else if (!object->optional) {
      status.Merge(Error(RenameText(
          working, finalPath, " {ContactTechSupport} (ConflictManager::ResolveConflicts/1)")));
    }
    return true;
  }

  std::string trash = finalPath + ".Trash";
  // An object already under the trash name is left alone. For "a.txt" the first choice is
  // "a.txt.Trash", then names such as "a.txt.0000beef.Trash" until one is free.
  while (Exists(trash)) {
    char number[16];
    std::snprintf(number, sizeof(number), ".%08x.", Random32());
    trash = finalPath + number + "Trash";
  }
  const std::string trashName = LastComponent(trash);

  bool overlay = LocalOrStreamedType(working) == Quillmar::File::kKindFolder;
  // If any pass removes the object, its old contents must not stay, so even a folder is moved
  // aside as a whole instead of merged.
  for (const PassRecord& record : object->passes) {
    if (IsRemovedIn(record.state)) overlay = false;
  }
  if (overlay) {
    EntryNames entries;
    bool merged = Quillmar::File::ProcessDirFast(working.c_str(), &entries, CollectName, true);
    for (size_t i = 0; merged && i < entries.names.size(); ++i) {
      const std::string target = finalPath + "\\" + entries.names[i];
      const std::string source = working + "\\" + entries.names[i];
      // An entry that already exists in the target ends the merge instead of being overwritten.
      // This is tested before the move is announced, so the journal gets no M entry for it.
      merged = !Quillmar::File::LocalExists(target.c_str()) &&
               JournaledMove(source, target, false, lists, journal);
    }
    if (merged) {
      lists.nameChanges.push_back({object, workingName, finalName, trashName});
      // Only noted here: a rollback needs the working folder to move the entries back into, so it
      // is deleted after the commit mark.
      lists.emptiedFolders.push_back(working);
    } else if (!object->optional || lists.journalFailed) {
      status.Merge(Error(RenameText(
          working, finalPath, " {ContactTechSupport} (ConflictManager::ResolveConflicts/4)")));
    }
    return true;
  }

  // The old object has to leave before the new one can take its name. If the run dies between the
  // two moves, recovery finds the trash path present and the final path free, and moves the old
  // object back.
  if (!JournaledMove(finalPath, trash, true, lists, journal)) {
    if (!object->optional || lists.journalFailed) {
      status.Merge(Error(RenameText(
          finalPath, trash, " {ContactTechSupport} (ConflictManager::ResolveConflicts/3)")));
    }
    return true;
  }
  if (JournaledMove(working, finalPath, true, lists, journal)) {
    lists.nameChanges.push_back({object, workingName, finalName, trashName});
  } else if (!object->optional || lists.journalFailed) {
    status.Merge(Error(RenameText(working, finalPath,
                                  " {ContactTechSupport} (ConflictManager::ResolveConflicts/2)")));
  }
  return true;
}

// The order keeps the install recoverable: flush the new files, move them with the journal
// running, adapt the records, flush the folders, write the R entries and the mark, and only then
// delete. False means the commit did not go through and the moves made were taken back as far as
// possible. Once they stand the result is true, even when deletions add errors to `statuses`.
bool ConflictManager::ResolveConflicts(StatusVector& statuses) {
  InstallerState& state = GetInstallerState();
  // The braces build the list first, so both calls are made before either result is looked at.
  for (InstallerStatus closed : {state.ClearPatchArchives(), state.ClearReuseArchives()}) {
    if (closed.IsFailure()) {
      statuses.push_back(closed);
      return false;
    }
  }
  // Under their final names the new files must be whole after a crash, not what the cache had
  // written of them by then.
  if (InstallerStatus flushed = FlushMadeFiles(); flushed.IsFailure()) {
    statuses.push_back(flushed);
    return false;
  }
  CommitJournal journal(m_journalPath);
  if (!journal.Continue()) {
    statuses.push_back(Error(JournalText(m_journalPath, "ResolveConflicts")));
    return false;
  }

  CommitLists lists;
  InstallerStatus status;
  for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
    CommitObject(it->first, it->second.get(), lists, status, journal);
    // CommitObject can leave `status` good for an optional object although the journal failed. The
    // commit must end all the same, since later moves would have no entry to be reversed by.
    if (lists.journalFailed && !status.IsFailure()) {
      status.Merge(Error(JournalText(m_journalPath, "ResolveConflicts")));
    }
    if (status.IsFailure()) break;
  }

  if (status.IsFailure()) {
    statuses.push_back(status);
    // Newest first, because a later move can change the path of an earlier one: after
    // "C:\app.new\a.new" to "C:\app.new\a" and "C:\app.new" to "C:\app", the folder must go back
    // before the file can be found. These moves are not journaled; recovery tells from the
    // existing paths which are left. One that fails doesn't stop the others.
    for (auto it = lists.renames.rbegin(); it != lists.renames.rend(); ++it) {
      if (MoveWithRetry(it->second, it->first)) {
        Step();
      } else {
        statuses.push_back(InstallerStatus::Warning(
            RenameText(it->second, it->first, " (ConflictManager::ResolveConflicts/rollback)")));
      }
    }
    return false;
  }

  for (const NameChange& change : lists.nameChanges) {
    for (PassRecord& record : change.object->passes) {
      // The records must follow the objects, because the removals below build their paths anew.
      // With the final name "a.txt", a record "a.txt" becomes "a.txt.Trash" and a record
      // "a.txt.new" becomes "a.txt". Each change alters a record once at most, so the new object
      // isn't taken for the old one.
      if (!change.trashName.empty() &&
          Quillmar::String::EqualsNoCase(record.name.c_str(), change.finalName.c_str())) {
        record.name = change.trashName;
      } else if (Quillmar::String::EqualsNoCase(record.name.c_str(), change.workingName.c_str())) {
        record.name = change.finalName;
      }
    }
  }

  // The new names on the disk before the mark says they stand: each folder that took a new
  // object, once (by its final name: a new folder was renamed after its contents).
  std::set<std::string, PathLessNoCase> folders;
  for (const auto& [key, object] : m_objects) {
    if (std::any_of(object->passes.begin(), object->passes.end(),
                    [](const PassRecord& record) { return record.created; })) {
      folders.insert(ParentKey(key));
    }
  }
  for (const std::string& folder : folders) Quillmar::File::FlushFolder(folder.c_str());

  // From here the new files stand: the journal learns what is left to delete, then the mark.
  bool journaled = true;
  // Runs after the records were renamed, so that the paths name the trash objects. After one
  // failed record no more are written, and C only follows a complete list: recovery deletes
  // nothing but what is listed.
  for (int32_t pass = 1; pass <= LastPass(); ++pass) {
    ForEachRemoval(pass, [&](ConflictObject*, PassRecord&, const std::string& path, bool) {
      journaled = journaled && journal.Record('R', path);
    });
  }
  for (const std::string& folder : lists.emptiedFolders) {
    journaled = journaled && journal.Record('R', folder);
  }
  journaled = journaled && journal.Record('C');
  if (!journaled) {
    statuses.push_back(InstallerStatus::Warning(JournalText(m_journalPath, "ResolveConflicts")));
  }
  Step();

  // Before the mark these objects were still needed to reverse the commit. The journal goes last,
  // so that a run killed during the deletions leaves the R entries for recovery to finish.
  for (const std::string& folder : lists.emptiedFolders) {
    if (DeleteWithRetry(folder)) Step();
  }
  for (int32_t pass = 1; pass <= LastPass(); ++pass) RemoveObjects(pass, statuses);
  journal.Remove();
  return true;
}

// Used for the R entries and again by RemoveObjects, so the journal lists the same paths that are
// then deleted. The backward walk reaches the contents of a folder before the folder.
void ConflictManager::ForEachRemoval(
    int32_t pass,
    const std::function<void(ConflictObject*, PassRecord&, const std::string&, bool)>& visit) {
  if (pass == 0) return;
  for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
    ConflictObject* object = it->second.get();
    if (static_cast<int32_t>(object->passes.size()) <= pass) continue;
    PassRecord& record = object->passes[pass];
    if (record.removed || !IsRemovedIn(record.state)) continue;
    const bool folder =
        record.state == folderWillBeRemoved || record.state == folderWillBeReplacedByFile;
    // The path is that of the pass before, since what pass 2 removes is the object as pass 1 left
    // it. Pass 0 has none before it and returns above.
    visit(object, record, BuildWorkingPath(object, pass - 1), folder);
  }
}

// A failed delete is reported and the rest still get their turn. `removed` is set only on success,
// and ForEachRemoval passes over such records from then on.
void ConflictManager::RemoveObjects(int32_t pass, StatusVector& statuses) {
  ForEachRemoval(
      pass, [&](ConflictObject*, PassRecord& record, const std::string& path, bool folder) {
        if (DeleteWithRetry(path)) {
          record.removed = true;
          Step();
          return;
        }
        statuses.push_back(
            Error(LocalizeFormat(folder ? "{ErrorDeletingFolder%s} (ConflictManager::RemoveObjects)"
                                        : "{ErrorDeletingFile%s} (ConflictManager::RemoveObjects)",
                                 ToSlashPath(path))));
      });
}

// ---- Undoing ----

void ConflictManager::UncreateAll(StatusVector& statuses) {
  const std::string& archive = GetInstallerState().repackTargetFile;
  if (!archive.empty() && Exists(archive)) Quillmar::File::Delete(archive.c_str());
  // Later passes are undone first. The objects are looked for under their working paths, so the
  // moves of a failed commit must have been reversed before this.
  for (int32_t pass = LastPass(); pass >= 0; --pass) UncreateObjects(pass, statuses);
  // This object never opened the file; Remove just deletes it by its path. It comes last so that a
  // run killed while undoing still has its T entries.
  CommitJournal(m_journalPath).Remove();
}

void ConflictManager::UncreateObjects(int32_t pass, StatusVector& statuses) {
  if (pass == 0) return;
  for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
    ConflictObject* object = it->second.get();
    if (static_cast<int32_t>(object->passes.size()) <= pass) continue;
    PassRecord& record = object->passes[pass];
    // Relies on the order of the state values: folderIsHere and the ones after it are passed over.
    if (!record.created || record.state >= folderIsHere) continue;
    const std::string path = BuildWorkingPath(object, pass);
    const bool folder =
        record.state == fileWillBeReplacedByFolder || record.state == folderWillBeCreated;
    if (folder) {
      // A folder the elevated instance made (in a target the user may not write) goes the way
      // it came: what the run made must not stay behind.
      if (!RemoveFolderAndFiles(path) &&
          GetRunHooks().ElevatedDeleteFolder(ToSlashPath(path)) != kRepairDone) {
        statuses.push_back(InstallerStatus::Warning(LocalizeFormat(
            "{ErrorDeletingFolder%s} (ConflictManager::UncreateObjects)", ToSlashPath(path))));
      }
    } else if (KindAtEnd(record.state) == kObjectFile) {
      // One permission repair and one more try; unlike DeleteWithRetry, undoing doesn't wait.
      if (!Quillmar::File::Delete(path.c_str()) &&
          !(GetPermissionRepair().FixFilePermissions(ToSlashPath(path)) == kRepairDone &&
            Quillmar::File::Delete(path.c_str()))) {
        statuses.push_back(InstallerStatus::Warning(LocalizeFormat(
            "{ErrorDeletingFile%s} (ConflictManager::UncreateObjects)", ToSlashPath(path))));
      }
    }
    // Cleared after a failed delete too: the warning is given, and another call won't try this
    // object again.
    record.created = false;
    Step();
  }
}

// ---- Retried deletes and moves ----

bool ConflictManager::DeleteWithRetry(const std::string& path) {
  if (path.empty()) return false;
  const uint32_t type = LocalOrStreamedType(path);
  // A missing object counts as not deleted, and RemoveObjects reports an error for it.
  if (type == Quillmar::File::kKindMissing) return false;
  const uint32_t start = Now();
  uint32_t wait = 100;
  for (int32_t attempts = 1;; ++attempts) {
    int32_t answer = kElevationFailed;
    if (type == Quillmar::File::kKindFolder) {
      if (RemoveFolderAndFiles(path)) return true;
      answer = GetRunHooks().ElevatedDeleteFolder(ToSlashPath(path));
      if (answer == kRepairDone) return true;
    } else {
      if (Quillmar::File::Delete(path.c_str())) return true;
      // The elevated call for a folder does the delete itself; here only the permissions are
      // repaired and the delete is tried again. If that fails too, the answer is still
      // kRepairDone, which passes both refusals below and leads to another attempt.
      answer = GetPermissionRepair().FixFilePermissions(ToSlashPath(path));
      if (answer == kRepairDone && Quillmar::File::Delete(path.c_str())) return true;
    }
    // A refusal is final: asking again would only bring the prompt back, so the run is cancelled
    // without a retry.
    if (answer == kRepairDeclined) {
      GetRunControl().RequestCancel();
      return false;
    }
    if (answer == kRepairUnavailable) {
      GetRunControl().RequestCancel();
      Log(FormatString("Failed to delete %s.  (SecondLogin disabled)", path));
      return false;
    }
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
    const uint32_t elapsed = Now() - start;
    if (attempts >= kMaxAttempts || elapsed > DeleteLimit()) {
      Log(FormatString("Failed to delete %s.  (%d attempt(s) in %dms)", path, attempts, elapsed));
      return false;
    }
    Log(FormatString("Error deleting %s.  Will retry.  (%d attempt(s) in %dms)", path, attempts,
                     elapsed));
    // The pauses grow by 100 ms each. With a limit of 5,000 ms and attempts that take no time, ten
    // pauses make 5,500 ms, so the eleventh failure is the last.
    Pause(wait);
    wait += 100;
  }
}

// Serves the commit and, with the paths swapped, its rollback. A missing source fails at once,
// without retries. Each round tries a plain move and then the elevated one.
bool ConflictManager::MoveWithRetry(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !Exists(from)) return false;
  const uint32_t start = Now();
  uint32_t wait = 100;
  for (int32_t attempts = 1;; ++attempts) {
    if (Quillmar::File::Move(from.c_str(), to.c_str())) return true;
    const int32_t answer = GetRunHooks().ElevatedMovePath(ToSlashPath(from), ToSlashPath(to));
    if (answer == kRepairDone) return true;
    if (answer == kRepairDeclined) {
      GetRunControl().RequestCancel();
      return false;
    }
    if (answer == kRepairUnavailable) {
      GetRunControl().RequestCancel();
      Log(FormatString("Failed to move %s to %s.  (SecondLogin Disabled)", from, to));
      return false;
    }
    const uint32_t elapsed = Now() - start;
    if (attempts >= kMaxAttempts || elapsed > MoveLimit()) {
      Log(FormatString("Failed to move %s to %s.  (%d attempt(s) in %dms)", from, to, attempts,
                       elapsed));
      return false;
    }
    Log(FormatString("Error moving %s to %s.  Will retry.  (%d attempt(s) in %dms)", from, to,
                     attempts, elapsed));
    Pause(wait);
    wait += 100;
  }
}

// ---- Recovery ----

bool ConflictManager::RecoverInterruptedCommit(const std::string& path, StatusVector& statuses) {
  // The C mark alone decides the direction: with it the deletions are finished, without it the old
  // state is put back. False means that a move could not be reversed; the journal then stays for
  // another try. Failed deletions are only warnings and don't keep it.
  std::vector<JournalEntry> entries;
  if (!CommitJournal::Read(path, &entries)) {
    // Read also fails when there is no file, which needs no recovery, so only an existing one is
    // reported.
    if (Exists(path)) {
      statuses.push_back(InstallerStatus::Warning(FormatString(
          "The install journal %s is damaged; it was removed. (ConflictManager::Recover)",
          ToSlashPath(path))));
      Quillmar::File::Delete(path.c_str());
    }
    return true;
  }
  const bool committed = std::any_of(entries.begin(), entries.end(),
                                     [](const JournalEntry& e) { return e.kind == 'C'; });
  bool done = true;
  if (committed) {
    // The new files stand: finish the deletions.
    for (const JournalEntry& entry : entries) {
      // What was deleted before the run died is passed over, so recovery can itself be interrupted
      // and started again.
      if (entry.kind != 'R' || !Exists(entry.first)) continue;
      const bool removed = LocalOrStreamedType(entry.first) == Quillmar::File::kKindFolder
                               ? Quillmar::File::RemoveDirectoryTree(entry.first.c_str(), true)
                               : Quillmar::File::Delete(entry.first.c_str());
      if (!removed) {
        statuses.push_back(InstallerStatus::Warning(LocalizeFormat(
            "{ErrorDeletingFile%s} (ConflictManager::Recover)", ToSlashPath(entry.first))));
      }
    }
  } else {
    // Put the old files back: reverse the moves, then delete what the run created.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      // An M entry announces a move but doesn't prove it, so the paths decide. Killed before the
      // move, `first` still exists; already moved back, `second` is gone. Only with `second` there
      // and `first` free is there something to reverse.
      if (it->kind != 'M' || it->failed || !Exists(it->second) || Exists(it->first)) continue;
      if (!Quillmar::File::Move(it->second.c_str(), it->first.c_str())) {
        done = false;
        statuses.push_back(InstallerStatus::Warning(
            RenameText(it->second, it->first, " (ConflictManager::Recover)")));
      }
    }
    // T entries hold working paths, which are right again only after the moves are reversed. Hence
    // the second loop, and only when no reversal failed.
    for (auto it = entries.rbegin(); done && it != entries.rend(); ++it) {
      if (it->kind != 'T' || !Exists(it->first)) continue;
      const bool removed = LocalOrStreamedType(it->first) == Quillmar::File::kKindFolder
                               ? Quillmar::File::RemoveDirectoryTree(it->first.c_str(), true)
                               : Quillmar::File::Delete(it->first.c_str());
      if (!removed) {
        statuses.push_back(InstallerStatus::Warning(LocalizeFormat(
            "{ErrorDeletingFile%s} (ConflictManager::Recover)", ToSlashPath(it->first))));
      }
    }
  }
  if (done) CommitJournal(path).Remove();
  return done;
}

}  // namespace Installer
