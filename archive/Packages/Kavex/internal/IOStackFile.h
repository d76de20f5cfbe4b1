// A disk file opened through an I/O layer stack, seen as an archive's underlying file
// (IArchiveFile): the core-file layer at the bottom and, as asked, the lock, stream-cipher,
// verified-write and IOAlignUnit layers above it.
//
// Counted like every IArchiveFile; the record and its stack state die with the object (the close
// request writes back what the layers hold). Serialised by the lock layer when it is in the
// stack, else used by one thread at a time.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/ArchiveFile.h"

namespace Quillmar::Kavex {

// Opens `path` with the core file mode `mode` through the stack of `stackFlags`; the key (any
// length, none when keyLength is 0) goes to the stream-cipher layer.
bool OpenIOStackFile(const char* path, uint32_t stackFlags, uint32_t mode, const uint8_t* key,
                     uint32_t keyLength, ArchiveFileRef* out);

// The stack word of a disk file opened as a file handle: 1; + 0x10 with flag 0x20; + 0xC0 with
// flag 0x40; + 0x100 with flag 0x80.
uint32_t IOFileStackFlags(uint32_t flags);

// The opener of archive files through I/O stacks (installed with SetArchiveFileOpener).
bool OpenArchiveFileThroughStack(const char* path, uint32_t flags, ArchiveFileRef* out);

}  // namespace Quillmar::Kavex
