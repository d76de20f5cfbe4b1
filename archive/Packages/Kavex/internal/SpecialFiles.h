// The special files of an archive's tables: the per-block columns of "(attributes)" and, for an
// archive opened with extended tables whose stored tables are classic, the HET table built from
// the names of "(listfile)". They are files of the archive, read through its file layer, so this
// code sits above the table loader and the name lookup: the table loader reaches it only through
// the loadSpecialFiles hook that InstallArchiveTableHooks sets.
//
// Called by the table loader with the archive's tables being loaded under the record mutex.
#pragma once

namespace Quillmar::Kavex {

struct ArchiveRecord;

// Reads "(attributes)" into the blocks (or the BET's columns). True when the archive has none.
bool LoadAttributes(ArchiveRecord* archive, bool localDataOnly);
// Turns just-read classic tables into a BET (and a HET of "(listfile)"'s names when there is one)
// for an archive opened with extended tables, then reads "(attributes)".
void LoadSpecialFiles(ArchiveRecord* archive, bool convertToExtended);

// Sets the library hooks through which opening loads tables (with their special files) and the
// name lookups find files in all open archives. Called with the library state's set-up; tests
// that reset the library call it again.
void InstallArchiveTableHooks();

}  // namespace Quillmar::Kavex
