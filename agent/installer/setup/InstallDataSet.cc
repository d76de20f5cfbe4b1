#include "agent/installer/setup/InstallDataSet.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/product/InstalledGame.h"
#include "agent/installer/setup/InstallChecks.h"
#include "agent/installer/setup/InstallLog.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/InstallerStreaming.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/setup/ProductRules.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/setup/SystemChecks.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/xml/SymbolTableParser.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "platform/VolumeFacts.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Registry/KRegCompat.h"

namespace Installer {
namespace {

constexpr uint32_t kTomePriority = 1000;
constexpr uint32_t kTomeOpenFlag = 0x1000;
constexpr size_t kPathLimit = 1024;
constexpr uint32_t kShutdownPollMs = 500;

class TomeFinder final : public ITomeFileFinder {
 public:
  std::string FindTomeFile(uint64_t archive, const std::string& name) override {
    return Installer::FindTomeFile(archive, name);
  }
};

TomeFinder g_finder;

bool IsFile(const std::string& path) {
  return Quillmar::File::IsFile(ToSlashPath(path).c_str());
}

// A folder stands for the tome (a folder archive named as the tome) only when it holds the tome's
// top folder: the bootstrap candidates also name the program's own bundle, a folder as well,
// which would otherwise open as an empty tome and hide the real one behind it.
bool IsTomeFolder(const std::string& path) {
  const std::string folder = ToSlashPath(path);
  return Quillmar::File::GetFileType(folder.c_str()) == Quillmar::File::kKindFolder &&
         Quillmar::File::GetFileType((folder + "/InstallCD").c_str()) ==
             Quillmar::File::kKindFolder;
}

bool InArchive(uint64_t archive, const std::string& name) {
  return KFileFileExists(archive, name.c_str(), 0, 0) != 0;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  return strcasestr(text.c_str(), part.c_str()) != nullptr;
}

std::string ProductTopFolder() {
  return GetScriptSymbols().HasSymbol("ProductCode")
             ? GetScriptSymbols().Expand("InstallCD\\{ProductCode}")
             : std::string("InstallCD");
}

std::string OriginalInstallKey() {
  if (GetProductDefs().HasSymbol("OriginalInstallPathRegistryKey")) {
    return GetProductDefs().Expand("{OriginalInstallPathRegistryKey}");
  }
  return DefinedValue(GetProductData(), "OriginalInstallPathRegistryKey");
}

// The pair that reports a table file's problem: the information "{ErrorReading%s}", then the
// parser's status.
void ReportTableProblem(const char* file, const InstallerStatus& status) {
  StatusVector pair;
  pair.push_back(InstallerStatus(kStatusInformation, LocalizeFormat("{ErrorReading%s}", file)));
  pair.push_back(status);
  ReportStatusList(pair);
}

InstallerStatus LoadTable(SymbolTable& table, const char* element, bool clear, uint64_t archive,
                          int slot, const char* file, bool optional) {
  SymbolTableParser parser(table, element, clear);
  if (slot > 0 && IsInstallerParameterSet(slot)) {
    return parser.LoadFromFile(GetInstallerParameter(slot));
  }
  return parser.LoadFromArchives(archive, file, optional);
}

// Step 9: "{CD<n>}<rest up to ?>" of a data archive template, the rest at most 255 bytes.
bool ParseDiscTemplate(const std::string& text, int* number, std::string* rest) {
  if (text.rfind("{CD", 0) != 0) return false;
  size_t at = 3;
  const size_t digits = at;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == digits || at >= text.size() || text[at] != '}') return false;
  *number = atoi(text.substr(digits, at - digits).c_str());
  *rest = text.substr(at + 1, std::min<size_t>(255, text.find('?', at + 1) - at - 1));
  return !rest->empty();
}

std::string LastComponent(const std::string& path) {
  std::string trimmed = path;
  StripTrailingSlashes(trimmed);
  const size_t last = trimmed.find_last_of("/\\");
  return last == std::string::npos ? trimmed : trimmed.substr(last + 1);
}

void ChooseLocale() {
  if (!GetProductDefs().HasSymbol("UseInstalledLocale") ||
      !GetProductDefs().HasSymbol("LocCodeList")) {
    return;
  }
  const std::string list = GetProductDefs().Expand("{LocCodeList}");
  std::string code;
  if (!GetField(list, '/', 1).empty()) {
    code = FindInstalledLocCode(list);
    if (code.empty()) {
      code = GetSystemLocCode();
      if (!ContainsNoCase(list, code)) code = GetField(list, '/', 0);
    }
  } else {
    code = list;
  }
  GetProductDefs().Define("LocCode", code);
  GetInstallerState().localeCodeSet = true;
}

// The product's rules by its code, the working folder and the data paths.
bool StartTomeRules(const std::string& productCode) {
  Quillmar::File::SetWorkingDirectory("/");
  KFileSetBasePath("/");

  std::unique_ptr<IProductRules> made = CreateProductSpecific(productCode);
  if (made == nullptr) {
    ReportStatus(InstallerStatus::ErrorWithDetail("Invalid product type specified.",
                                                  {kDetailScriptOrArchive, productCode}));
    return false;
  }
  SetProductRules(std::move(made));

  if (!GetProgramBundle().empty()) SetBundlePath(ToSlashPath(ParentFolderOf(GetProgramBundle())));
  SetInstallerDataPaths(GetInstallerParameter(kParamInstallDataFile));
  SetInstallerDataPath(IsInstallerParameterSet(kParamInstallerDataFolder)
                           ? GetInstallerParameter(kParamInstallerDataFolder)
                           : GetInstallerDataPath());
  return true;
}

// Streaming from a given manifest into the installed product (with its streaming patch archive),
// else the installer's own streaming when its data folder holds "Installer.mfil".
bool StartTomeStreaming(IProductRules& rules) {
  TomeServices& services = GetTomeServices();
  InstallerStatus result;
  if (IsInstallerParameterSet(kParamStreamingManifest)) {
    std::string installed;
    std::string other;
    result.Merge(rules.FindInstalledProduct(&installed, &other, false));
    if (result.IsFailure()) {
      ReportStatus(result);
      return false;
    }
    if (services.startStreaming(GetInstallerParameter(kParamStreamingManifest), installed)) {
      Quillmar::File::SetWorkingDirectory(ToSlashPath(installed).c_str());
      SetInstallerStreamingStarted(true);
      if (rules.UsesStreamingPatchArchive() && !IsFile(GetBootstrapFile())) {
        const std::string found = services.findUpdateArchive
                                      ? services.findUpdateArchive(GetBootstrapFile())
                                      : std::string();
        if (found.empty()) {
          ReportStatus(
              InstallerStatus::ErrorWithDetail("No streaming patch file found to apply.",
                                               {kDetailScriptOrArchive, GetBootstrapFile()}));
          return false;
        }
        SetInstallerDataPaths(found);
      }
    }
  }
  if (!IsInstallerStreamingStarted() &&
      IsFile(FormatString("%sInstaller.mfil", GetInstallerDataPath()))) {
    result.Merge(InitializeInstallerStreaming());
    if (result.IsFailure()) {
      ReportStatus(result);
      return false;
    }
  }
  return true;
}

// The symbols the data archive templates expand: the bootstrap's paths and the disc volumes
// found; also defines the script's "Bundle" and the patch locale.
void DefineTomeSymbols(IProductRules& rules, InstallerTomeSymbolTable& tome) {
  tome.Set("BootstrapInstLauncher",
           FormatString("%s/Contents/MacOSClassic/InstallerLauncher", GetBootstrapFile()));
  tome.Set("Bundle", FormatString("%s/Contents/Resources/", GetBootstrapFile()));
  tome.Set("BootstrapEXE", GetBootstrapFile());
  tome.Set("BootstrapPath", GetInstallerDataPath());
  GetScriptSymbols().Define(
      "Bundle", FormatString("%s\\Contents\\Resources\\", LastComponent(GetBootstrapFile())));
  for (const DataArchiveEntry& entry : rules.DataArchives()) {
    int number = 0;
    std::string rest;
    if (!ParseDiscTemplate(entry.pathTemplate, &number, &rest)) continue;
    const std::string root = FindDiscVolume(rules.DiscVolumeName(number), rest);
    if (!root.empty()) tome.Set(FormatString("CD%d", number), root);
  }
  if (IsInstallerParameterSet(kParamPatchLocale)) {
    GetProductDefs().Define("patchLocale", GetInstallerParameter(kParamPatchLocale));
  }
}

// "ProductDefs.xml" (from the streamed data folder first while streaming), the product code,
// the locale kept in "Launcher.db" and the rebaseline flag.
bool LoadProductDefinitions(uint64_t handle) {
  SymbolTableParser parser(GetProductDefs(), "product_defs", true);
  InstallerStatus result;
  if (GetTomeServices().streamingInitialized()) {
    result = parser.LoadFromFile(FormatString("%sProductDefs.xml", GetInstallerDataPath()));
    if (result.Code() > kStatusInformation) {
      result = parser.LoadFromArchives(handle, "ProductDefs.xml", false);
    }
  } else {
    result = parser.LoadFromArchives(handle, "ProductDefs.xml", false);
  }
  std::string code = GetInstallerParameter(kParamProductCode);
  if (code.empty()) code = DefinedValue(GetProductDefs(), "ProductCode");
  if (!code.empty()) GetScriptSymbols().Define("ProductCode", code);
  ByteBuffer launcherDb;
  if (ReadArchiveFile("Launcher.db", handle, &launcherDb).IsOk() && !launcherDb.empty()) {
    GetProductDefs().Define("LocCode", std::string(launcherDb.begin(), launcherDb.end()));
  }
  SplitLocCodeList();
  if (result.IsFailure()) {
    ReportStatus(result);
    return false;
  }
  if (DefinedValue(GetProductDefs(), "Rebaseline") == "1") GetInstallerState().rebaseline = true;
  return true;
}

// The localization, product variant and product data tables; the default install location.
bool LoadProductTables(IProductRules& rules, uint64_t handle) {
  InstallerState& state = GetInstallerState();
  InstallerStatus result = LoadTable(GetLocalizationTable(), "localization", true, handle,
                                     kParamLocalizationFile, "Localization.xml", false);
  if (result.Code() > kStatusInformation) {
    ReportStatus(InstallerStatus::Error("The file \"Localization.xml\" could not be loaded."));
    if (result.IsFailure()) return false;
  }
  result = LoadTable(GetProductData(), "product_data", true, handle, kParamProductVariantFile,
                     "ProductVariant.xml", true);
  if (result.Code() > kStatusInformation) {
    ReportTableProblem("ProductVariant.xml", result);
    if (result.IsFailure()) return false;
  }
  result = LoadTable(GetProductData(), "product_data", false, handle, kParamProductDataFile,
                     "ProductData.xml", false);
  state.installPath = GetDefaultInstallLocation();
  state.productFolderText = rules.ProductText(state.installPath);
  if (result.Code() > kStatusInformation) {
    ReportTableProblem("ProductData.xml", result);
    if (result.IsFailure()) return false;
  }
  return true;
}

// False (reported) when the product data's "UIRequiredSpace" is not below the temporary
// folder's free bytes.
bool CheckRequiredSpace() {
  if (!GetProductData().HasSymbol("UIRequiredSpace")) return true;
  const std::string name = GetProductData().Expand("{ProductName}");
  const uint64_t required = static_cast<uint32_t>(
      strtoul(GetProductData().Expand("{UIRequiredSpace}").c_str(), nullptr, 0));
  uint64_t free = 0;
  Quillmar::Platform::GetVolumeFacts().FreeBytes(ToSlashPath(GetInstallerTempData().path), &free);
  if (required < free) return true;
  StatusVector list;
  list.push_back(InstallerStatus::ErrorWithDetail(
      LocalizeFormat("{DiskIsTooFullFor%s}", name),
      {kDetailDiskSpace, FormatString("%lld", static_cast<long long>(required - free))}));
  ReportStatusList(list);
  return false;
}

// The script symbols of the run (the version service's codes, the archive, the locale, the
// original install path), the system conditions and the target folder.
void DefineRunSymbols(IProductRules& rules, const std::string& archivePath) {
  const std::pair<int, const char*> ldap[] = {{kParamPatchUrl, "LdapPatchUrl"},
                                              {kParamVersionProductCode, "LdapProductCode"},
                                              {kParamProductVariant, "LdapProductVariant"}};
  for (const auto& [slot, key] : ldap) {
    if (IsInstallerParameterSet(slot)) {
      GetScriptSymbols().Define(key, GetInstallerParameter(slot));
    } else if (GetProductData().HasSymbol(key)) {
      GetScriptSymbols().Define(key, DefinedValue(GetProductData(), key));
    }
  }
  GetScriptSymbols().Define("InternalArchive", archivePath);
  if (GetProductData().HasSymbol("ProductLocaleCode")) {
    GetScriptSymbols().Define("ProductLocaleCode",
                              DefinedValue(GetProductData(), "ProductLocaleCode"));
  }
  const std::string key = OriginalInstallKey();
  if (!key.empty()) {
    const std::string original = StripMainGameBundle(FindProductInstallPath(key, kRegistryMachine));
    if (!original.empty()) GetScriptSymbols().Define("OriginalInstallPath", original);
  } else if (IsInstallerParameterSet(kParamInstallFolder)) {
    GetScriptSymbols().Define("OriginalInstallPath", GetInstallerParameter(kParamInstallFolder));
  }
  SetSystemConditions(&rules);

  if (IsInstallerParameterSet(kParamInstallFolder)) {
    std::string target = GetInstallerParameter(kParamInstallFolder) + "\\";
    if (Quillmar::File::GetRootChars(ToSlashPath(target).c_str()) == 0) {
      char joined[kPathLimit + 1] = {};
      Quillmar::File::PathJoin(joined, sizeof joined, GetInstallerDataPath().c_str(),
                               target.c_str());
      target = joined;
    }
    EnsureTrailingChar(target, '\\');
    SetTargetProductPath(target);
  }
}

// The page tables: "PageLocalization.xml", the product data again into it, the language
// conditions and "PageVisuals.xml".
bool LoadPageTables(uint64_t handle) {
  InstallerStatus result = LoadTable(GetPageLocalization(), "localization", true, handle, 0,
                                     "PageLocalization.xml", true);
  if (result.Code() > kStatusInformation) ReportStatus(result);
  if (result.IsFailure()) return false;
  if (IsInstallerParameterSet(kParamProductDataFile)) {
    result = LoadTable(GetPageLocalization(), "product_data", false, handle, kParamProductDataFile,
                       "ProductData.xml", false);
  } else {
    result =
        LoadTable(GetPageLocalization(), "product_data", GetInstallerState().patchCheckState != 0,
                  handle, 0, "ProductData.xml", false);
  }
  if (result.Code() > kStatusInformation) ReportStatus(result);
  if (result.IsFailure()) return false;

  if (GetPageLocalization().HasSymbol("LanguageCode")) {
    ConditionSet::SetCondition(GetPageLocalization().Expand("{LanguageCode}"), true);
  }
  for (const char* condition : {"{LanguageCode}", "{ProductLocaleCode}"}) {
    const std::string name = GetProductData().Expand(condition);
    if (!name.empty()) ConditionSet::SetCondition(name, true);
  }
  result = LoadTable(GetPageVisuals(), "metrics", true, handle, 0, "PageVisuals.xml", true);
  if (result.Code() > kStatusInformation) ReportStatus(result);
  return !result.IsFailure();
}

// The rules' version check of the tome (the archive is closed after it) and the install sets'
// conditions.
bool CheckTomeVersion(IProductRules& rules, KVXArchive& archive) {
  const InstallerStatus result = rules.CheckVersion(archive.GetHandle());
  archive.Close();
  if (result.Code() == kStatusCancelled) return false;
  if (result.Code() >= kStatusWarning) ReportStatus(result);
  if (result.IsFailure()) return false;

  for (const std::string& set : InstallerParameterFields(kParamInstallSets)) {
    ConditionSet::SetCondition(FormatString("Install-%s", set).substr(0, kPathLimit - 1), true);
  }
  return true;
}

bool LoadTome(const std::string& productCode, KVXArchive& archive) {
  if (!StartTomeRules(productCode)) return false;
  IProductRules& rules = GetProductRules();
  if (!StartTomeStreaming(rules)) return false;

  InstallerTomeSymbolTable tome;
  DefineTomeSymbols(rules, tome);
  std::string archivePath;
  uint32_t candidates = 0;
  OpenTomeArchive(archive, &archivePath, tome, &candidates);
  if (!archive.IsOpen()) {
    // Said in words, with the path as the disk names it: the bare backslashed path told the
    // player nothing (the downloaded install data removed, say).
    const std::string shown = ToSlashPath(archivePath);
    if (candidates > 0) {
      GetSetupHooks().SetErrorMessage(Shared::Codes::kDecryptionError,
                                      "The install data cannot be read: " + shown);
    } else {
      GetSetupHooks().SetErrorMessage(Shared::Codes::kInstallDataNotFound,
                                      "The install data is missing: " + shown + " is not there");
    }
    return false;
  }
  const uint64_t handle = archive.GetHandle();

  if (rules.LoadsProductDefinitions() && !LoadProductDefinitions(handle)) return false;
  ChooseLocale();
  if (!LoadProductTables(rules, handle) || !CheckRequiredSpace()) return false;
  DefineRunSymbols(rules, archivePath);
  if (rules.UsesInstallerStreaming() && !IsInstallerStreamingStarted()) {
    const InstallerStatus started = InitializeInstallerStreaming();
    if (started.IsFailure()) {
      ReportStatus(started);
      return false;
    }
  }
  if (!CheckSystemRequirements() || !LoadPageTables(handle)) return false;
  if (IsInstallerParameterSet(kParamBootstrapArchive)) return true;
  return CheckTomeVersion(rules, archive);
}

void RegisterFolderContents(const std::string& folder) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  WalkFolder(folder, files, folders, 64);
  // Contents of a folder before the folder: the files, then the folders deepest first.
  for (const std::string& file : files) RegisterTemporaryPath(file);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RegisterTemporaryPath(*it);
}

}  // namespace

