// The hooks through which opening and reading files call the parts of the library built on top
// of them: repair of a file's data, patch chains and their locality, the locality helpers that
// fetch ranges of streamed archives, and the patch metadata of patch archives.
//
// Each hook is a plain function pointer, null at start; while a hook is null the operation
// behaves as stated beside it, which is what the operation does when that part is absent. Set
// them at start-up, before files are opened; reads are not synchronised with a later change.
#pragma once

#include <cstdint>
#include <vector>

namespace Quillmar::Util {
struct MD5Context;
}  // namespace Quillmar::Util

namespace Quillmar::Kavex {

struct FileRecord;

struct FileHooks {
  // Repairs the data of a file whose read of `count` bytes at `offset` into `buffer` failed (by
  // fetching good bytes again; the read is then repeated). Null: no repair is done
  // (KFileReadFile then reads once more with the force-repair flag, unless retry is off).
  bool (*repairFile)(FileRecord* record, void* buffer, int64_t offset, uint32_t count) = nullptr;
  // Locality of a patch file over its whole patch chain: 1, 0, or -1 when a level cannot be
  // resolved. Null: the patch file's own bytes are asked.
  int32_t (*isPatchRangeLocal)(uint64_t archive, const char* name) = nullptr;
  // Makes [offset, offset + count) of an archive file's storage present: waiting, or queued.
  // Null: the bytes are as local as the archive file says they are.
  bool (*makeLocal)(uint64_t archive, int64_t offset, int64_t count) = nullptr;
  bool (*makeLocalAsync)(uint64_t archive, int64_t offset, int64_t count) = nullptr;
  // Switches a patch file whose stored patch header was read and checked to the delta layer
  // (`header` holds the `count` bytes read). Null: the record keeps its stack and reads give the
  // stored patch bytes.
  bool (*switchToDelta)(FileRecord* record, const uint8_t* header, uint32_t count) = nullptr;
  // Loads the patch metadata of an archive. Null: an archive has no patch metadata (false).
  bool (*loadPatchMetadata)(uint64_t archive, std::vector<uint8_t>* out) = nullptr;
  // The whole-file check of a file under content check, read front to back to its end: `md5`
  // holds the running MD5 of the `hashed` bytes read. Answers whether the file is as its
  // signature says. Null: such files are read without the check.
  bool (*checkWholeFile)(FileRecord* record, Quillmar::Util::MD5Context* md5,
                         uint64_t hashed) = nullptr;
  // The two digests of a record's delta state. Null: no record has that state (false).
  bool (*deltaDigests)(FileRecord* record, uint8_t first[16], uint8_t second[16]) = nullptr;
};

// The process-wide hooks (never null).
FileHooks& GetFileHooks();

}  // namespace Quillmar::Kavex
