// The tables of a file stored in sectors and the stored header of a patch file, loaded and checked
// for the I/O handlers: the sector offset table (sector count + 2 entries, deciphered with the
// file key - 1 when the file is enciphered; entries strictly increasing and, for stored sizes
// below 4 GiB, within the stored size) and the sector checksum table behind the sectors (a
// compressed array of one Adler-32 per sector, 0 = not checked). The checking itself happens in
// the sector handler's transform once the checksum array is filled.
//
// Called on the reading thread under the sector handler's mutex. Failures are recorded as thread
// error details only (codes 104, 1006 and 131); the library's last error is not changed.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/LayerRecord.h"

namespace Quillmar::Kavex {
struct FileRecord;
}  // namespace Quillmar::Kavex

namespace System_Kavex {

class SectorReadHandler;

// Loads and checks the sector offset table (skipped for single-unit files).
bool InitializeSectorTable(SectorReadHandler* handler);
// Checks a loaded sector offset table.
bool ValidateSectorTable(SectorReadHandler* handler);
// Loads the checksum table that follows the offset table, when the file has one.
bool InitializeChecksumTable(SectorReadHandler* handler);
// Both tables, then the handler reads with its tables loaded.
bool LoadSectorTablesOf(SectorReadHandler* handler);

}  // namespace System_Kavex

namespace Quillmar::Kavex {

// ReadAndInitializeMetadata, which reads a patch file's stored header, is in LayerRecord.h.
// The check of a stored patch header's first `count` bytes (code 104 / 131 details on failure).
bool CheckStoredPatchHeader(const uint8_t* bytes, uint32_t count);

}  // namespace Quillmar::Kavex