bool LoadInstallerTome(const std::string& productCode) {
  SetTomeFileFinder(&g_finder);
  KVXArchive archive;  // closed on every return
  return LoadTome(productCode, archive);
}

void CleanupInstallerRun() {
  Quillmar::Error::EnableDetails(false);
  GetSetupHooks().ResetEngineState();
  TomeServices& services = GetTomeServices();
  if (IsInstallerStreamingStarted() && services.streamingInitialized()) {
    services.stopStreaming();
    SetInstallerStreamingStarted(false);
  }
  DeleteTemporaryPaths();

  InstallerState& state = GetInstallerState();
  if (!state.launchOnShutdownPath.empty() && state.launchOnShutdown) {
    while (services.isRunning(state.launchOnShutdownTwin)) services.sleep(kShutdownPollMs);
    if (!services.launch(state.launchOnShutdownPath, GetLaunchArguments())) {
      ReportStatus(InstallerStatus::Error(
          LocalizeFormat("{CouldntOpenFile%s}", state.launchOnShutdownPath)));
    }
  }
  KRegFlush();

  const InstallerTempData& temp = PeekInstallerTempData();
  if (temp.made) {
    RegisterFolderContents(ToSlashPath(temp.path));
    RegisterTemporaryPath(ToSlashPath(temp.path));
  }
  InvalidateInstallerTempData();
  ForgetUnpackedFolders();

  SetProductRules(nullptr);
  GetScriptSymbols().Clear();
  GetProductData().Clear();
  GetProductDefs().Clear();
  ClearConditions();
  services.resetConflicts();
  GetPageLocalization().Clear();
  GetPageVisuals().Clear();
  GetLocalizationTable().Clear();
  services.clearManifestCache();
  SetTomeFileFinder(nullptr);
}

