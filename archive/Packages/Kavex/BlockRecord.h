// What an archive knows about one stored file: its block record, the flags of the block, the
// names of the special files an archive may hold, and the lookup of a name's block over the open
// archives.
//
// A block record is a plain value: the lookup and a file record hand out copies, and changing a
// copy changes nothing stored (a layer that places a file's bytes itself stores its record
// through SaveRecordBlock, LayerRecord.h). The flag values and the names are part of the stored
// format: they never change (KavexFormat.md).
#pragma once

#include <cstdint>

namespace Quillmar::Kavex {

struct ArchiveRecord;

// One block: the stored entry (with the 64-bit position joined from the hi-block table) plus the
// attribute columns.
struct BlockRecord {
  uint64_t dataPosition = 0;  // relative to the archive base
  uint64_t storedSize = 0;
  uint64_t fileSize = 0;
  uint32_t flags = 0;  // Format::BlockFlag
  uint64_t fileTime = 0;
  uint32_t crc32 = 0;
  uint8_t md5[16] = {};  // of the file's contents; zeros when the archive keeps none
  uint8_t signatureMarker = 0;
  uint8_t patchBit = 0;
};

}  // namespace Quillmar::Kavex

namespace Quillmar::Kavex::Format {

// ---- Block flags ----
enum BlockFlag : uint32_t {
  kBlockImploded = 0x00000100,
  kBlockCompressed = 0x00000200,
  kBlockCompressionMask = 0x0000FF00,
  kBlockEncrypted = 0x00010000,
  kBlockKeyAdjusted = 0x00020000,
  kBlockEncryptionMask = 0x000F0000,
  kBlockPatchFile = 0x00100000,
  kBlockPatchMask = 0x00F00000,
  kBlockTransformMask = 0x001FFF00,
  kBlockSingleUnit = 0x01000000,
  kBlockDeleteMarker = 0x02000000,
  kBlockSectorChecksums = 0x04000000,
  kBlockExists = 0x80000000,
};

// ---- Special files ----
inline constexpr const char* kListFileName = "(listfile)";
inline constexpr const char* kAttributesName = "(attributes)";
inline constexpr const char* kSignatureName = "(signature)";
inline constexpr const char* kUserDataName = "(user data)";
inline constexpr const char* kPatchMetadataName = "(patch_metadata)";

}  // namespace Quillmar::Kavex::Format

// The block of `name` in `archive`, or over all open archives in search order when `archive` is
// 0 (higher priority first; at equal priority the archive opened later), as KFileOpenFileEx
// finds it: `md5Filter` (may be null) asks for the block whose contents have that MD5, and the
// lookup flags are those of the open (kFileOpenSearchAfter: only archives searched after
// `archive`). True when an archive holds it: *outBlock (may be null) gets a copy of its block
// record, *outArchive (may be null) the handle of the archive where it was found. With
// outRecord (may be null; code outside the library passes null) the caller takes one reference
// to that archive's record. Any thread.
bool KFileGetFileEntry(uint64_t archive, const char* name, const uint8_t md5Filter[16],
                       uint32_t lookupFlags, uint64_t* outArchive,
                       Quillmar::Kavex::ArchiveRecord** outRecord,
                       Quillmar::Kavex::BlockRecord* outBlock);
