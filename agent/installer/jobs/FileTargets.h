// The two repack targets that write plain files under the run's target path: FileTarget (the
// file itself) and ForkTarget (its data fork or resource fork, chosen by the source name's "DF."
// or "RF." prefix).
//
// The destination path is the run's target path followed by the destination name (no separator
// added). Each file is planned with the conflict manager in the conflict check and written under
// its working path for the current pass.
#pragma once

#include <string>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/jobs/RepackTarget.h"

namespace Installer {

// The run's target path joined with the destination name.
std::string DestinationPath(const std::string& destination);

class FileTarget : public RepackTarget {
 public:
  using RepackTarget::RepackTarget;
  ~FileTarget() override;

  bool IsBlockWritable() override { return true; }
  InstallerStatus ConflictCheckFile(const std::string& destination) override;
  InstallerStatus ConflictCheck() override { return InstallerStatus(); }
  // Options "key/value/key/value...": "type_and_creator/TTTTCCCC" sets the file's type and
  // creator codes; pairs are read from the start up to the first empty key or value.
  InstallerStatus Open(const std::string& destination, const std::string& source, uint32_t size,
                       const std::string& options, uint32_t flags, KFileHandle* handle) override;
  InstallerStatus Write(KFileHandle handle, const void* data, uint32_t length,
                        int64_t offset) override;
  using RepackTarget::Close;
  // Counts the bytes written, rounded up to 4096, as installed.
  InstallerStatus Close(KFileHandle handle) override;
  // Empties the file, then closes it.
  InstallerStatus Abort(KFileHandle handle) override;
  // Waits, blinking "{WaitingForFileClose}", while a program runs from the destination (a
  // cancel ends the wait with code 4 "{FilesMustBeClosed}").
  InstallerStatus Preflight(const std::string& destination) override;
  // After an "Info.plist" was written, touches the bundle two folders above it.
  InstallerStatus Postflight(const std::string& destination) override;
  InstallerStatus ReleaseTarget() override;
  float DurationFactor() override { return 1.0f; }
  float DiskSpaceFactor() override { return 1.0f; }

  bool TakesFileInParts() override { return true; }
  InstallerStatus OpenParts(const std::string& destination, const std::string& options,
                            InstallerFile* file) override;
  // Counts `bytes`, rounded up to 4096, as installed.
  InstallerStatus CloseParts(InstallerFile* file, uint64_t bytes) override;
  InstallerStatus AbortParts(InstallerFile* file) override;

 protected:
  // Opens the destination's working file into `file` and applies the options.
  InstallerStatus OpenInto(InstallerFile& file, const std::string& destination,
                           const std::string& options);

  InstallerFile m_file;
  uint64_t m_bytesWritten = 0;
};

class ForkTarget : public FileTarget {
 public:
  using FileTarget::FileTarget;

  bool IsBlockWritable() override { return false; }
  // A fork's trailer is read from its whole data.
  bool TakesFileInParts() override { return false; }
  InstallerStatus Open(const std::string& destination, const std::string& source, uint32_t size,
                       const std::string& options, uint32_t flags, KFileHandle* handle) override;
  // A data-fork write of 32 bytes or more that ends in a ":VER" trailer applies it: bit 0 of its
  // flags keeps the trailer out of the file, bit 1 sets type and creator, bit 3 the Finder flags.
  InstallerStatus Write(KFileHandle handle, const void* data, uint32_t length,
                        int64_t offset) override;
  using RepackTarget::Close;
  // Counts the declared size, rounded up to 4096, as installed.
  InstallerStatus Close(KFileHandle handle) override;
  InstallerStatus Preflight(const std::string& destination) override { return InstallerStatus(); }
  InstallerStatus Postflight(const std::string& destination) override { return InstallerStatus(); }

 private:
  bool m_resourceFork = false;
  uint32_t m_declaredSize = 0;
};

}  // namespace Installer