bool StartWithTargetPath() {
  FindInstall(GetTargetProductPath(), "");
  return GetSetupHooks().StartEngine(GetInstallerParameter(kParamConditionList));
}

std::string FindLocalizedArchiveFile(uint64_t archive, const std::string& name,
                                     const std::string& topFolder) {
  const std::string dir = GetProductDefs().HasSymbol("LocCode")
                              ? GetProductDefs().Expand(FormatString("%s\\{LocCode}", topFolder))
                              : topFolder;
  const std::string global = FormatString("%s\\Global", topFolder);
  const std::string& language = GetBundleLanguageName();
  std::vector<std::string> candidates;
  if (GetProductDefs().HasSymbol("patchLocale")) {
    candidates.push_back(
        GetProductDefs().Expand(FormatString("{patchLocale}\\InstallCD\\Unpack\\%s", name)));
  }
  candidates.push_back(FormatString("%s\\%s\\Unpack\\%s", GetPreferredLocCode(), dir, name));
  candidates.push_back(FormatString("%s\\Unpack\\%s\\%s", dir, language, name));
  candidates.push_back(FormatString("%s\\Unpack\\%s", dir, name));
  candidates.push_back(FormatString("%s\\Unpack\\%s\\%s", global, language, name));
  candidates.push_back(FormatString("%s\\Unpack\\%s", global, name));
  candidates.push_back(FormatString("%s\\%s", topFolder, name));
  for (const std::string& candidate : candidates) {
    if (InArchive(archive, candidate)) return candidate;
  }
  return {};
}

