// The two list files that travel inside the archives the installer reads.
//
// A patch archive carries "installerpatch.lst": text lines of five ";"-separated fields
//   <md5 of the wanted file>;<md5>;<text>;<md5>;<text>
// each stored in the installer state's patch-list table under the first field's digest (a later
// line with the same digest replaces the earlier one). A field shorter than two characters is
// the zero digest; lines shorter than two characters are skipped.
//
// A source archive carries, per target archive, a digest list "<target>-md5.lst" in a fixed
// little-endian layout (format note beside the reader in ListFiles.cc): the MD5 of every chunk of
// each file, keyed by the file's index. The repack commands look files up in the one process-wide
// MD5ListIndex that ReadMD5List fills.
//
// Both files come from outside: every count is checked against the bytes that are there before
// anything is allocated or indexed, and a damaged list is an error status, never a crash.
//
// Threads: the run's worker thread loads and reads the index (the script's patch and repack
// commands run there one at a time); there is no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

inline constexpr char kPatchListName[] = "installerpatch.lst";

// Adds the records of a patch list text to `table` (see above). Ok.
InstallerStatus ParseInstallerPatchList(std::string_view text, PatchListTable& table);

// Reads "installerpatch.lst" whole from `archive` and parses it into `table`. A read failure
// (code 3 or more) is answered as it is and leaves the table as it was.
InstallerStatus ReadInstallerPatchList(PatchListTable& table, uint64_t archive);

// The digests of one file of a digest list.
struct Md5ListEntry {
  uint32_t count = 0;                // digests of the file
  const uint8_t* digests = nullptr;  // count x 16 bytes in the index's body; null when absent
};

class MD5ListIndex {
 public:
  MD5ListIndex() = default;
  MD5ListIndex(const MD5ListIndex&) = delete;
  MD5ListIndex& operator=(const MD5ListIndex&) = delete;

  // Replaces the index by the list in `bytes` (the whole file). A list shorter than its 12-byte
  // header, or whose body is shorter than the header's counts say, gives the error
  // "{CouldntOpenFile%s} (ReadInterleavedMD5List-Header)" or "... -MD5 Count)" with `name`; a
  // body whose entries do not add up to exactly the header's digest total, or run past its end,
  // gives "{CouldntOpenFile%s} (ReadInterleavedMD5List-Entries)". On any error the index is
  // left empty. A file index listed twice keeps its first entry.
  InstallerStatus Load(const std::string& name, const uint8_t* bytes, size_t size);

  // The entry of a file index; {0, null} when the index does not list it. Valid until the next
  // Load or Clear.
  Md5ListEntry Lookup(uint32_t fileIndex) const;
  // The byte size of that file's digest block (count x 16); 0 when absent.
  uint32_t DigestBytes(uint32_t fileIndex) const;
  bool Empty() const { return m_entries.empty(); }
  void Clear();

 private:
  std::vector<uint8_t> m_body;
  std::map<uint32_t, std::pair<uint32_t, size_t>> m_entries;  // index -> (count, offset)
};

// The process-wide index the repack commands read.
MD5ListIndex& GetMD5ListIndex();

// Empties the process-wide index, then loads the list `name` from `archive` into it
// (ReadInterleavedMD5List).
InstallerStatus ReadMD5List(uint64_t archive, const std::string& name);

// Loads the list `name` from `archive` into the process-wide index. A list the archive does not
// hold is looked for under its alternative name (the second speech lists of the zhTW locale);
// when neither is there the answer is ok and the index stays as it is. The file's read failures
// are answered as they are.
InstallerStatus ReadInterleavedMD5List(uint64_t archive, const std::string& name);

// The alternative name of a digest list ("" when it has none).
std::string AlternativeMD5ListName(std::string_view name);

}  // namespace Installer
