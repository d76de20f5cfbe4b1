// Whole-file replacement that a crash cannot leave half done: the new contents are written to a
// file beside the old one, flushed to the disk and renamed over the old file in one step. A
// reader of the path sees either the old file or the new one whole, never a mix or a cut file;
// a failure at any step leaves the old file as it was and removes the side file.
//
// The side file is "<path>.new-<process id>-<serial>" in the same folder (so the rename stays on
// one volume). The new file keeps the permissions of the file it replaces, less the write bits of
// group and others; an existing path that is not a plain file (a folder, a device, a pipe) is
// never replaced.
//
// Failures answer false and leave the file error code of the failing step (Quillmar::File::Error)
// in the calling thread's error record. Nothing is thrown.
//
// Threads: any thread. Two writers replacing one path at once do not mix their bytes: the last
// rename wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/System/File/FileTypes.h"

namespace Quillmar::File {

// Replaces the file at the path with the bytes (a missing file is created).
bool Replace(const char* path, const void* data, size_t size);
bool Replace(const char* path, std::string_view text);
// The same for a file that is data, never a program (settings, records): a file it creates gets
// 0666 less the process's creation mask instead of 0777 less the mask.
bool ReplaceData(const char* path, std::string_view text);

// Removes the side files of `path` that a replacement of a process no longer running left
// behind (it was killed between its first write and its rename); those of running processes,
// this one among them, stay. Answers how many were removed.
int RemoveAbandonedSideFiles(const char* path);

// Makes a file that CommitUnflushed put in place durable: its bytes, then the rename. False
// when the file cannot be opened or flushed.
bool FlushReplaced(const char* path);
// The same through a handle opened on the file once it was in place: the bytes flushed are that
// file's even when the path was removed or replaced since.
bool FlushReplaced(Handle* handle, const char* path);

// Makes the bytes written into an existing file durable (its name is not: see FlushFolder).
// False when it cannot be opened or flushed.
bool FlushFile(const char* path);
// Makes the renames and creations of names in a folder durable (best effort: not every file
// system can sync a folder).
void FlushFolder(const char* path);

// The same for contents written in parts. The side file is opened by the constructor; Commit
// flushes, closes and renames it. Dropped without a successful Commit, the side file is closed
// and removed and the old file stays. Used by one thread at a time; neither copied nor moved.
class Replacement {
 public:
  // `dataFile`: a file this replacement creates is data (see ReplaceData).
  explicit Replacement(const char* path, bool dataFile = false);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // False when the side file could not be made (the error code of its Open is left).
  bool IsOpen() const { return m_handle != nullptr; }
  // The side file, for callers that write through other helpers; null when not open.
  Handle* GetHandle() const { return m_handle; }
  // Appends the bytes; false when not open or the write fails (the replacement then stays
  // failed and Commit refuses).
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flush to the disk, close, rename over the path. True once the new file is in place; after
  // any answer the replacement is finished.
  bool Commit();
  // Close and rename over the path without waiting for the disk: the new file is in place for
  // readers at once, but a power loss may leave the old file, or the new one with bytes
  // missing, until FlushReplaced has run. Only for callers that keep the bytes elsewhere until
  // then (and can tell, after a crash, that the file may not be whole).
  bool CommitUnflushed();

 private:
  void Abandon();

  std::string m_path;
  std::string m_sidePath;
  Handle* m_handle = nullptr;
  bool m_failed = false;
};

}  // namespace Quillmar::File
