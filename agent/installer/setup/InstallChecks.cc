/*
 * Helpers for installer setup: they decide whether a folder can be installed to, map language
 * names to locale codes, choose the product code, create shortcuts and remove temporary paths at
 * the end. Results come back as an InstallerStatus with a localized message, or as a plain string
 * with a fallback. Two pieces of state last for the whole process: the flag that refuses
 * case-sensitive volumes, which InstallerCanInstallToPath reads, and the list of temporary paths,
 * which RegisterTemporaryPath fills and DeleteTemporaryPaths works off and empties.
 */
#include "agent/installer/setup/InstallChecks.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "platform/FileAlias.h"
#include "platform/VolumeFacts.h"

namespace Installer {
namespace {

// The list is created on first use and never destroyed, so it can still be used while other static
// objects are being torn down at exit.
std::vector<std::string>& TemporaryPaths() {
  static std::vector<std::string>* const paths = new std::vector<std::string>();
  return *paths;
}

// Spellings that lead to one locale code; unused places are null and must be skipped when
// searching.
struct LocaleRow {
  const char* names[3];
  const char* code;
};

constexpr LocaleRow kLocaleRows[] = {
    {{"English", "enUS", "en_US"}, "enUS"}, {{"Korean", "koKR", "ko_KR"}, "koKR"},
    {{"French", "frFR", "fr_FR"}, "frFR"},  {{"German", "deDE", "de_DE"}, "deDE"},
    {{"Spanish", "esES", "es_ES"}, "esES"}, {{"zh_TW", "zhTW", "enTW"}, "zhTW"},
    {{"zh_CN", "zhCN", "enCN"}, "zhCN"},    {{"en_GB", "enGB", nullptr}, "enGB"},
    {{"es_MX", "esMX", nullptr}, "esMX"},   {{"ru_RU", "ruRU", nullptr}, "ruRU"},
    {{"it_IT", "itIT", nullptr}, "itIT"},   {{"pl_PL", "plPL", nullptr}, "plPL"},
    {{"pt_BR", "ptBR", nullptr}, "ptBR"},   {{"pt_PT", "ptPT", nullptr}, "ptPT"},
};

// Accepts both separators. A path without one is returned whole, and a path that ends in one gives
// an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? path : path.substr(last + 1);
}

// Off by default, so case-sensitive volumes are accepted until a caller refuses them.
std::atomic<bool> g_refuseCaseSensitive{false};

}  // namespace

void SetCaseSensitiveVolumesRefused(bool refused) {
  g_refuseCaseSensitive.store(refused);
}

bool CaseSensitiveVolumesRefused() {
  return g_refuseCaseSensitive.load();
}

// An empty folder passes without any check.
InstallerStatus InstallerCanInstallToPath(const std::string& folder) {
  if (folder.empty()) return {};
  if (IsInSystemFolder(folder)) {
    return InstallerStatus(kStatusError, LocalizeFormat("{CannotInstallInSystemDirectory}"));
  }
  // The folder may not have been created yet, so the volume is asked about through its nearest
  // existing parent.
  const std::string existing = ToSlashPath(FindExistingParent(folder));
  bool known = false;
  const bool sensitive = Quillmar::Platform::GetVolumeFacts().IsCaseSensitive(existing, &known);
  // An unknown answer is an error, not a guess. The message reads errno from the lookup, so no
  // other call should come in between.
  if (!known) {
    return InstallerStatus(kStatusError,
                           LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} "
                                          "(InstallerCanInstallToPath/PBHGetVolParmsSync)",
                                          errno, existing));
  }
  if (sensitive && CaseSensitiveVolumesRefused()) {
    return InstallerStatus(kStatusError, LocalizeFormat("{CantInstall%sOnCaseSensitiveVolume}",
                                                        GetProductData().Value("ProductName")));
  }
  return {};
}

// Ignores case, so "KO_kr" gives "koKR". A null or unknown name falls back to "enUS".
std::string LocCodeForLanguage(const char* name) {
  if (name == nullptr) return "enUS";
  for (const LocaleRow& row : kLocaleRows) {
    for (const char* candidate : row.names) {
      if (candidate != nullptr && strcasecmp(candidate, name) == 0) return row.code;
    }
  }
  return "enUS";
}

// Tries the product's type code, then the script's product code, then the product's own. A value
// that is defined but empty moves on to the next; if none is left the result is empty.
std::string GetProductTypeCode() {
  std::string code;
  if (GetProductDefs().HasSymbol("ProductTypeCode")) {
    code = GetProductDefs().Expand("{ProductTypeCode}");
  }
  // An undefined key expands to itself in braces, which is no product code: only defined
  // values count.
  if (code.empty() && GetScriptSymbols().HasSymbol("ProductCode")) {
    code = GetScriptSymbols().Expand("{ProductCode}");
  }
  if (code.empty() && GetProductDefs().HasSymbol("ProductCode")) {
    code = GetProductDefs().Expand("{ProductCode}");
  }
  return code;
}

InstallerStatus InstallerCreateShortcut(const std::string& target, const std::string& link) {
  const std::string from = ToSlashPath(target);
  const std::string at = ToSlashPath(link);
  // A folder at the link's place is left alone and reported; only a file or link may be replaced.
  if (Quillmar::File::IsDirectory(at.c_str())) {
    return InstallerStatus::Warning(LocalizeFormat("{CouldntCreateShortcut%s} ", FileNameOf(from)) +
                                    LocalizeFormat("{Folder%sAlreadyExists}", at));
  }
  // symlink fails if the name already exists, so an earlier shortcut has to go first.
  Quillmar::File::Delete(at.c_str());
  std::string record;
  // An alias record is the target's absolute path; the link holds it.
  const bool made =
      Quillmar::Platform::MakeFileAlias(from, &record) && symlink(record.c_str(), at.c_str()) == 0;
  if (made) return InstallerStatus::Information(LocalizeFormat("{CreatedShortcut%s}", at));
  // A shortcut that could not be made is a warning, never an error.
  return InstallerStatus::Warning(
      LocalizeFormat("{CouldntCreateShortcut%s} (InstallerCreateShortcut)", FileNameOf(from)));
}

InstallerStatus RegisterTemporaryPath(const std::string& path) {
  TemporaryPaths().push_back(path);
  return {};
}

// Files go first, so that registered folders no longer hold them when their turn comes.
void DeleteTemporaryPaths() {
  std::vector<std::string>& paths = TemporaryPaths();
  for (std::string& path : paths) {
    if (!path.empty() && Quillmar::File::IsFile(path.c_str())) {
      Quillmar::File::Delete(path.c_str());
      // An emptied entry marks the path as done, and the folder pass skips it.
      path.clear();
    }
  }
  for (std::string& path : paths) {
    if (!path.empty() && Quillmar::File::IsDirectory(path.c_str())) {
      Quillmar::File::RemoveDirectory(path.c_str());
      path.clear();
    }
  }
  paths.clear();
}

size_t TemporaryPathCountForTesting() {
  return TemporaryPaths().size();
}

}  // namespace Installer
