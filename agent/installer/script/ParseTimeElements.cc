// The elements that act while the script is read: `replace` sets a script symbol, so that every
// later element can use it; `reuse_archive` opens an archive of an existing installation whose
// files the install may take over; `patch_archive` opens an archive that carries patches and
// reads its patch list. Their effects stay in the script symbols and the installer state until
// the next load restores the symbols and the run's reset closes the archives.
#include <cstdlib>
#include <string>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/script/FileListParser.h"
#include "agent/installer/script/ScriptServices.h"
#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/SymbolTable.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/File.h"
#include "core/System/File/FileTypes.h"
#include "core/System/File/Paths.h"

namespace Installer {

namespace {

// The working buffers of the archive paths hold 1023 characters.
constexpr size_t kPathLimit = 1023;
constexpr uint32_t kReuseOpenFlags = 0x9C48;
constexpr uint32_t kPatchOpenFlags = 0x8000;

struct ReplaceRecord {
  std::string symbol;
  std::string with;
  InstallerStatus SetSymbol(const char* value) {
    symbol = value;
    return {};
  }
  // Expanded as it is read, so a replace builds on the symbols set before it.
  InstallerStatus SetWith(const char* value) {
    if (GetScriptSymbols().ExpandBounded(value, kMaxScriptText, &with)) return {};
    return InstallerStatus::Error(LocalizeFormat(
        "A replace tag expands to more than %u bytes. {ContactTechSupport} "
        "(FileListParser::CreateSymbol)",
        static_cast<uint32_t>(kMaxScriptText)));
  }
};

struct ArchiveRecord {
  std::string path;
  bool rebase = false;  // read, never used
  InstallerStatus SetPath(const char* value) {
    path = value;
    return {};
  }
  InstallerStatus SetRebase(const char* value) {
    rebase = std::atoi(value) != 0;
    return {};
  }
};

std::string Bounded(std::string text) {
  if (text.size() > kPathLimit) text.resize(kPathLimit);
  return text;
}

uint32_t Priority(int32_t order, int32_t offset) {
  return static_cast<uint32_t>(order - offset);
}

}  // namespace

InstallerStatus FileListParser::CreateSymbol(const char** attributes, std::string_view) {
  if (IsRegionSkipped()) return {};
  static const AttributeParser<ReplaceRecord> table{{"symbol", &ReplaceRecord::SetSymbol},
                                                    {"with", &ReplaceRecord::SetWith}};
  ReplaceRecord record;
  const InstallerStatus status = table.ParseAll(record, attributes);
  if (status.Code() > kStatusWarning) return status;
  if (record.symbol.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("A replace tag is missing its symbol. {ContactTechSupport} "
                       "(FileListParser::CreateSymbol)\n"));
  }
  GetScriptSymbols().Set(record.symbol, record.with);
  return status;
}

InstallerStatus FileListParser::ReuseArchive(const char** attributes, std::string_view) {
  if (IsRegionSkipped()) return {};
  static const AttributeParser<ArchiveRecord> table{{"path", &ArchiveRecord::SetPath}};
  ArchiveRecord record;
  const InstallerStatus status = table.ParseAll(record, attributes);
  if (status.Code() > kStatusWarning) return status;
  if (record.path.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("A reuse archive tag is missing its path. {ContactTechSupport} "
                       "(FileListParser::ReuseArchive)\n"));
  }
  std::string full = GetScriptSymbols().Expand("{OriginalInstallPath}");
  if (full.empty() || full.back() != '\\') full += '\\';
  full = Bounded(full + record.path);

  InstallerState& state = GetInstallerState();
  uint64_t handle = 0;
  bool opened = false;
  const size_t hash = full.find('#');
  if (hash != std::string::npos) {
    const std::string outerPath = ToSlashPath(full.substr(0, hash));
    const std::string inner = Bounded(full.substr(hash + 1));
    const uint64_t outer = KFileFindOpenArchiveByPath(outerPath.c_str());
    if (outer != 0) {
      const int32_t order = state.NextArchiveOrder();
      opened = KFileOpenArchiveView(outer, inner.c_str(), Priority(order, kReusePriorityOffset),
                                    &handle);
    }
  } else {
    const int32_t order = state.NextArchiveOrder();
    opened = KFileOpenArchive(ToSlashPath(full).c_str(),
                              Priority(order, kReusePriorityOffset), kReuseOpenFlags, &handle);
  }
  if (opened && handle != 0) {
    state.AddReuseArchive(handle);
    GetScriptServices().AppendMessage(FormatString("Loaded reuse archive %s.", full));
  }
  // A reuse archive that cannot be found or opened is left out without a word.
  return status;
}

InstallerStatus FileListParser::PatchArchive(const char** attributes, std::string_view) {
  if (IsRegionSkipped()) return {};
  static const AttributeParser<ArchiveRecord> table{{"path", &ArchiveRecord::SetPath},
                                                    {"rebase", &ArchiveRecord::SetRebase}};
  ArchiveRecord record;
  InstallerStatus status = table.ParseAll(record, attributes);
  if (status.Code() > kStatusWarning) return status;
  if (record.path.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("A patch archive tag is missing its path. {ContactTechSupport} "
                       "(FileListParser::PatchArchive)\n"));
  }
  std::string full;
  Quillmar::File::PathJoinString(full, GetScriptServices().InstallerDataPath(), record.path);
  full = ToSlashPath(full);

  InstallerState& state = GetInstallerState();
  KVXArchive archive;
  bool opened = false;
  if (Quillmar::File::GetFileType(full.c_str()) == Quillmar::File::kKindFile) {
    const int32_t order = state.NextArchiveOrder();
    opened = archive.Open(full, nullptr, 0, Priority(order, kPatchPriorityOffset),
                          kPatchOpenFlags).Code() <= kStatusWarning;
  } else {
    // The path as the script wrote it, through the archives already open.
    KFileHandle file = nullptr;
    if (KFileOpenFileByPath(record.path.c_str(), &file) && file != nullptr) {
      full = record.path;
      const int32_t order = state.NextArchiveOrder();
      opened = archive.OpenOnFile(file, full, Priority(order, kPatchPriorityOffset),
                                  kPatchOpenFlags).Code() <= kStatusWarning;
    }
  }
  if (!opened || !archive.IsOpen()) return {};

  status.Merge(GetScriptServices().ReadPatchList(archive.GetHandle(), state.PatchListEntries()));
  state.AddPatchArchive(archive.Release());
  if (status.Code() <= kStatusWarning) {
    GetScriptServices().AppendMessage(FormatString("Loaded patch archive %s.", full));
  }
  // What went wrong after the path check shows only as the missing line.
  return {};
}

}  // namespace Installer
