/*
 * Tries fallocate first and turns to posix_fallocate only where the former is unsupported.
 */
#include "platform/SpaceReservation.h"

#include <errno.h>
#include <fcntl.h>

namespace Quillmar::Platform {

int ReserveFileSpace(int descriptor, uint64_t length) {
  if (length == 0) return 0;
  if (fallocate(descriptor, 0, 0, static_cast<off_t>(length)) == 0) return 0;
  const int error = errno;
  if (error != EOPNOTSUPP && error != ENOSYS) return error;
  // This call returns the error number itself and does not set errno.
  return posix_fallocate(descriptor, 0, static_cast<off_t>(length));
}

}  // namespace Quillmar::Platform