std::string FindTomeFile(uint64_t archive, const std::string& name) {
  std::string found = FindLocalizedArchiveFile(archive, name, "InstallCD\\ALL");
  if (found.empty()) found = FindLocalizedArchiveFile(archive, name, ProductTopFolder());
  return found;
}

void OpenTomeArchive(KVXArchive& archive, std::string* path, const InstallerTomeSymbolTable& tome,
                     uint32_t* count) {
  *count = 0;
  if (IsInstallerParameterSet(kParamBootstrapArchive)) {
    *path = tome.Expand("{BootstrapPath}") + GetInstallerParameter(kParamBootstrapArchive);
    archive.Open(*path, kTomePriority, 0);
    if (IsFile(*path)) ++*count;
    if (archive.IsOpen() && !FindTomeFile(archive.GetHandle(), "Localization.xml").empty()) return;
    archive.Close();
  }
  if (IsInstallerParameterSet(kParamPatchArchives)) {
    const std::vector<std::string>& list = GetInstallerParameterList();
    if (list.empty()) return;
    *path = tome.Expand("{BootstrapPath}") + list.front();
    archive.Open(*path, kTomePriority, 0);
    if (IsFile(*path)) ++*count;
    return;
  }
  for (const DataArchiveEntry& entry : GetProductRules().DataArchives()) {
    const std::string candidate = tome.Expand(entry.pathTemplate);
    if (candidate.find('?') != std::string::npos) continue;
    *path = candidate;
    const uint32_t flags = entry.openFlags | kTomeOpenFlag;
    if (IsFile(candidate)) {
      ++*count;
      if (archive.Open(candidate, nullptr, 0, kTomePriority, flags).Code() <= kStatusWarning &&
          archive.IsOpen()) {
        return;
      }
    } else if (IsTomeFolder(candidate) &&
               archive.Open(candidate, kTomePriority, flags).Code() <= kStatusWarning) {
      return;
    }
  }
}

std::string FindInstalledLocCode(const std::string& list) {
  const std::string key = OriginalInstallKey();
  if (key.empty()) return {};
  const std::string folder = FindProductInstallPath(key, kRegistryMachine);
  if (folder.empty()) return {};
  const std::string code = ReadLauncherDb(folder);
  return !code.empty() && ContainsNoCase(list, code) ? code : std::string();
}

void SplitLocCodeList() {
  if (!GetProductDefs().HasSymbol("LocCodeList")) return;
  const std::string list = GetProductDefs().Expand("{LocCodeList}");
  size_t start = 0;
  while (true) {
    const size_t end = list.find('/', start);
    GetInstallerState().selectedLanguages.push_back(
        list.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace Installer
