// The narrow hooks through which this level calls the parts of the archive library (and of the
// core) that are built on top of it or beside it: table loading, name lookup over all archives,
// header repair, the partial data file trailer check, the stack crawl for the archive log and the
// release of a thread's compression arena.
//
// Each hook is a plain function pointer, null at start; while a hook is null the operation behaves
// as its caller does when that part is absent, as stated beside each. Set them at start-up, before
// archives are opened; reads are not synchronised with a later change.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Kavex {

struct ArchiveRecord;
class IArchiveFile;

struct LibraryHooks {
  // Reads the tables of an opened archive into archive->tables. Null: the tables cannot be read
  // (an open with flag 0x800 fails with 2200).
  bool (*loadTables)(ArchiveRecord* archive) = nullptr;
  // Reads the special files of tables just loaded under the record mutex: with convert, turns
  // the classic tables into extended ones first. Null: the tables stay as they were read.
  void (*loadSpecialFiles)(ArchiveRecord* archive, bool convert) = nullptr;
  // Finds a name in all open archives; answers the handle of the archive holding it, 0 when none.
  // Null: no name is found.
  uint64_t (*findInOpenArchives)(const char* name) = nullptr;
  // Repair of a version-3 header whose MD5 does not match: re-reads [position, position + count)
  // into buffer. Null: repair does not succeed.
  bool (*repairHeaderV3)(IArchiveFile* file, uint8_t* buffer, int64_t position,
                         uint32_t count) = nullptr;
  // Repair of the header area of an archive opened with flag 0x8. Null: repair does not succeed.
  bool (*repairHeaderArea)(IArchiveFile* file, int64_t position, uint32_t count) = nullptr;
  // Whether the bytes behind an archive, from `offset` to the file's end, are a valid partial
  // data file trailer whose bitfield marks every block present. Null: not complete.
  bool (*isPartialTailComplete)(IArchiveFile* file, int64_t offset) = nullptr;
  // Writes up to `maxFrames` symbolised frames of the caller's stack, skipping `skip`, one per
  // line into buffer. Null: no frames are written.
  void (*describeStack)(char* buffer, size_t size, int skip, int maxFrames) = nullptr;
  // Frees the calling thread's compression scratch arena at teardown. Null: nothing to free.
  void (*releaseThreadArena)() = nullptr;
};

// The process-wide hooks (never null).
LibraryHooks& GetLibraryHooks();

}  // namespace Quillmar::Kavex
