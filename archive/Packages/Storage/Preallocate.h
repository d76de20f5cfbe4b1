// Reserving a data file's space before its data arrive, and the runner that the plain file
// layer's Open calls for the preallocation mode bits.
//
// Every function needs a record (Quillmar::File::PreallocateInfo) and reports through it (its
// status word), the thread's file error code and an error detail with the file-system tag.
// The fast way reserves the blocks in one call and is used only by a process running as the
// superuser; the slow way writes zeros in chunks of 1,000,000 to 100,000,000 bytes and asks the
// record's progress callback after each chunk, which may cancel (status 5). Any thread may call;
// a handle is used by one thread at a time.
#pragma once

#include <cstdint>

#include "core/System/File/FileTypes.h"

namespace Quillmar::File {

// Mode bit 0x2000 of the handle tries the fast way first (true when it works), then bit 0x4000
// the slow way; neither bit: false.
bool Preallocate(Handle* handle, PreallocateInfo* record);
// Writes zeros from the file's end up to the record's target size (cutting a longer file to
// it). Status 3 when the target is reached, 5 when the callback cancelled. A write that fails
// for lack of room leaves the disk-full code (11) as the thread's file error code.
bool PreallocateSlow(Handle* handle, PreallocateInfo* record);
// Whether the thread's file error code says the disk (or the file system's size limit) has no
// room: trying again cannot succeed until room is made.
bool FailedForLackOfRoom();
// Creates the missing parent folders, opens the path with the mode, runs PreallocateSlow and
// closes; false when the folders or the open fail.
bool PreallocateSlowOpen(const char* path, uint32_t mode, PreallocateInfo* record);
// The same with the fast way; an open failure sets error 4.
bool PreallocateFastOpen(const char* path, uint32_t mode, PreallocateInfo* record);

namespace Posix {
// The fast way: false at once unless the effective user is the superuser; then the space is
// reserved and the file sized to the target. Status 4 on success; failures set 100 + the system
// error number.
bool PreallocateFast(Handle* handle, PreallocateInfo* record);
}  // namespace Posix

}  // namespace Quillmar::File

namespace Quillmar::Storage {

// The preallocation of a path that the plain layer's Open runs (File::SetPreallocateRunner):
// mode bits 0x2000 / 0x4000 choose the ways as Preallocate does; a mode without either bit
// (the plain layer takes them off before it calls) tries the fast way, then the slow one.
bool RunPreallocation(const char* path, uint32_t mode, File::PreallocateInfo* record);
// Installs RunPreallocation as the file interface's runner. Call at start-up.
void InstallPreallocator();

}  // namespace Quillmar::Storage
