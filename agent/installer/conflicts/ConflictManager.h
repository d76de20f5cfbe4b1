// The conflict manager makes the file changes of one install run transactional.
//
// While the conflict check runs, every command declares for its pass which files and folders it
// creates, replaces or removes (AddFile, AddFolder, DeleteFile, DeleteFolder). The manager keeps,
// for every path it has heard of, what stood on disk before the run (record 0) and what each pass
// leaves there (records 1, 2, ...), and refuses intents that contradict each other or the disk.
// Every new object gets a temporary working name beside its final place ("name.temp", or
// "name.%08x.temp" when that is taken); the commands write under GetWorkingPath.
//
//   CreateAll         creates the new folders and empty placeholder files under working names;
//   ResolveConflicts  flushes the new files to the disk, renames them to their final names,
//                     moving what stood there aside to "name.Trash" (or merging a new folder
//                     into an existing one), flushes the folders of the renames, then deletes
//                     what the passes remove or replace; a failed rename reverses those done;
//   UncreateAll       deletes what was created, when the run does not succeed.
//
// Crash safety: with a journal path set (SetJournalPath), CreateAll and ResolveConflicts write
// every creation and rename to that file, flushed to disk, before doing it, and mark the point
// from which the commit stands. After the process died at any step, RecoverInterruptedCommit
// (run before the next install) puts back exactly the old files (an unfinished commit: the
// renames are reversed, the created objects deleted) or finishes the new ones (a commit that
// stood: what it was to delete is deleted). The journal goes once the run's changes are done.
//
// Keys are absolute paths in backslash form without trailing separators, ordered without regard
// to case, so a folder comes before its contents. Paths in messages are in slash form.
//
// One manager for the process (ConflictManager::Instance); one run at a time uses it, on the
// installer's worker thread. No lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/installer/conflicts/CommitJournal.h"
#include "agent/installer/product/Attributes.h"
#include "agent/installer/product/ChangeLists.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

enum ObjectState : int32_t {
  nothingIsHere = 0,
  fileWillBeRemoved = 1,
  fileWillBeCreated = 2,
  fileWillBeReplacedByFile = 3,
  fileWillBeReplacedByFolder = 4,
  fileIsHere = 5,
  folderWillBeRemoved = 6,
  folderWillBeCreated = 7,
  folderWillBeReplacedByFile = 8,
  folderIsHere = 9,
};

int32_t KindAtEnd(ObjectState state);
int32_t KindAtStart(ObjectState state);
bool IsCreatedIn(ObjectState state);
bool IsRemovedIn(ObjectState state);
const char* ObjectStateName(int32_t state);

struct PassRecord {
  ObjectState state = nothingIsHere;
  UninstallInfo uninstall;  // a copy: the callers' records may be temporaries
  bool created = false;
  bool removed = false;
  std::string name;
};

struct ConflictObject {
  ConflictObject* parent = nullptr;
  bool readOnly = false;
  bool optional = true;
  bool grantEveryone = true;
  bool claimed = false;
  std::vector<PassRecord> passes;
};

class ConflictManager {
 public:
  ConflictManager();
  ~ConflictManager();
  ConflictManager(const ConflictManager&) = delete;
  ConflictManager& operator=(const ConflictManager&) = delete;

  // The process's conflict manager.
  static ConflictManager& Instance();

  // Forgets every object (the journal path stays).
  void Reset();

  // ---- Planning (the conflict check) ----
  InstallerStatus AddFile(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                          const ConflictResolution& resolution, bool optional);
  InstallerStatus AddFolder(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                            const ConflictResolution& resolution, bool optional,
                            bool grantEveryone);
  InstallerStatus DeleteFile(int32_t pass, const std::string& path);
  InstallerStatus DeleteFolder(int32_t pass, const std::string& path);
  InstallerStatus IsFolderEmpty(int32_t pass, const std::string& path, bool* empty);

  // ---- Queries (any phase); each registers the path ----
  int32_t GetObjectKind(int32_t pass, const std::string& path);
  int32_t GetObjectKindBefore(int32_t pass, const std::string& path);
  bool IsFileCreated(int32_t pass, const std::string& path);
  bool IsChangedInLaterPass(int32_t pass, const std::string& path);
  std::string GetWorkingPath(int32_t pass, const std::string& path);
  std::string GetWorkingPathBefore(int32_t pass, const std::string& path);

  // ---- Creating, committing, undoing ----
  bool CreateAll(StatusVector& statuses);
  bool ResolveConflicts(StatusVector& statuses);
  void UncreateAll(StatusVector& statuses);
  // The highest record index of any object; 0 without objects.
  int32_t LastPass() const;

