/*
 * Gives the answers a repack target returns for operations it does not take, so a concrete target
 * overrides just those it supports and a job that calls another one gets an error status. It also
 * keeps one count of installed bytes for the whole process, and finds the run's current target in
 * the installer state.
 */
#include "agent/installer/jobs/RepackTarget.h"

namespace Installer {

namespace {

// Atomic, so that additions from several threads are not lost and need no lock.
std::atomic<uint64_t> g_installedBytes{0};

InstallerStatus NotAnArchive(const char* where) {
  return InstallerStatus::ErrorFromText(std::string("Current target is not an KVX archive. (") +
                                        where + ")");
}

}  // namespace

InstallerStatus RepackTarget::OpenCompressor(uint32_t size, uint32_t flags, KFileHandle* out) {
  return NotAnArchive("RepackTarget::OpenCompressor");
}

InstallerStatus RepackTarget::DoKVXCopy(KVXFile& source, const std::string& destination) {
  return NotAnArchive("RepackTarget::DoKVXCopy");
}

InstallerStatus RepackTarget::GetKVXArchive(uint64_t* archive) {
  return NotAnArchive("RepackTarget::GetKVXArchive");
}

InstallerStatus RepackTarget::SetKVXVersion(int32_t version) {
  return InstallerStatus::ErrorFromText(
      "Current target is not a streamed KVX archive. (RepackTarget::SetKVXVersion)");
}

InstallerStatus RepackTarget::EncodeStoredBlock(const std::string& destination, int64_t position,
                                                const uint8_t* contents, uint32_t size,
                                                std::vector<uint8_t>* block) {
  return InstallerStatus::ErrorFromText(
      "Current target is not a streamed KVX archive. (RepackTarget::EncodeStoredBlock)");
}

InstallerStatus RepackTarget::CopyStoredBlock(const std::string& destination, int64_t position,
                                              KFileHandle source, std::vector<uint8_t>* block) {
  return InstallerStatus::ErrorFromText(
      "Current target is not a streamed KVX archive. (RepackTarget::CopyStoredBlock)");
}

InstallerStatus RepackTarget::OpenParts(const std::string& destination, const std::string& options,
                                        InstallerFile* file) {
  return InstallerStatus::ErrorFromText(
      "Current target does not take files in parts. (RepackTarget::OpenParts)");
}

// Calls OpenParts just for its error, and that call is virtual: a target that overrides OpenParts
// must override this and AbortParts too, or closing would run its open with an empty destination.
InstallerStatus RepackTarget::CloseParts(InstallerFile* file, uint64_t bytes) {
  return OpenParts({}, {}, file);
}

InstallerStatus RepackTarget::AbortParts(InstallerFile* file) {
  return OpenParts({}, {}, file);
}

InstallerStatus RepackTarget::SetBitField() {
  return InstallerStatus::ErrorFromText(
      "Current target does not support BitFields. (RepackTarget::SetBitField)");
}

uint64_t InstalledByteCount() {
  return g_installedBytes.load();
}

void AddInstalledBytes(uint64_t bytes) {
  g_installedBytes.fetch_add(bytes);
}

void ResetInstalledByteCount() {
  g_installedBytes.store(0);
}

// The cast checks the kind at run time, so a target of another class gives null, as does having no
// target; callers must test the result.
RepackTarget* CurrentRepackTarget() {
  return dynamic_cast<RepackTarget*>(GetInstallerState().GetRepackTarget());
}

}  // namespace Installer
