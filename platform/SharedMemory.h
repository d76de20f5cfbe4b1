// Named shared-memory objects that several processes map at once.
//
// A thin seam over the system's named shared memory: open-or-create by name, the object's
// owner and permissions, its length, shared read-write mappings and removal of the name.
// Nothing here keeps state; any thread may call. Descriptors and mappings belong to the caller,
// who gives them back with SharedMemoryClose and SharedMemoryUnmap (SharedMemoryObject and
// SharedMemoryMapping do it by themselves).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Platform {

// What fstat tells about an open object.
struct SharedMemoryStatus {
  uint32_t ownerId = 0;
  uint32_t permissions = 0;  // the low nine permission bits
  uint64_t length = 0;
  // Which object it is: two descriptors of one object have equal values, also after its name
  // was removed and given to a new object.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Opens the object `name` (no leading '/') read-write, creating it with `permissions` (the
// process umask applies) when it does not exist. -1 on failure.
int SharedMemoryOpen(const char* name, uint32_t permissions);
// Opens an existing object read-write; -1 when there is none.
int SharedMemoryOpenExisting(const char* name);
bool SharedMemoryGetStatus(int descriptor, SharedMemoryStatus* out);
bool SharedMemoryResize(int descriptor, uint64_t length);
void SharedMemoryClose(int descriptor);
// Removes the name; processes that have it mapped keep their mappings.
bool SharedMemoryUnlink(const char* name);
// Maps `length` bytes at `offset` (a multiple of the page size) shared and read-write; null on
// failure.
void* SharedMemoryMap(int descriptor, uint64_t offset, size_t length);
void SharedMemoryUnmap(void* address, size_t length);
// The system's page size.
size_t SharedMemoryPageSize();

}  // namespace Quillmar::Platform
