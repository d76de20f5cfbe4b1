#include "agent/installer/setup/InstallerData.h"

#include <strings.h>

#include <set>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/product/PatchApply.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/PathHelpers.h"
#include "agent/installer/setup/SetupHooks.h"
#include "agent/installer/setup/UIDataIndex.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/xml/SymbolTableParser.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Thread/Sleep.h"
#include "shared/Codes/AnswerCodes.h"

namespace Installer {
namespace {

constexpr uint32_t kDataArchivePriority = 2000;
constexpr uint32_t kDiscArchivePriority = 1000;
constexpr uint32_t kEnumerateFiles = 3;
constexpr uint32_t kDiscPollMs = 100;
constexpr size_t kPathLimit = 1024;

std::set<std::string>& UnpackedMasks() {
  static std::set<std::string>* const masks = new std::set<std::string>();
  return *masks;
}

void SleepBetweenPolls() {
  Quillmar::Thread::Sleep(kDiscPollMs);
}
void (*g_pause)() = SleepBetweenPolls;

const char* ModeKey(int mode) {
  switch (mode) {
    case 1:
      return "MacOS_PreloadUIData";
    case 2:
      return "MacOS_MainUIData";
    default:
      return "MacOS_InstallerData";
  }
}

bool IsWebInstall() {
  return GetProductData().HasSymbol("Web_Install") ||
         GetProductData().HasSymbol("Discless_Install");
}

// A name from an archive that stays below the folder it is unpacked into: relative, without a
// ".." component.
bool StaysInside(const std::string& relative) {
  if (relative.empty() || relative[0] == '/' || relative[0] == '\\') return false;
  std::vector<std::string> parts;
  SplitPathComponents(relative, parts);
  for (const std::string& part : parts) {
    if (part == "..") return false;
  }
  return true;
}

InstallerStatus OutsideError(const std::string& name) {
  return InstallerStatus::Error(LocalizeFormat(
      "The archive file \"%s\" names a path outside the installer's temporary folder. "
      "{ContactTechSupport} (ExtractArchiveFiles)",
      ToSlashPath(name)));
}

bool HasExtension(const std::string& path, const char* extension) {
  return strcasecmp(Quillmar::File::GetExtensionPart(path.c_str()), extension) == 0;
}

InstallerStatus WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
  InstallerFile file;
  InstallerStatus result = file.Create(path);
  if (result.IsFailure()) return result;
  if (size > 0) {
    result.Merge(file.Overwrite(static_cast<uint32_t>(size), bytes));
    if (result.IsFailure()) return result;
  }
  result.Merge(file.Close());
  return result;
}

}  // namespace

InstallerStatus UnpackInstallerData(KVXArchive& archive, int mode, uint32_t flags) {
  std::string location = DefinedValue(GetProductData(), ModeKey(mode));
  if (location.empty()) location = DefinedValue(GetProductData(), "MacOS_InstallerData");
  std::string path;
  if (location.empty()) {
    path = GetScriptSymbols().Expand("{InternalArchive}");
  } else {
    const std::string display = GetField(location, ':', 0);
    const std::string volume = GetField(location, ':', 1);
    const std::string relative = GetScriptSymbols().Expand(GetField(location, ':', 2));
    path = FormatString("%s%s", GetInstallerDataPath(), relative);
    if (IsMissingOrOnEjectableMedia(path)) {
      if (IsWebInstall()) return InstallerStatus::Cancelled("");
      std::string root = FindDiscVolume(volume, relative);
      if (root.empty()) root = WaitForDisc(volume, relative, display);
      if (root.empty()) return InstallerStatus::Cancelled("");
      path = root + relative;
    }
  }
  return archive.Open(path, kDataArchivePriority, flags);
}

InstallerStatus ExtractKVXFile(uint64_t archive, const std::string& name,
                               const std::string& destination) {
  if (Quillmar::File::GetFileType(destination.c_str()) != Quillmar::File::kKindMissing) return {};
  ByteBuffer bytes;
  InstallerStatus result = ReadArchiveFile(name, archive, &bytes);
  if (result.IsFailure()) return result;
  const std::string parent = ParentFolderOf(destination);
  if (!parent.empty() && !Quillmar::File::IsDirectory(parent.c_str()) &&
      !Quillmar::File::MakeDirectory(parent.c_str(), true)) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{CouldntCreateFolder%s} {ContactTechSupport} (ExtractKVXFile)",
                       ToSlashPath(parent)),
        {kDetailWriteFailure, {}});
  }
  if (HasExtension(destination, "ogg")) {
    const std::string wav = ReplaceExtension(destination, "ogg", "wav").substr(0, kPathLimit);
    ByteBuffer converted;
    InstallerStatus decoded = DecodeOgg(name, bytes.data(), bytes.size(), &converted);
    result.Merge(decoded);
    if (result.IsFailure()) return result;
    result.Merge(WriteFile(wav, converted.data(), converted.size()));
    return result;
  }
  result.Merge(WriteFile(destination, bytes.data(), bytes.size()));
  return result;
}

bool ArchiveFileExists(uint64_t archive, const std::string& name) {
  return KFileFileExists(archive, name.c_str(), 0, 0) != 0;
}

