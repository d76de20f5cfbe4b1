/*
 * Maps the names of UI files to the folders that hold them in the installer data archive, so that
 * a bare name can be turned into a full archive name. Indexing lists candidate folders and stores,
 * for each file, the position of its folder in m_masks; lookups join the two again. GetUIDataIndex
 * makes the index from mode 1 of the data, and AddMainUIDataToIndex adds the folders of mode 2.
 * One lock guards creation and destruction, another the name map during lookups and rebuilds.
 */
#include "agent/installer/setup/UIDataIndex.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

constexpr uint32_t kEnumerateFiles = 3;

std::mutex g_creation;
std::unique_ptr<InstallerUIDataIndex> g_index;  // made and destroyed under g_creation

// An empty part matches at position 0, so a caller has to rule it out first, as ToArchiveName does
// for the temporary folder.
size_t FindNoCase(const std::string& text, const std::string& part) {
  const char* found = strcasestr(text.c_str(), part.c_str());
  return found == nullptr ? std::string::npos : static_cast<size_t>(found - text.c_str());
}

}  // namespace

std::vector<std::string> ListArchiveFolder(uint64_t archive, const std::string& mask) {
  std::vector<std::string> names;
  KVXEnumerator enumerator;
  InstallerStatus status = enumerator.Open(archive, mask, kEnumerateFiles);
  // Stops at the first failure or empty name. Names read before a failure are still returned and a
  // failed Open gives an empty list, so callers cannot tell an error from an empty folder.
  while (!status.IsFailure()) {
    std::string name;
    status.Merge(enumerator.Enumerate(&name));
    if (name.empty() || status.IsFailure()) break;
    names.push_back(name);
  }
  return names;
}

void InstallerUIDataIndex::AddIndexFolder(const std::string& mask,
                                          const std::vector<std::string>& names) {
  // The mask's position is its lasting number: the third one added is stored as 2 for its files.
  // Masks may therefore be appended but not removed or reordered. When two folders hold the same
  // name, the one added later wins.
  m_masks.push_back(mask);
  for (const std::string& name : names) m_folders[name] = m_masks.size() - 1;
}

void InstallerUIDataIndex::IndexTopFolder(uint64_t archive, const std::string& top) {
  const std::string& language = GetBundleLanguageName();
  const std::string global = FormatString("%s\\Global", top);
  // The global folders are tried from narrow to wide, and the first one with files ends the
  // search. For "InstallCD\ALL" and a language "English" the order is
  // InstallCD\ALL\Global\Unpack\English\, InstallCD\ALL\Global\Unpack\, InstallCD\ALL\.
  for (const std::string& mask :
       {FormatString("%s\\Unpack\\%s\\", global, language), FormatString("%s\\Unpack\\", global),
        FormatString("%s\\", top)}) {
    std::vector<std::string> names = ListArchiveFolder(archive, mask);
    if (!names.empty()) {
      AddIndexFolder(mask, names);
      break;
    }
  }
  // Indexed after the global folders, so a localised file replaces a global one of the same name.
  // Without "LocCode" the top folder takes the locale's place.
  const std::string locale = GetProductDefs().HasSymbol("LocCode")
                                 ? GetProductDefs().Expand(FormatString("%s\\{LocCode}", top))
                                 : top;
  const std::string byLanguage = FormatString("%s\\Unpack\\%s\\", locale, language);
  std::vector<std::string> names = ListArchiveFolder(archive, byLanguage);
  if (!names.empty()) {
    AddIndexFolder(byLanguage, names);
    return;
  }
  // Reached only when the language folder gave nothing. Unlike the global search this one does not
  // stop at the first hit: both folders are indexed, and EULA wins on a shared name.
  for (const std::string& mask :
       {FormatString("%s\\Unpack\\", locale), FormatString("%s\\EULA\\", locale)}) {
    names = ListArchiveFolder(archive, mask);
    if (!names.empty()) AddIndexFolder(mask, names);
  }
}

void InstallerUIDataIndex::IndexArchive(int mode) {
  KVXArchive archive;
  if (UnpackInstallerData(archive, mode, 0).IsFailure()) return;
  // The common folder goes first, so the product's own files override those of the same name.
  IndexTopFolder(archive.GetHandle(), "InstallCD\\ALL");
  IndexTopFolder(archive.GetHandle(), GetScriptSymbols().HasSymbol("ProductCode")
                                          ? GetScriptSymbols().Expand("InstallCD\\{ProductCode}")
                                          : std::string("InstallCD"));
}

std::string InstallerUIDataIndex::ToArchiveName(const std::string& path, bool lookUp) {
  size_t skip = 0;
  const std::string& temp = PeekInstallerTempData().path;
  if (!temp.empty() && FindNoCase(path, temp) != std::string::npos) skip = temp.size();
  // The last mask found in the path decides how much is cut, ahead of the temporary folder.
  // "InstallCD\ALL\" has 14 characters, so "InstallCD\ALL\a.wav" becomes "a.wav" and then "a.ogg";
  // with lookUp the indexed folder is put back in front. A name not in the index comes back
  // without a folder.
  for (const std::string& mask : m_masks) {
    if (FindNoCase(path, mask) != std::string::npos) skip = mask.size();
  }
  std::string name = ReplaceExtension(ToBackslashPath(path.substr(std::min(skip, path.size()))),
                                      "wav", "ogg");
  if (lookUp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_folders.find(name);
    if (found != m_folders.end()) name = m_masks[found->second] + name;
  }
  return name;
}

std::string InstallerUIDataIndex::FolderOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_folders.find(name);
  return found != m_folders.end() ? m_masks[found->second] : std::string();
}

void InstallerUIDataIndex::Rebuild() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The names are dropped before the archive is opened, so a failed unpacking leaves the map empty
  // while the masks stay. The lock is held throughout, so lookups that take it wait and do not see
  // a half-filled map.
  m_folders.clear();
  KVXArchive archive;
  if (UnpackInstallerData(archive, 2, 0).IsFailure()) return;
  for (size_t i = 0; i < m_masks.size(); ++i) {
    for (const std::string& name : ListArchiveFolder(archive.GetHandle(), m_masks[i])) {
      m_folders[name] = i;
    }
  }
}

void InstallerUIDataIndex::SetIndexFolderOfFile(const std::string& name, size_t folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An unknown folder number is ignored, because lookups use the stored number to index m_masks
  // unchecked.
  if (folder < m_masks.size()) m_folders[name] = folder;
}

InstallerUIDataIndex& GetUIDataIndex() {
  std::lock_guard<std::mutex> lock(g_creation);
  if (g_index == nullptr) {
    g_index = std::make_unique<InstallerUIDataIndex>();
    // Indexing happens under the creation lock, so a second caller cannot get the index before its
    // first folders are in.
    g_index->IndexArchive(1);
  }
  return *g_index;
}

// Makes the index first if there is none, so the folders of mode 1 always precede these and mode 2
// wins on equal names.
void AddMainUIDataToIndex() { GetUIDataIndex().IndexArchive(2); }

// References from GetUIDataIndex dangle after this. The next request builds a new index from mode
// 1 alone, so AddMainUIDataToIndex has to be called again.
void DestroyUIDataIndex() {
  std::lock_guard<std::mutex> lock(g_creation);
  g_index.reset();
}

}  // namespace Installer
