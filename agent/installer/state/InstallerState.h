// The one process-wide record of a running install: the archives the install script opened and
// the order in which they are searched and closed, the current repack target, the paths and pass
// that the script's open and close elements set, counters that later steps read, the texts the
// run was started with, and the job controller with the queue through which jobs report.
//
// Lifetimes: the archive stacks, the repack target, the disc, the source, base and target paths,
// the archive order counter and the pass span one phase (PopAllArchives after every phase puts
// them back); the reuse and patch archives, the install path, the byte total and the uninstall
// lines span the run (Reset between runs closes and empties them).
//
// Archive order: an element that opens an archive first takes NextArchiveOrder() and opens with a
// priority made from it (the value for archive elements, minus kPatchPriorityOffset for patch
// archives, minus kReusePriorityOffset for reuse archives), so the first archive of a phase gets
// 6001; PushArchive records the counter's value as the entry's order. An optional archive that is
// missing is pushed with a null handle and the counter's value, without taking a new one.
//
// Threads: the engine's worker thread and the script commands it runs own the record (and the
// thread that prepares a run, while the script is parsed); there is no lock around the archive
// lists. The job pools touch only the status queue (which locks itself) and the data the repack
// lock guards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Jobs/JobController.h"
#include "core/System/Lock/Mutex.h"

namespace Installer {

inline constexpr int kArchiveChannels = 8;
inline constexpr int32_t kFirstArchiveOrder = 6000;
inline constexpr int32_t kReuseArchiveOrder = -1;
inline constexpr int32_t kPatchArchiveOrder = -2;
inline constexpr int32_t kPatchPriorityOffset = 1000;
inline constexpr int32_t kReusePriorityOffset = 2000;
inline constexpr uint32_t kDefaultJobSizeLimit = 20971520;  // 20 MiB

// One archive of the stacks and lists: the library's handle (0: an optional archive that was not
// found) and its order number (the counter's value on a channel stack, kReuseArchiveOrder or
// kPatchArchiveOrder).
struct ArchiveEntry {
  uint64_t handle = 0;
  int32_t order = 0;
  bool operator==(const ArchiveEntry&) const = default;
};

// One line of a patch archive's patch list: three digests and two texts.
struct RepackRecord {
  Quillmar::Util::MD5Digest first{};
  Quillmar::Util::MD5Digest second{};
  Quillmar::Util::MD5Digest third{};
  std::string text;
  std::string secondText;

  // The fields from (first, second, text, third, secondText), in that argument order.
  void Init(const uint8_t firstDigest[16], const uint8_t secondDigest[16], std::string textField,
            const uint8_t thirdDigest[16], std::string secondTextField);
};
// Keyed by the digest of the line's first field, compared byte by byte; a later line with the
// same digest replaces the earlier one.
using PatchListTable = std::map<Quillmar::Util::MD5Digest, RepackRecord>;

// The target that repack elements write into. The installer state refers to the current one
// without owning it and closes it at the end of its scope.
class IRepackTarget {
 public:
  virtual ~IRepackTarget() = default;
  // Flushes and closes what the target wrote.
  virtual InstallerStatus Close() = 0;
};

class InstallerState {
 public:
  InstallerState();
  ~InstallerState();
  InstallerState(const InstallerState&) = delete;
  InstallerState& operator=(const InstallerState&) = delete;

  // ---- Archive stacks, one per channel 0 to 7 ----
  // Adds 1 to the archive order counter and answers the new value.
  int32_t NextArchiveOrder() { return ++m_archiveOrder; }
  int32_t ArchiveOrder() const { return m_archiveOrder; }
  // Appends an entry with the counter's value to the channel's stack (a channel out of 0 to 7 is
  // ignored).
  void PushArchive(int channel, uint64_t handle);
  // Removes and closes the most recently pushed archive over all channels (on equal orders the
  // lower channel's). Nothing pushed: "Archive stack is unbalanced. (InstallerState::PopArchive)".
  InstallerStatus PopArchive();
  // The channel whose top entry has the highest order number, or -1.
  int TopArchiveChannel() const;
  // The top entry of that channel, or null.
  const ArchiveEntry* TopArchive() const;
  // The end of a phase: pops every archive (newest first), closes the repack target, forgets the
  // disc, empties the source, base and target paths, and sets the order counter back to 6000 and
  // the pass to 0. Statuses are dropped.
  void PopAllArchives();

