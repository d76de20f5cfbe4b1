/*
 * Wraps the POSIX shared-memory calls and turns their failures into -1, false or null. The usual
 * path is to open by name, resize, map, and later unmap and close. Removing the name is a separate
 * step.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Quillmar::Platform {

namespace {
std::string SystemName(const char* name) {
  // The system wants a leading slash: "abc" becomes "/abc", and a null name becomes "/".
  return std::string("/") + (name != nullptr ? name : "");
}
}  // namespace

int SharedMemoryOpen(const char* name, uint32_t permissions) {
  return shm_open(SystemName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
}

int SharedMemoryOpenExisting(const char* name) {
  return shm_open(SystemName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
}

bool SharedMemoryGetStatus(int descriptor, SharedMemoryStatus* out) {
  struct stat status;
  if (out == nullptr || fstat(descriptor, &status) != 0) return false;
  out->ownerId = static_cast<uint32_t>(status.st_uid);
  // The mask drops the file-type bits, so a mode of 0100600 gives 0600.
  out->permissions = static_cast<uint32_t>(status.st_mode & 0777);
  out->length = static_cast<uint64_t>(status.st_size);
  out->device = static_cast<uint64_t>(status.st_dev);
  out->inode = static_cast<uint64_t>(status.st_ino);
  return true;
}

bool SharedMemoryResize(int descriptor, uint64_t length) {
  // A newly created object has length 0 and needs this before its mapped pages can be touched.
  return ftruncate(descriptor, static_cast<off_t>(length)) == 0;
}

void SharedMemoryClose(int descriptor) {
  if (descriptor >= 0) close(descriptor);
}

bool SharedMemoryUnlink(const char* name) {
  return shm_unlink(SystemName(name).c_str()) == 0;
}

void* SharedMemoryMap(int descriptor, uint64_t offset, size_t length) {
  void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor,
                       static_cast<off_t>(offset));
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated for the callers.
  return address == MAP_FAILED ? nullptr : address;
}

void SharedMemoryUnmap(void* address, size_t length) {
  if (address != nullptr) munmap(address, length);
}

size_t SharedMemoryPageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

}  // namespace Quillmar::Platform
