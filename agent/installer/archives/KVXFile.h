// One file inside an archive (or found among the open archives), as the installer reads it: the
// archive library's file handle and the archive it came from, with every failure of the library
// answered as an InstallerStatus of code 3 whose message is a localized "{Key}" text naming the
// file and the archive (detail 108 for a failed open, 111 otherwise).
//
// Archive handles are the library's 64-bit values: 0 is none, and in an open it means "search
// every open archive". A file read from an archive stays readable after its archive was closed.
//
// A plain object owned by whoever declares it; one thread at a time; not copied. The destructor
// closes the file.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Installer {

// The display name of an archive in messages: "<any>" for 0, its path when the library can name
// it, else "<unknown>".
std::string ArchiveDisplayName(uint64_t archive);

class KVXFile {
 public:
  // An MD5 of all zeros accepts any content.
  static constexpr uint8_t kAnyMD5[16] = {};

  KVXFile() = default;
  ~KVXFile();
  KVXFile(const KVXFile&) = delete;
  KVXFile& operator=(const KVXFile&) = delete;

  // Opens `name` in `archive` (0: the open archives, and the disk by the name's path) into `out`
  // with the library's open flags (0 or 1024). With archive 0 the archive the file was found in
  // is written back to `archive`. `expectedStoredSize` is handed to the library unchanged (-1:
  // any). This object's own file is not touched.
  InstallerStatus OpenFromArchive(const std::string& name, const uint8_t md5[16],
                                  uint64_t& archive, uint32_t flags, KFileHandle* out,
                                  int64_t expectedStoredSize = -1);
  // The same with the library's block index hint, in and out.
  InstallerStatus OpenFromArchiveList(const std::string& name, const uint8_t md5[16],
                                      uint32_t& blockIndex, uint64_t& archive, uint32_t flags,
                                      KFileHandle* out, int64_t expectedStoredSize = -1);
  // OpenFromArchive, then the new file drops its hold on its archives.
  InstallerStatus OpenAndCheck(const std::string& name, const uint8_t md5[16], uint64_t& archive,
                               uint32_t flags, KFileHandle* out, int64_t expectedStoredSize = -1);

  // Opens into this object (flags 0) and keeps the archive. An open object closes its file
  // first.
  InstallerStatus Open(const std::string& name, const uint8_t md5[16], uint64_t archive,
                       int64_t expectedStoredSize = -1);
  InstallerStatus Open(const std::string& name, uint64_t archive) {
    return Open(name, kAnyMD5, archive);
  }
  InstallerStatus Open(const std::string& name, const uint8_t md5[16]) {
    return Open(name, md5, 0);
  }
  // Whether the archive holds the file, without opening it; when it does, the archive is kept.
  // Not there: an error with an empty message (detail 108).
  InstallerStatus OpenInStorage(const std::string& name, const uint8_t md5[16], uint64_t archive);
  InstallerStatus Close();

  bool IsOpen() const { return m_file != nullptr; }
  KFileHandle GetHandle() const { return m_file; }
  uint64_t GetArchive() const { return m_archive; }
  // The open file's name; "" without one.
  std::string GetName() const;
  // The MD5 the archive stores for the file; all zeros without one.
  void GetMD5(uint8_t out[16]) const;
  // The file's block flags word, which repack targets take over; 0 without a file.
  int32_t GetEntryWord() const;

  // The size (or the stored size); one that does not fit in 32 bits is an error.
  InstallerStatus GetFileSize(uint32_t* size) const;
  InstallerStatus GetCompressedFileSize(uint32_t* size) const;
  InstallerStatus GetSize(uint32_t* size) const { return GetFileSize(size); }
  // Reads exactly `count` bytes at the current position; fewer is a read failure.
  InstallerStatus Read(uint32_t count, void* buffer);

 private:
  KFileHandle m_file = nullptr;
  uint64_t m_archive = 0;
};

// Reads the whole file from the archive (0: the open archives) into `out`; empty on failure.
InstallerStatus ReadArchiveFile(const std::string& name, uint64_t archive, ByteBuffer* out);
inline InstallerStatus ReadArchiveFile(const std::string& name, ByteBuffer* out) {
  return ReadArchiveFile(name, 0, out);
}

}  // namespace Installer
