// Archive enumerators: the names of an archive below a base path, one per step. Kavex archives
// list their name list (in name order, or in block order); folder archives list the disk.
//
// An enumerator belongs to one thread. A Kavex enumerator keeps the archive's name list acquired
// while it lives (so it is not emptied); changing the archive while it is enumerated is not
// supported.
#pragma once

#include <cstdint>

namespace Quillmar::Kavex {

// Enumeration flags.
enum EnumerateFlag : uint32_t {
  kEnumerateRecursive = 0x1,
  kEnumerateFiles = 0x2,
  kEnumerateFolders = 0x4,
  kEnumerateDeleted = 0x8,
  kEnumerateBlockOrder = 0x10,
};

// Result codes of a step.
enum EnumerateResult : int {
  kEnumerateEnd = 0,
  kEnumerateEndIncomplete = 1,
  kEnumerateFile = 2,
  kEnumerateFolder = 3,
  kEnumerateDeleteMarker = 4,
  kEnumerateBufferTooSmall = 6,
};

// An open enumerator (KFileOpenArchiveEnumerator); the library's own.
class Enumerator;

}  // namespace Quillmar::Kavex

bool KFileOpenArchiveEnumerator(uint64_t archive, const char* path, uint32_t flags,
                                Quillmar::Kavex::Enumerator** out);
int KFileEnumerateArchive(Quillmar::Kavex::Enumerator* enumerator, char* buffer, uint32_t capacity);
bool KFileCloseArchiveEnumerator(Quillmar::Kavex::Enumerator* enumerator);
bool KFileSetArchiveEnumeratorPath(Quillmar::Kavex::Enumerator* enumerator, const char* path);
