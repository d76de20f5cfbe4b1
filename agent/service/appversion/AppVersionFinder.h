// Finds the newest of the numbered copies of an application bundle.
//
// Programs the Vedev updates in place may lie side by side in numbered folders beside their
// bundle: next to ".../Name.app" the folders "Name.1234", "Name.beta.1240" or "Name.ptr.1239",
// each holding its own "Name.app". The finder walks the folder of a given bundle path once and
// keeps the highest-numbered folder of the wanted kinds whose bundle exists:
//
//   Vedev::AppVersionFinder finder(Vedev::kAppRetail | Vedev::kAppBeta);
//   finder.Search("/Games/Name.app");
//   if (finder.Found()) path = finder.GetBestPath();   // "/Games/Name.beta.1240/Name.app"
//
// Folder names are compared with the bundle's name ignoring case, and the name is taken as it
// stands (no character of it is special). A folder counts when its name is the bundle's name,
// ".", an optional word of letters, digits or "_" and ".", then digits (none counts as 0): the
// word "beta" makes it a beta, "ptr" a ptr, any other word (or none) a retail copy.
//
// A finder is used by one thread at a time; it reads the disk only in Search.
#pragma once

#include <cstdint>
#include <string>

namespace Vedev {

// Kind bits of the numbered copies.
inline constexpr int32_t kAppRetail = 1;
inline constexpr int32_t kAppBeta = 2;
inline constexpr int32_t kAppPtr = 4;
// The longest best path kept.
inline constexpr size_t kMaxAppBestPath = 1022;

class AppVersionFinder {
 public:
  // `kinds`: the sum of the kind bits accepted.
  explicit AppVersionFinder(int32_t kinds) : m_kinds(kinds) {}
  AppVersionFinder(const AppVersionFinder&) = delete;
  AppVersionFinder& operator=(const AppVersionFinder&) = delete;

  // Walks the folder that holds `bundlePath` for numbered copies of it; nothing for a null path.
  // An equal number never replaces an earlier find.
  void Search(const char* bundlePath);
  void Search(const std::string& bundlePath) { Search(bundlePath.c_str()); }

  bool Found() const { return m_bestNumber >= 0; }
  // The bundle inside the highest-numbered copy; "" when none was found.
  const std::string& GetBestPath() const { return m_bestPath; }
  int32_t GetBestNumber() const { return m_bestNumber; }

 private:
  // One folder entry of the walk.
  void Consider(const std::string& folder, const std::string& name);

  std::string m_baseName;
  int32_t m_kinds;
  int32_t m_bestNumber = -1;
  std::string m_bestPath;
};

}  // namespace Vedev