InstallerStatus ExtractArchiveFiles(const std::string& name, bool isMask, int mode,
                                    uint32_t flags) {
  if (mode == 3 && UnpackedMasks().count(name) != 0) return {};
  KVXArchive archive;
  InstallerStatus result = UnpackInstallerData(archive, mode, flags);
  if (result.IsFailure()) return result;
  if (mode == 3) UnpackedMasks().insert(name);
  uint64_t source = archive.GetHandle();
  if (source == 0) source = KFileGetArchiveList(0);
  const std::string& temp = GetInstallerTempData().path;

  if (!isMask) {
    const std::string archiveName = ReplaceExtension(name, "wav", "ogg");
    const std::string relative = GetUIDataIndex().ToArchiveName(archiveName, false);
    if (!StaysInside(relative)) return OutsideError(archiveName);
    InstallerStatus single = ExtractKVXFile(source, archiveName, temp + relative);
    InstallerStatus merged;
    merged.Merge(single);
    return merged;
  }

  KVXEnumerator enumerator;
  result.Merge(enumerator.Open(source, name, kEnumerateFiles));
  while (!result.IsFailure()) {
    std::string file;
    result.Merge(enumerator.Enumerate(&file));
    if (file.empty() || result.IsFailure()) break;
    if (!StaysInside(file)) {
      result.Merge(OutsideError(name + file));
      break;
    }
    result.Merge(ExtractKVXFile(source, name + file, temp + ToBackslashPath(file)));
  }
  return result;
}

InstallerStatus ExtractInstallCDFolder(const std::string& folder, int mode, uint32_t flags) {
  InstallerStatus result;
  std::vector<std::string> suffixes = {GetScriptSymbols().HasSymbol("ProductCode")
                                           ? GetScriptSymbols().Expand("\\{ProductCode}")
                                           : std::string()};
  if (mode != 1) suffixes.push_back("\\ALL");
  std::string mask = FormatString("InstallCD\\%s\\", folder);
  for (const std::string& suffix : suffixes) {
    if (GetProductDefs().HasSymbol("LocCode")) {
      mask = GetProductDefs().Expand(FormatString("InstallCD%s\\{LocCode}\\%s\\", suffix, folder));
      result = ExtractArchiveFiles(mask, true, mode, flags);
      if (!result.IsFailure()) {
        mask = GetProductDefs().Expand(FormatString("InstallCD%s\\Global\\%s\\", suffix, folder));
      }
    }
    if (!result.IsFailure()) result.Merge(ExtractArchiveFiles(mask, true, mode, flags));
  }
  return result;
}

bool PrepareInstallNotes(std::string* notesPage) {
  notesPage->clear();
  if (IsInstallerParameterSet(kParamSkipInstallNotes)) return true;
  const InstallerStatus unpacked = ExtractArchiveFiles("InstallCD\\Notes\\", true, 3, 0);
  if (unpacked.Code() == kStatusCancelled) {
    GetSetupHooks().ReportComplete();
    return false;
  }
  if (unpacked.Code() != kStatusError) {
    const std::string page = ResolveUIFile("Notes.html", unpacked);
    if (Quillmar::File::IsFile(page.c_str())) *notesPage = page;
  }
  if (!notesPage->empty()) return true;

  KVXArchive archive;
  const InstallerStatus opened = UnpackInstallerData(archive, 3, 0);
  if (opened.Code() == kStatusCancelled) {
    GetSetupHooks().ReportComplete();
    return false;
  }
  if (opened.IsFailure()) return true;
  ByteBuffer bytes;
  if (ReadArchiveFile("patch.html", archive.GetHandle(), &bytes).IsFailure()) return true;
  const std::string path = GetInstallerTempData().path + "patch.html";
  if (!WriteFile(path, bytes.data(), bytes.size()).IsFailure()) *notesPage = ToSlashPath(path);
  return true;
}

void ForgetUnpackedFolders() {
  UnpackedMasks().clear();
}

void ResetUnpackedMasksForTesting() {
  ForgetUnpackedFolders();
}

// ---- Discs ----

std::string WaitForDisc(const std::string& volume, const std::string& file,
                        const std::string& message) {
  if (GetProductData().HasSymbol("Web_Install")) return {};
  std::string root;
  while (true) {
    if (GetSetupHooks().IsCancelRequested()) return {};
    root = FindDiscVolume(volume, file);
    if (!root.empty()) break;
    GetSetupHooks().SetImpediment(Shared::Codes::kWaitingForDisc, message);
    g_pause();
  }
  LoadProductDataFromDisc(root);
  GetSetupHooks().ClearImpediment();
  return root;
}

void SetDiscWaitForTesting(void (*pause)()) {
  g_pause = pause != nullptr ? pause : SleepBetweenPolls;
}

bool OpenDiscArchive(KVXArchive& archive, const std::string& folder, const std::string& name) {
  char path[kPathLimit + 1] = {};
  Quillmar::File::PathJoin(path, sizeof path, folder.c_str(), name.c_str());
  return archive.Open(path, kDiscArchivePriority, 0).Code() < kStatusWarning;
}

bool LoadProductDataFromDisc(const std::string& folder) {
  KVXArchive archive;
  for (const char* name : kDiscArchiveNames) {
    if (OpenDiscArchive(archive, folder, name)) break;
  }
  SymbolTableParser parser(GetProductData(), "product_data", /*clearFirst=*/true);
  parser.LoadFromArchives(archive.GetHandle(), "ProductData.xml", /*optional=*/false);
  archive.Close();
  return true;
}

}  // namespace Installer
