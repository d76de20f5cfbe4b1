// The product as the patcher sees it: the settings that decide which archives make up its data and
// where rebuilt and extracted files go, and the three product services the loose-file patcher
// calls. The error codes of the patcher's set-up and the exception that carries them.
//
// The products module keeps the real record (`Vedev::Product`); an adapter over it implements
// IPatchProduct by copying these fields from the record's snapshot. Tests implement it directly.
//
// Threads: the patcher reads the settings once per archive set, on its own thread; ResolvePath
// and GetBinaryLaunchPath are called on the patcher's thread, RunUpdateEvents on the catalog's
// worker thread. An implementation must allow that (the product record locks for itself).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// The names of final loose-file patch archives.
inline constexpr const char* kLoosePatchPattern =
    "(?P<game>\\w+)-(?P<srcbuild>\\d+)-(?P<build>\\d+)-(?P<platform>\\w+)-final\\.kvx$";

struct PatchSettings {
  std::string installDir;      // install_dir
  std::string dataDir;         // the data folder: data_dir under install_dir
  std::string selectedLocale;  // selected_locale
  // The build the running update brings the product to; archives of a higher build are left out.
  int32_t targetBuild = 0;
  bool fullpathHash = false;  // fullpath_hash
  bool hasBaseUpdateFilesDir = false;
  std::string baseUpdateFilesDir;      // base_update_files_dir
  std::string archiveOverrideSubpath;  // archive_override_subpath
  std::string updateIdentifier;        // update_identifier
  std::string updateRegex;             // update_regex (empty by default)
  std::string loosePatchPattern = kLoosePatchPattern;
  bool performOggToWav = false;  // perform_ogg_to_wav
  int32_t useSparse = 0;         // use_sparse: bit 0 touches source archives before opening
  // The platform's data-set name.
  std::string platformName = "OSX";
};

class IPatchProduct : public Quillmar::Lock::RefCounted {
 public:
  ~IPatchProduct() override = default;

  virtual PatchSettings GetPatchSettings() const = 0;
  // The loose file's path for an archive entry name: the product's redirections, a relative
  // result joined to the install folder.
  virtual std::string ResolvePath(const std::string& entryName) const = 0;
  // The path of the game's launch executable (the 32-bit one).
  virtual std::string GetBinaryLaunchPath() const = 0;
  // Runs the product's on-update events in order, stopping at the first that fails; answers
  // whether all succeeded.
  virtual bool RunUpdateEvents() = 0;
};

// An error of the patcher's set-up, carried from where it is found to the patcher's work, which
// reports the code to its listeners. Its message is always "error_code".
class ErrorCodeException : public std::runtime_error {
 public:
  explicit ErrorCodeException(int32_t code) : std::runtime_error("error_code"), m_code(code) {}
  int32_t Code() const { return m_code; }

 private:
  int32_t m_code;
};

}  // namespace Vedev
