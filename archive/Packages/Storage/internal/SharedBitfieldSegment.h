// One bitfield in a named shared-memory segment, mapped by every process that has the same
// data file open.
//
// Segment layout (all words native 32-bit, little-endian on every target we build):
//   0    lock word: process id of the holder of the header lock, 0 when free (< 0 = damaged)
//   4    open count: opens of this bitfield summed over all processes
//   8    64 process-id slots (0 = free)
//   H    the bitfield bytes; H = 264 rounded up to the page size
// The object is H + byte count long. The header words are changed with atomic operations only,
// and the slot scan and the open count only under the header lock.
//
// Segment name: the absolute path with every separator made '/' (letter case kept: "A.bin" and
// "a.bin" are two files), the decimal byte count appended, the MD5 of that text as upper-case
// hex cut to 30 characters, then "-u" and the user id. The object is created with permissions
// 0600 and used only when it belongs to the calling user and nobody else may read or write it.
//
// An opener checks, under the header lock, that the object it mapped is still the one the name
// stands for; when the last user removed the name meanwhile, it opens again. So two processes
// never hold two bitfields of one data file.
//
// A process that is past the 64 slots is not listed (it never takes a live process's slot);
// its opens are still counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillmar::Storage {

inline constexpr int kSegmentSlotCount = 64;
inline constexpr size_t kSegmentHeaderBytes = 8 + 4 * kSegmentSlotCount;  // 264
inline constexpr uint32_t kSegmentPermissions = 0600;

// One open segment; made by OpenSharedSegment, freed by ReleaseSharedSegment.
struct SharedBitfieldSegment {
  std::string name;
  uint32_t dataSize = 0;  // the bitfield's byte count
  int descriptor = -1;
  uint8_t* data = nullptr;    // dataMapped bytes
  uint8_t* header = nullptr;  // headerSize bytes
  size_t dataMapped = 0;
  size_t headerSize = 0;

  int32_t* Words() const { return reinterpret_cast<int32_t*>(header); }
};

enum SegmentOpenAnswer : int {
  kSegmentFailed = 0,
  kSegmentFresh = 1,   // this process is its only user and no open was counted
  kSegmentShared = 2,  // other opens share its bits
};

// The name of the segment of a data file (see the format note); false for an overlong path.
bool MakeSegmentName(const char* absolutePath, uint32_t byteCount, std::string* out);
// Opens (creating when needed) the segment of a data file; *out gets the record unless the
// answer is kSegmentFailed.
int OpenSharedSegment(const char* absolutePath, uint32_t byteCount, SharedBitfieldSegment** out);
// The release function of shared bitfields: counts the open off, removes the name when no
// open or no live listed process is left, unmaps, closes and frees the record.
void ReleaseSharedSegment(void* segment);

// Called by OpenSharedSegment between mapping the object and taking its header lock (null: no
// call), so that a test can let another user release the segment at that moment.
void SetBeforeSegmentLockForTesting(void (*hook)());

}  // namespace Quillmar::Storage
