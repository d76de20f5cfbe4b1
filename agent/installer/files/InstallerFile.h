// One file on disk as the installer reads and writes it: install script tables, logs, uninstall
// data, the files and resource forks that repack targets produce, and files copied whole. It
// holds a file handle of the archive library, which reaches disk files through the core file
// interface, and answers every outcome as an InstallerStatus whose message is a localized
// "{Key}" text (Messages.h); details are 108 for open and size problems, 102 (with the path) for
// a failed read, 104 for a failed write, 105 (with the missing byte count) for a failed resize,
// 111 for misuse.
//
// When a file cannot be created because of its own permissions or its folder's, the installer
// asks the Vedev to repair them (PermissionRepair.h) and tries again; a user who declines cancels
// the run.
//
// Paths may use "\" or "/"; while a file is open the object holds its path in slash form. An
// object belongs to the thread that uses it; not copied. The destructor closes the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Installer {

using ByteBuffer = std::vector<uint8_t>;

struct TypeAndCreator {
  uint32_t type = 0;
  uint32_t creator = 0;
};

class InstallerFile {
 public:
  InstallerFile() = default;
  ~InstallerFile();
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;

  // Opens an existing file for reading and, where allowed, writing (read-only when writing is
  // refused). An open object refuses with "{File%sAlreadyOpenedAs%s}" and keeps its file.
  InstallerStatus Open(const std::string& path);
  // Open of the file's resource fork (platform/FinderInfo.h says where it lives).
  InstallerStatus OpenRF(const std::string& path);
  // Opens for writing, creating the file or emptying it. Repairs permissions as above; a
  // declined repair answers code 4 "Elevation canceled", an unavailable one "SecondLogon
  // disabled" (the folder's: "SecondLogon Disabled"), both after asking the run to cancel. An
  // open object refuses as Open does.
  InstallerStatus Create(const std::string& path);
  InstallerStatus CreateRF(const std::string& path);

  // Reads exactly `size` bytes at the current position; fewer is a read failure.
  InstallerStatus Read(uint32_t size, void* buffer);
  // Writes `size` bytes at the current position.
  InstallerStatus Overwrite(uint32_t size, const void* buffer);
  // The same on any archive-library handle (repack targets write through their own).
  static InstallerStatus OverwriteAt(KFileHandle handle, uint32_t size, const void* buffer);
  // The length; 4 GiB or more gives a warning and 4294967295.
  InstallerStatus GetFileSize(uint32_t* size);
  // Sets the length. A failure carries the bytes the volume lacks for it as detail 105.
  InstallerStatus Resize(uint32_t size);
  // Closes; closing a closed object is a success.
  InstallerStatus Close();

  bool IsOpen() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  KFileHandle Handle() const { return m_handle; }

  // The Finder information of a file by path. Flag failures are errors; type and creator
  // failures are warnings, and GetTypeAndCreator leaves `out` untouched on failure.
  static InstallerStatus SetFinderFlags(const std::string& path, uint16_t flags);
  static InstallerStatus SetTypeAndCreator(const std::string& path, TypeAndCreator codes);
  static InstallerStatus GetTypeAndCreator(const std::string& path, TypeAndCreator* out);

  // The text, or "<unknown>" when it is empty (for messages).
  static std::string DisplayPath(const std::string& text);

 private:
  InstallerStatus AlreadyOpen(const std::string& path, const char* where) const;
  bool CreateHandle(const std::string& slashPath);
  // Handles a repair's answer; true when the caller should go on.
  bool RepairAnswer(int32_t answer, const char* unavailableText, InstallerStatus* refusal,
                    const std::string& slashPath);

  std::string m_path;
  KFileHandle m_handle = nullptr;
};

// Reads the whole file into `out`. On failure `out` is empty; a file of 4 GiB or more is refused
// with the size message as an error.
InstallerStatus ReadWholeFile(const std::string& path, ByteBuffer* out);

}  // namespace Installer
