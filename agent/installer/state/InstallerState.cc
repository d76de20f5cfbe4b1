/*
 * Tracks the archives a run has opened and closes them in reverse order of opening. Entries sit on
 * one stack per channel, and their order numbers, taken from a shared counter, tell PopArchive
 * which stack holds the newest. The reuse and patch archives live in two lists of their own that
 * come first in each channel's search list. That combined list is cached for one channel and
 * rebuilt when a dirty flag or another channel asks for it. PopAllArchives ends a phase, and Reset
 * builds on it to end a run.
 */
#include "agent/installer/state/InstallerState.h"

#include <algorithm>
#include <cstring>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"

namespace Installer {

namespace {

// Closes the archive; the error status of a failed close, naming the archive.
InstallerStatus CloseArchive(uint64_t handle, const char* where) {
  // A null handle stands for an optional archive that was not found, so there is nothing to close
  // and the result is ok.
  if (handle == 0) return {};
  // Read before the close, because the error text needs the name and the handle is no longer
  // usable afterwards.
  const std::string name = ArchiveDisplayName(handle);
  if (KFileCloseArchive(handle)) return {};
  return InstallerStatus::Error(LocalizeFormat(
      std::string("{Error%dClosing%s} {ContactTechSupport} (") + where + ")",
      KFileGetLastError(), name));
}

}  // namespace

void RepackRecord::Init(const uint8_t firstDigest[16], const uint8_t secondDigest[16],
                        std::string textField, const uint8_t thirdDigest[16],
                        std::string secondTextField) {
  std::memcpy(first.data(), firstDigest, 16);
  std::memcpy(second.data(), secondDigest, 16);
  std::memcpy(third.data(), thirdDigest, 16);
  text = std::move(textField);
  secondText = std::move(secondTextField);
}

InstallerState::InstallerState() = default;

// Goes through Reset, so deleting the state closes the archives it still holds; a repack target
// that is still set must be alive at this point.
InstallerState::~InstallerState() {
  Reset();
}

void InstallerState::PushArchive(int channel, uint64_t handle) {
  if (channel < 0 || channel >= kArchiveChannels) return;
  // The counter is read here, not advanced: two pushes without a NextArchiveOrder between them
  // share one order number.
  m_stacks[static_cast<size_t>(channel)].push_back({handle, m_archiveOrder});
  MarkDirtyFor(channel);
}

int InstallerState::TopArchiveChannel() const {
  int best = -1;
  // Orders on the stacks count up from 6000, so a pushed entry beats this starting value.
  int32_t bestOrder = 0;
  for (int channel = 0; channel < kArchiveChannels; ++channel) {
    const std::vector<ArchiveEntry>& stack = m_stacks[static_cast<size_t>(channel)];
    // With tops 6001 on channel 2 and 6002 on channel 5 the answer is 5; with 6001 on both, the
    // strict comparison keeps channel 2.
    if (!stack.empty() && stack.back().order > bestOrder) {
      best = channel;
      bestOrder = stack.back().order;
    }
  }
  return best;
}

const ArchiveEntry* InstallerState::TopArchive() const {
  const int channel = TopArchiveChannel();
  return channel < 0 ? nullptr : &m_stacks[static_cast<size_t>(channel)].back();
}

InstallerStatus InstallerState::PopArchive() {
  const int channel = TopArchiveChannel();
  if (channel < 0) return InstallerStatus::Error("Archive stack is unbalanced. (InstallerState::PopArchive)");
  std::vector<ArchiveEntry>& stack = m_stacks[static_cast<size_t>(channel)];
  const ArchiveEntry entry = stack.back();
  // The entry leaves the stack before the close, so a failed close cannot bring the same entry up
  // again at the next call.
  stack.pop_back();
  MarkDirtyFor(channel);
  return CloseArchive(entry.handle, "InstallerState::PopArchive");
}

void InstallerState::PopAllArchives() {
  size_t count = 0;
  for (const std::vector<ArchiveEntry>& stack : m_stacks) count += stack.size();
  // The count is taken beforehand and each call removes one entry whether or not its close
  // succeeds, so the loop ends with all stacks empty.
  for (size_t i = 0; i < count; ++i) PopArchive();
  if (m_repackTarget != nullptr) CloseRepackTarget();
  PopDisc();
  sourcePath.clear();
  basePath.clear();
  targetPath.clear();
  // Put back only once the stacks are empty; an entry left over with a high order would otherwise
  // be closed before the newer ones of the next phase.
  m_archiveOrder = kFirstArchiveOrder;
  pass = 0;
}

void InstallerState::AddReuseArchive(uint64_t handle) {
  m_reuse.push_back({handle, kReuseArchiveOrder});
  // Set without looking at the channel, because the reuse and patch lists are part of the search
  // list of every channel.
  m_searchDirty = true;
}

void InstallerState::AddPatchArchive(uint64_t handle) {
  m_patch.push_back({handle, kPatchArchiveOrder});
  m_searchDirty = true;
}

void InstallerState::CloseReuseArchive(const std::string& path) {
  const std::string wanted = ToSlashPath(path);
  for (size_t i = 0; i < m_reuse.size();) {
    const std::string name = ToSlashPath(ArchiveDisplayName(m_reuse[i].handle));
    // The null check comes before the close, so entries without a handle stay in the list.
    if (m_reuse[i].handle != 0 && Quillmar::String::EqualsNoCase(name.c_str(), wanted.c_str()) &&
        KFileCloseArchive(m_reuse[i].handle)) {
      m_reuse.erase(m_reuse.begin() + static_cast<std::ptrdiff_t>(i));
      m_searchDirty = true;
      // Erasing moves the next entry to index i, so the index must not advance here or that entry
      // would be passed over.
      continue;
    }
    ++i;
  }
}

// Each entry is removed before its close is tried, so the one that fails is gone as well and a
// further call carries on with the next older entry.
InstallerStatus InstallerState::ClearArchiveList(std::vector<ArchiveEntry>& list,
                                                 const char* where) {
  while (!list.empty()) {
    const ArchiveEntry entry = list.back();
    list.pop_back();
    m_searchDirty = true;
    InstallerStatus status = CloseArchive(entry.handle, where);
    if (status.IsFailure()) return status;
  }
  return {};
}

InstallerStatus InstallerState::ClearReuseArchives() {
  return ClearArchiveList(m_reuse, "InstallerState::ClearReuseArchives");
}

InstallerStatus InstallerState::ClearPatchArchives() {
  return ClearArchiveList(m_patch, "InstallerState::ClearPatchArchives");
}

const std::vector<ArchiveEntry>& InstallerState::GetArchiveSearchList(int channel) {
  // A push on a channel other than the cached one leaves the flag alone; the channel comparison
  // forces the rebuild when that channel is asked for.
  if (!m_searchDirty && m_cachedChannel == channel) return m_searchList;
  m_cachedChannel = channel;
  m_searchList.clear();
  m_searchList.insert(m_searchList.end(), m_reuse.begin(), m_reuse.end());
  m_searchList.insert(m_searchList.end(), m_patch.begin(), m_patch.end());
  // A channel out of range gets the reuse and patch archives only.
  if (channel >= 0 && channel < kArchiveChannels) {
    const std::vector<ArchiveEntry>& stack = m_stacks[static_cast<size_t>(channel)];
    m_searchList.insert(m_searchList.end(), stack.begin(), stack.end());
  }
  m_searchDirty = false;
  return m_searchList;
}

InstallerStatus InstallerState::CloseRepackTarget() {
  InstallerStatus result;
  if (m_repackTarget != nullptr) result.Merge(m_repackTarget->Close());
  // The target is forgotten even when its close failed, so it is not closed twice.
  m_repackTarget = nullptr;
  return result;
}

// Holds a single disc: a second call replaces the texts of the first, and PopDisc empties them
// without bringing earlier ones back.
void InstallerState::PushDisc(std::string first, std::string second, std::string third) {
  m_disc = {std::move(first), std::move(second), std::move(third)};
}

void InstallerState::PopDisc() {
  for (std::string& text : m_disc) text.clear();
}

bool InstallerState::IsLanguageSelected(const std::string& localeCode) const {
  return selectedLanguages.empty() ||
         std::find(selectedLanguages.begin(), selectedLanguages.end(), localeCode) !=
             selectedLanguages.end();
}

void InstallerState::SetLaunchOnShutdown(const char* path) {
  if (path == nullptr) {
    launchOnShutdownPath.clear();
    launchOnShutdownTwin.clear();
    return;
  }
  launchOnShutdownPath = ToSlashPath(path);
  const char* text = launchOnShutdownPath.c_str();
  // The split offset: in "Apps/Game.app" the extension starts at 9, which gives "Apps/Game" +
  // ".patch" + ".app".
  const size_t extension = static_cast<size_t>(Quillmar::File::FindExtension(text) - text);
  launchOnShutdownTwin = launchOnShutdownPath.substr(0, extension) + ".patch" +
                         launchOnShutdownPath.substr(extension);
}

// Fields not touched here, such as the selected languages, the launch paths, the patch list table
// and the run arguments, keep their values.
void InstallerState::Reset() {
  PopAllArchives();
  installPath.clear();
  uninstallFolder.clear();
  productFolderText.clear();
  uninstallLines.clear();
  gamesExplorerId.clear();
  nonfatalDepth = 0;
  byteTotal = 0;
  ClearReuseArchives();
  ClearPatchArchives();
}

namespace {

// Returns a reference to the pointer itself, so that ResetInstallerStateForTesting can swap the
// object behind it.
InstallerState*& StatePointer() {
  static InstallerState* state = new InstallerState();
  return state;
}

}  // namespace

InstallerState& GetInstallerState() {
  return *StatePointer();
}

void ResetInstallerStateForTesting() {
  InstallerState*& state = StatePointer();
  // References obtained from GetInstallerState before this point become invalid.
  delete state;
  state = new InstallerState();
}

}  // namespace Installer
