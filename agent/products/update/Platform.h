// The platform words that version queries, setting names and archive name patterns carry, and
// the choice of the next update archive in a product's updates folder.
//
// UpdateArchiveFinder looks at a folder of archives whose names carry build numbers
// ("qor-0-15100-OSX-final.KVX" is the full archive of build 15100, "qor-14900-15000-OSX-patch.KVX"
// the patch from 14900 to 15000) and picks the one to apply next: the full archive of the highest
// build above the current one, else the first patch that starts at the current build.
//
// A finder walks its folder once, at the first FindBest, and keeps what it saw for its life.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vedev {
namespace Platform {

const char* PlatformName();  // "Mac"
const char* OSName();        // "OSX"
const char* ExtensionName();  // "app"
const char* CpuName();       // "PPC"
// Replaces every "{CPU}", "{PLATFORM}", "{EXT}" and "{OS}" of the pattern with its word
// ("{PLATFORM}" becomes the platform word "Mac").
void SubstituteTokens(std::string& pattern);

}  // namespace Platform

// The name pattern of update archives, before its tokens are replaced.
inline constexpr char kUpdateArchivePattern[] =
    "^(?:gm3|k2|qor)\\-(\\d+)\\-?(\\d+)?\\-{OS}-(Ptr-)?(final|patch)\\.KVX$";

class UpdateArchiveFinder {
 public:
  UpdateArchiveFinder(std::string folder, int32_t currentBuild)
      : m_folder(std::move(folder)), m_currentBuild(currentBuild) {}

  // The folder joined with the archive's name; "" when nothing fits.
  std::string FindBest();

 private:
  struct Entry {
    int32_t first = 0;
    int32_t second = 0;
    std::string path;
  };
  void Scan();

  const std::string m_folder;
  const int32_t m_currentBuild;
  std::vector<Entry> m_entries;  // in the order of the folder walk
  bool m_scanned = false;
};

// The archive that an installer run streaming a game applies when it is handed the updates
// folder instead of an archive: the full archive of the highest build there (a finder at build
// 0), "" when the folder holds none.
std::string FindStreamingPatchArchive(const std::string& folder);

}  // namespace Vedev
