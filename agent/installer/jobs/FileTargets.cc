/*
 * Writes installed files to disk. Each destination name is joined to the run's target path,
 * planned with the conflict manager, then opened and written under the working path the manager
 * gives for the current pass. FileTarget keeps one file in m_file across Open, Write and Close,
 * while the parts calls do the same work on a file the caller owns. Close adds the size to the
 * installed byte count; Abort empties the file instead. ForkTarget uses the same m_file for one
 * fork and can take type, creator and Finder flags from a trailer in the data.
 */
#include "agent/installer/jobs/FileTargets.h"

#include <sys/time.h>

#include <cstring>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/ConflictPaths.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/Process/Process.h"
#include "core/System/String/String.h"

namespace Installer {

namespace {

constexpr uint32_t kTrailerMagic = 0x5245563A;  // ":VER"
// Of these 32 bytes the code reads the magic at offset 0, the flags at 8, the type at 12 and the
// creator at 16, all little-endian.
constexpr size_t kTrailerSize = 32;

uint32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The first character ends up in the most significant byte, so "TEXT" gives 0x54455854. The cast
// to uint8_t keeps characters from 0x80 up from spreading sign bits over the earlier ones.
uint32_t FourCharCode(const std::string& text) {
  uint32_t code = 0;
  for (char c : text) code = code << 8 | static_cast<uint8_t>(c);
  return code;
}

std::string WorkingPathOf(const std::string& destination) {
  return ConflictManager::Instance().GetWorkingPath(GetInstallerState().pass,
                                                    DestinationPath(destination));
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DestinationPath(const std::string& destination) {
  return GetInstallerState().targetPath + destination;
}

// ---- FileTarget ----

FileTarget::~FileTarget() = default;

// Plans the file for the current pass with the target's own uninstall setting, or the normal one
// when it has none.
InstallerStatus FileTarget::ConflictCheckFile(const std::string& destination) {
  return ConflictManager::Instance().AddFile(
      GetInstallerState().pass, DestinationPath(destination),
      Uninstall() != nullptr ? *Uninstall() : NormalUninstall(), Resolution(), false);
}

InstallerStatus FileTarget::OpenInto(InstallerFile& file, const std::string& destination,
                                     const std::string& options) {
  InstallerStatus status = file.Open(WorkingPathOf(destination));
  if (status.Code() >= kStatusWarning) return status;
  const std::vector<std::string> fields = LeadingFields(options, '/');
  // Fields are taken in pairs, and a last key without a value is passed over. The value must be
  // exactly 8 characters: "TEXTttxt" splits into type "TEXT" and creator "ttxt"; another length
  // leaves the codes unset.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i] == "type_and_creator" && fields[i + 1].size() == 8) {
      const TypeAndCreator codes{FourCharCode(fields[i + 1].substr(0, 4)),
                                 FourCharCode(fields[i + 1].substr(4))};
      status.Merge(InstallerFile::SetTypeAndCreator(file.Path(), codes));
    }
  }
  return status;
}

InstallerStatus FileTarget::Open(const std::string& destination, const std::string& source,
                                 uint32_t size, const std::string& options, uint32_t flags,
                                 KFileHandle* handle) {
  *handle = nullptr;
  InstallerStatus status = OpenInto(m_file, destination, options);
  if (status.Code() >= kStatusWarning) return status;
  *handle = m_file.Handle();
  m_bytesWritten = 0;
  return status;
}

InstallerStatus FileTarget::OpenParts(const std::string& destination, const std::string& options,
                                      InstallerFile* file) {
  return OpenInto(*file, destination, options);
}

// The bytes are counted before the close, so they stay counted even when the close fails.
InstallerStatus FileTarget::CloseParts(InstallerFile* file, uint64_t bytes) {
  AddInstalledBytes(RoundUpTo4096(bytes));
  return file->Close();
}

// The resize needs the file still open, so it comes first; the close runs even when the resize
// failed, and the merged status covers both.
InstallerStatus FileTarget::AbortParts(InstallerFile* file) {
  InstallerStatus status = file->Resize(0);
  status.Merge(file->Close());
  return status;
}

InstallerStatus FileTarget::Write(KFileHandle handle, const void* data, uint32_t length,
                                  int64_t offset) {
  m_bytesWritten += length;
  return InstallerFile::OverwriteAt(handle, length, data);
}

InstallerStatus FileTarget::Close(KFileHandle handle) {
  return CloseParts(&m_file, m_bytesWritten);
}

InstallerStatus FileTarget::Abort(KFileHandle handle) {
  return AbortParts(&m_file);
}

InstallerStatus FileTarget::Preflight(const std::string& destination) {
  const std::string path = DestinationPath(destination);
  // Where nothing stood at the path before the install, no program can be running from it, so the
  // process search is skipped.
  if (ConflictManager::Instance().GetObjectKindBefore(0, path) == kObjectNothing) return {};
  const std::string bundle = ToSlashPath(path);
  pid_t pid = 0;
  if (!Quillmar::Process::FindByBundlePath(bundle.c_str(), &pid, false)) return {};
  IRunHooks& hooks = GetRunHooks();
  // One round shows the message for 500 ms and clears it for 500 ms, so a cancel or the program's
  // exit is noticed about once a second. The cancel is looked at first and wins when both happen
  // in the same round.
  for (;;) {
    hooks.SetProgressMessage(LocalizeFormat("{WaitingForFileClose}"));
    hooks.Wait(500);
    hooks.SetProgressMessage({});
    hooks.Wait(500);
    if (hooks.IsCancelRequested()) {
      return InstallerStatus(kStatusCancelled, LocalizeFormat("{FilesMustBeClosed}"));
    }
    if (!Quillmar::Process::FindByBundlePath(bundle.c_str(), &pid, false)) {
      hooks.SetProgressMessage(LocalizeFormat("{PreparingToInstall}"));
      return {};
    }
  }
}

InstallerStatus FileTarget::Postflight(const std::string& destination) {
  if (!Quillmar::String::EqualsNoCase(FileNamePart(destination).c_str(), "Info.plist")) return {};
  // The bundle of the installed file: two folders above it, under the target path.
  std::string folder = DestinationPath(destination);
  // Each round drops the last path component: "/Apps/Game.app/Contents/Info.plist" becomes
  // "/Apps/Game.app/Contents", then "/Apps/Game.app". A path that runs out of slashes becomes
  // empty, and then nothing is touched.
  for (int level = 0; level < 2; ++level) {
    StripTrailingSlashes(folder);
    const size_t slash = folder.find_last_of("/\\");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  }
  StripTrailingSlashes(folder);
  // With a null time argument utimes sets both the access and the modification time to now.
  if (!folder.empty()) ::utimes(ToSlashPath(folder).c_str(), nullptr);
  return {};
}

InstallerStatus FileTarget::ReleaseTarget() {
  if (GetRunHooks().IsCancelRequested() && m_file.IsOpen()) m_file.Close();
  return {};
}

// ---- ForkTarget ----

InstallerStatus ForkTarget::Open(const std::string& destination, const std::string& source,
                                 uint32_t size, const std::string& options, uint32_t flags,
                                 KFileHandle* handle) {
  *handle = nullptr;
  // Kept for Close, which counts this size and not the bytes that reach Write.
  m_declaredSize = size;
  const std::string name = FileNamePart(source);
  const bool data = Quillmar::String::EqualsNoCaseN(name.c_str(), "DF.", 3);
  const bool resource = Quillmar::String::EqualsNoCaseN(name.c_str(), "RF.", 3);
  if (!data && !resource) {
    return InstallerStatus::Error(LocalizeFormat(
        "Couldn't identify destination fork of \"%s\"; the destination filename wasn't prefixed "
        "with either \"DF.\" or \"RF.\" {ContactTechSupport} (ForkTarget::Open)",
        ToSlashPath(source)));
  }
  m_resourceFork = resource && !data;
  const std::string working = WorkingPathOf(destination);
  InstallerStatus status = m_resourceFork ? m_file.OpenRF(working) : m_file.Open(working);
  // Every file has a resource fork where forks are native; here it may not exist yet.
  if (m_resourceFork && status.Code() >= kStatusWarning) {
    // The failed open is closed first, because m_file is used again to create the fork.
    m_file.Close();
    status = m_file.CreateRF(working);
  }
  if (status.Code() < kStatusWarning) *handle = m_file.Handle();
  m_bytesWritten = 0;
  return status;
}

InstallerStatus ForkTarget::Write(KFileHandle handle, const void* data, uint32_t length,
                                  int64_t offset) {
  // The trailer is looked for in the last 32 bytes of this one call, so the fork's data must
  // arrive in a single write. With length 1032 and flags 0x04000009, bit 0 cuts the length to
  // 1000, bit 1 is clear so type and creator stay as they are, and bit 3 sets the Finder flags to
  // the upper half, 0x0400. A failure to set either returns before any data is written.
  if (!m_resourceFork && length >= kTrailerSize) {
    const uint8_t* trailer = static_cast<const uint8_t*>(data) + length - kTrailerSize;
    if (LittleEndian32(trailer) == kTrailerMagic) {
      const uint32_t flags = LittleEndian32(trailer + 8);
      if ((flags & 1) != 0) length -= kTrailerSize;
      if ((flags & 2) != 0) {
        const InstallerStatus set = InstallerFile::SetTypeAndCreator(
            m_file.Path(), {LittleEndian32(trailer + 12), LittleEndian32(trailer + 16)});
        if (set.IsFailure()) return set;
      }
      if ((flags & 8) != 0) {
        const InstallerStatus set =
            InstallerFile::SetFinderFlags(m_file.Path(), static_cast<uint16_t>(flags >> 16));
        if (set.IsFailure()) return set;
      }
    }
  }
  return FileTarget::Write(handle, data, length, offset);
}

InstallerStatus ForkTarget::Close(KFileHandle handle) {
  AddInstalledBytes(RoundUpTo4096(m_declaredSize));
  return m_file.Close();
}

}  // namespace Installer
