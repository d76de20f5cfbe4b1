// Which folder of the interface data archives holds each interface file. The index lists folder
// masks inside the preload (and, once added, the main) interface data, from the shared folders
// to the product's locale folders, and maps every file name to the last mask that lists it, so
// that the product's locale copy of a file wins over the shared ones:
//
//   InstallCD\ALL\Global\Unpack\<language>\   (or ...\Global\Unpack\, or InstallCD\ALL\)
//   InstallCD\ALL\<LocCode>\Unpack\<language>\  (or ...\Unpack\ and ...\EULA\)
//   the same below the product's InstallCD\<ProductCode>
//
// The process-wide index is made on first use under a creation lock; lookups with look-up and
// rebuilds take its own lock; indexing and ToArchiveName without look-up run on the thread that
// makes or extends it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Installer {

class InstallerUIDataIndex {
 public:
  // Indexes the top folders of the data archive of `mode` (nothing when it does not open).
  void IndexArchive(int mode);
  // Adds the mask and maps every listed name to it.
  void AddIndexFolder(const std::string& mask, const std::vector<std::string>& names);
  // The path made relative: without the temporary folder, then without the last listed mask it
  // contains (both without regard to case), in backslash form, ".wav" read as ".ogg"; with
  // `lookUp`, the name's indexed folder in front.
  std::string ToArchiveName(const std::string& path, bool lookUp);
  // Maps every name each listed folder holds in the main interface data anew.
  void Rebuild();
  void SetIndexFolderOfFile(const std::string& name, size_t folder);

  const std::vector<std::string>& Masks() const { return m_masks; }
  // The mask that holds the name, "" when none.
  std::string FolderOf(const std::string& name);

 private:
  void IndexTopFolder(uint64_t archive, const std::string& top);

  std::mutex m_mutex;
  std::vector<std::string> m_masks;
  std::map<std::string, size_t> m_folders;  // guarded by m_mutex during look-ups and rebuilds
};

// The names below `mask` in the archive (relative to it).
std::vector<std::string> ListArchiveFolder(uint64_t archive, const std::string& mask);

// The process's index, made (with the preload interface data) on first use.
InstallerUIDataIndex& GetUIDataIndex();
// Adds the main interface data to the index.
void AddMainUIDataToIndex();
void DestroyUIDataIndex();

}  // namespace Installer