  // Deletes a file or folder (the files directly inside it and the folder), retrying with
  // growing pauses for up to the delete time limit and asking the elevated instance.
  bool DeleteWithRetry(const std::string& path);
  // Moves a file or folder to a place where nothing stands, likewise.
  bool MoveWithRetry(const std::string& from, const std::string& to);

  // ---- Crash safety ----
  // Where CreateAll and ResolveConflicts journal their steps (slash or backslash form; outside
  // every folder the run changes); empty: no journal.
  void SetJournalPath(std::string path) { m_journalPath = std::move(path); }
  const std::string& JournalPath() const { return m_journalPath; }
  // Finishes or reverses the changes of a run that died, as the journal at `path` tells; no
  // journal: nothing to do. Failures are appended as warnings; the journal is kept until every
  // step was done. True when nothing is left to do.
  static bool RecoverInterruptedCommit(const std::string& path, StatusVector& statuses);

  // ---- Change lists and reports ----
  // Entries are inserted into the lists given (the same map may be given for two of them).
  void CollectChanges(UninstallChangeMap& addedFiles, UninstallChangeMap& replacedFiles,
                      RemovedPathSet& removedFiles, UninstallChangeMap& addedFolders,
                      UninstallChangeMap& replacedFolders, RemovedPathSet& removedFolders) const;
  RunChanges CollectChanges() const;
  void ReportChanges() const;
  void DumpChangeList() const;
  void DumpKnownObjects();

  // The object of a normalized key, or null. For tests and reports.
  const ConflictObject* FindObject(const std::string& key) const;

  // ---- Test seams ----
  // Replaces the pause between retries (null: the thread sleeps).
  static void SetRetrySleepForTesting(void (*sleep)(uint32_t milliseconds));
  // Replaces the millisecond clock of the retries (null: the monotonic clock).
  static void SetRetryClockForTesting(uint32_t (*now)());
  // Called after each step of a commit or an undo that changed the disk, with a running count
  // from 1 (null: none). A test's child process ends itself there.
  static void SetStepHookForTesting(void (*hook)(int32_t step));

 private:
  using ObjectMap = std::map<std::string, std::unique_ptr<ConflictObject>, PathLessNoCase>;
  struct NameChange;
  struct CommitLists;
  struct Removal;

  ConflictObject* GetObject(int32_t pass, const std::string& key);
  // The opening of DeleteFile and DeleteFolder (`operation` names which in the messages).
  Removal OpenRemoval(const char* operation, int32_t pass, const std::string& path,
                      StatusDetail readOnlyDetail);
  static void ExtendToPass(ConflictObject* object, int32_t pass);
  std::string BuildWorkingPath(const ConflictObject* object, int32_t pass) const;
  void AssignTemporaryName(ConflictObject* object, const std::string& key, int32_t pass,
                           const char* suffix);
  InstallerStatus CreateFoldersForPath(int32_t pass, const std::string& key,
                                       const UninstallInfo& uninstall, ConflictObject** out);
  InstallerStatus ResolveConflictsAgainstFolderContents(int32_t pass, const std::string& key,
                                                        const ConflictResolution& resolution,
                                                        bool report);
  InstallerStatus FindObjectsRecursive(int32_t pass, const std::string& key, int32_t depth);
  // The keys strictly inside `key`, in map order.
  std::vector<std::pair<const std::string*, ConflictObject*>> ObjectsInside(const std::string& key);

  bool CreateObjects(int32_t pass, StatusVector& statuses, CommitJournal* journal);
  void RemoveObjects(int32_t pass, StatusVector& statuses);
  // Calls `visit` (object, record, path before the pass, is-folder) for each removal that the
  // pass still has to do, contents before their folder.
  void ForEachRemoval(
      int32_t pass,
      const std::function<void(ConflictObject*, PassRecord&, const std::string&, bool)>& visit);
  void UncreateObjects(int32_t pass, StatusVector& statuses);
  bool CommitObject(const std::string& key, ConflictObject* object, CommitLists& lists,
                    InstallerStatus& status, CommitJournal& journal);
  bool JournaledMove(const std::string& from, const std::string& to, bool retry, CommitLists& lists,
                     CommitJournal& journal);
  // The new files' bytes on the disk, each file flushed once (their writeback mostly began as
  // they were written). A flush that fails is an error of the file named, unless the file is
  // optional; a file that is not there is left to its rename.
  InstallerStatus FlushMadeFiles();
  static void Step();

  ObjectMap m_objects;
  std::string m_journalPath;
};

// The installer's shared pseudo-random numbers (temporary names).
uint32_t Random32();
void SeedRandom32ForTesting(uint32_t seed);

// Normalizes a path as every operation does: backslash form, trailing separators removed.
std::string NormalizeConflictPath(const std::string& path);

}  // namespace Installer