  // ---- Reuse and patch archives ----
  void AddReuseArchive(uint64_t handle);
  void AddPatchArchive(uint64_t handle);
  bool HasReuseArchives() const { return !m_reuse.empty(); }
  // Closes and removes every reuse archive whose name equals the path (slash form, without regard
  // to case); one whose close fails stays.
  void CloseReuseArchive(const std::string& path);
  // Close and remove the entries newest first; a failed close ends the call with its error and
  // leaves the older entries.
  InstallerStatus ClearReuseArchives();
  InstallerStatus ClearPatchArchives();
  // The archives to search for a channel, in search order: the reuse archives, the patch archives
  // (each in adding order), then the channel's stack from the oldest entry. Kept until a change
  // to those lists; the reference stays valid until the next call.
  const std::vector<ArchiveEntry>& GetArchiveSearchList(int channel);
  PatchListTable& PatchListEntries() { return m_patchList; }

  // ---- Repack target and disc ----
  void SetRepackTarget(IRepackTarget* target) { m_repackTarget = target; }
  IRepackTarget* GetRepackTarget() const { return m_repackTarget; }
  // Closes the current target and forgets it (it is not deleted); answers its close status, ok
  // when there is none.
  InstallerStatus CloseRepackTarget();
  void PushDisc(std::string first, std::string second, std::string third);
  void PopDisc();
  const std::array<std::string, 3>& Disc() const { return m_disc; }

  // ---- Other operations ----
  void EnterNonfatal() { ++nonfatalDepth; }
  // The end of a nonfatal block (the depth never goes below 0).
  void LeaveNonfatal() {
    if (nonfatalDepth > 0) --nonfatalDepth;
  }
  bool InNonfatal() const { return nonfatalDepth > 0; }
  // True when no languages were selected or the code is one of them (exact comparison).
  bool IsLanguageSelected(const std::string& localeCode) const;
  // Stores the program in slash form and its twin: the path with ".patch" before the extension
  // of its last component ("Game.app": "Game.patch.app"), or after it when it has none. Null
  // empties both.
  void SetLaunchOnShutdown(const char* path);
  // Between runs: PopAllArchives, empties the install path, the product folder text, the
  // uninstall lines and the games-explorer identifier, sets the nonfatal depth and the byte
  // total to 0, then clears the reuse and patch archives. Statuses are dropped.
  void Reset();

  // ---- Jobs ----
  StatusQueue& Statuses() { return m_statuses; }
  // The installer's job controller, once its maker has installed it (null before).
  Quillmar::Jobs::JobController* JobController() const { return m_jobController.get(); }
  void SetJobController(std::unique_ptr<Quillmar::Jobs::JobController> controller) {
    m_jobController = std::move(controller);
  }
  // Held by the repack code while it changes shared repack data.
  Quillmar::Lock::RecursiveMutex& RepackLock() { return m_repackLock; }

  // ---- Fields read and written directly ----
  std::string repackTargetFile;   // the file the current repack target writes
  std::string installPath;        // the install folder of the run
  std::string uninstallFolder;    // the folder of the uninstall data, set by the product rules
  std::string productFolderText;  // derived by the product rules when the install path is set
  std::string sourcePath;
  std::string basePath;
  std::string targetPath;
  int32_t nonfatalDepth = 0;
  int32_t pass = 0;
  uint64_t byteTotal = 0;                   // bytes the install will write
  std::vector<std::string> uninstallLines;  // XML lines queued for the uninstall data
  int32_t patchCheckState = 0;
  std::string patchCheckText;
  std::string launchOnShutdownPath;  // slash form
  std::string launchOnShutdownTwin;
  std::string gamesExplorerId;  // the game's registration identifier, for the task commands
  bool launchOnShutdown = true;
  bool rebaseline = false;
  bool localeCodeSet = false;
  std::vector<std::string> selectedLanguages;
  uint32_t jobSizeLimit = kDefaultJobSizeLimit;
  std::vector<std::string> runArguments;

 private:
  InstallerStatus ClearArchiveList(std::vector<ArchiveEntry>& list, const char* where);
  void MarkDirtyFor(int channel) {
    if (channel == m_cachedChannel) m_searchDirty = true;
  }

  std::unique_ptr<Quillmar::Jobs::JobController> m_jobController;
  StatusQueue m_statuses;
  std::array<std::vector<ArchiveEntry>, kArchiveChannels> m_stacks;
  std::vector<ArchiveEntry> m_reuse;
  std::vector<ArchiveEntry> m_patch;
  std::vector<ArchiveEntry> m_searchList;
  bool m_searchDirty = true;
  int m_cachedChannel = 0;
  PatchListTable m_patchList;
  IRepackTarget* m_repackTarget = nullptr;
  std::array<std::string, 3> m_disc;
  int32_t m_archiveOrder = kFirstArchiveOrder;
  Quillmar::Lock::RecursiveMutex m_repackLock;
};

// The process's installer state, made on first use. It is never destroyed: the run's own reset
// closes what a run opened, and nothing is closed during the process's exit, when the archive
// library may already be gone.
InstallerState& GetInstallerState();
// Resets the state and puts a fresh one in its place. For tests, while no run is going on.
void ResetInstallerStateForTesting();

}  // namespace Installer
