#include "agent/installer/script/ScriptElements.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {

namespace {

using P = FileListParser;

struct ElementRow {
  const char* element;
  ElementTags tags;
};

constexpr ElementEntry Op(std::string_view className) {
  return {&P::CreateOp, className};
}
constexpr ElementEntry Call(FileListParser::Handler handler) {
  return {handler, {}};
}
constexpr ElementEntry kNothing{&P::NoOp, {}};
constexpr ElementEntry kUnknown{nullptr, {}};

// Every element with its start and end tag.
constexpr ElementRow kElements[] = {
    {"if", {Call(&P::StartIfElement), Call(&P::EndIfElement)}},
    {"then", {Call(&P::StartThenElement), Call(&P::EndThenElement)}},
    {"else", {Call(&P::StartElseElement), Call(&P::EndElseElement)}},
    {"install", {Call(&P::OpenInstall), Call(&P::CloseInstall)}},
    {"multipass_install", {Op("BeginInstall"), Op("FinishInstall")}},
    {"pass", {Op("OpenPass"), kNothing}},
    {"disc", {Op("RequestCD"), Op("CloseCD")}},
    {"base", {Op("OpenBasePath"), Op("CloseBasePath")}},
    {"target", {Op("OpenTargetPath"), Op("CloseTargetPath")}},
    {"source", {Op("OpenSourcePath"), Op("CloseSourcePath")}},
    {"archive", {Op("OpenArchive"), Op("CloseArchive")}},
    {"repack_into", {Op("OpenRepackTarget"), Op("CloseRepackTarget")}},
    {"nonfatal", {Op("BeginNonfatal"), Op("EndNonfatal")}},
    {"repack", {Op("Repack"), kNothing}},
    {"delete", {Op("DeleteFile"), kNothing}},
    {"create_folder", {Op("CreateFolder"), kNothing}},
    {"must_exist", {Op("MustExist"), kNothing}},
    {"create_shortcut", {Op("CreateShortcut"), kNothing}},
    {"registry_key", {Op("CreateRegistryKey"), kNothing}},
    {"remove_registry_key", {Op("RemoveRegistryKey"), kNothing}},
    {"add_remove_programs", {Op("CreateAddRemoveProgramsEntry"), kNothing}},
    {"update_add_remove_programs_version", {Op("UpdateAddRemoveProgramsVersion"), kNothing}},
    {"rename_add_remove_programs_entry", {Op("RenameAddRemoveProgramsEntry"), kNothing}},
    {"flunk", {Op("Flunk"), kNothing}},
    {"warn", {Op("Warn"), kNothing}},
    {"log", {Op("Installer::Log"), kNothing}},
    {"progress", {Op("ProgressMessage"), kNothing}},
    {"launch_on_shutdown", {Op("LaunchOnShutdown"), kNothing}},
    {"pad_install_size", {Op("PadInstallSize"), kNothing}},
    {"create_uninstall_data", {Op("CreateUninstallData"), kNothing}},
    {"update_uninstall_data", {Op("UpdateUninstallData"), kNothing}},
    {"register_games_explorer", {Op("RegisterInGamesExplorer"), kNothing}},
    {"play_task", {Op("GamesExplorerPlayTask"), kNothing}},
    {"support_task", {Op("GamesExplorerSupportTask"), kNothing}},
    {"windows_firewall_add_app", {Op("WindowsFirewallAddApp"), kNothing}},
    {"register_file_association", {Op("RegisterFileAssociation"), kNothing}},
    {"create_streaming_manifest", {Op("CreateStreamingManifest"), kNothing}},
    {"preallocate", {kNothing, kNothing}},
    {"dataset", {Call(&P::StartDatasetElement), Call(&P::EndDatasetElement)}},
    {"replace", {Call(&P::CreateSymbol), kNothing}},
    {"reuse_archive", {Call(&P::ReuseArchive), kNothing}},
    {"patch_archive", {Call(&P::PatchArchive), kNothing}},
    {"move", {Call(&P::SynthesizeMoveOp), kNothing}},
    {"copy", {Call(&P::SynthesizeCopyOp), kNothing}},
    {"extract", {Call(&P::SynthesizeCopyOp), kNothing}},
    // Known only at their end tag: the start gives the unknown-element error.
    {"install_directx", {kUnknown, kNothing}},
    {"uninstall_entire_folder", {kUnknown, kNothing}},
};

// The elements of the table by name: every tag of a script is looked up, so the few fixed names
// sit in an open-addressed table of a power-of-two size, hashed from the name's length and three
// of its bytes. Names that share a hash take the next free slots; a lookup compares whole names.
class ElementIndex {
 public:
  ElementIndex() {
    for (const ElementRow& row : kElements) {
      const size_t length = std::strlen(row.element);
      for (size_t at = Hash(row.element, length) & kMask;; at = (at + 1) & kMask) {
        if (m_slots[at].name == nullptr) {
          m_slots[at] = Slot{row.element, length, &row.tags};
          break;
        }
      }
    }
  }
  const ElementTags* Find(const char* name) const {
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (size_t at = Hash(name, length) & kMask;; at = (at + 1) & kMask) {
      const Slot& slot = m_slots[at];
      if (slot.name == nullptr) return nullptr;
      if (slot.length == length && std::memcmp(slot.name, name, length) == 0) return slot.tags;
    }
  }

 private:
  // Well above the elements of the table, so that probes stay short and one is free.
  static constexpr size_t kSlots = 256;
  static constexpr size_t kMask = kSlots - 1;
  static_assert(std::size(kElements) * 4 < kSlots);

  struct Slot {
    const char* name = nullptr;
    size_t length = 0;
    const ElementTags* tags = nullptr;
  };

  static size_t Hash(const char* name, size_t length) {
    if (length == 0) return 0;
    const auto byte = [name](size_t index) { return static_cast<unsigned char>(name[index]); };
    return length * 131 + byte(0) * 31 + byte(length - 1) * 7 + byte(length / 2);
  }

  std::array<Slot, kSlots> m_slots{};
};

// The attributes of a deprecated element: each known name's value, expanded with the script
// symbols; the first unknown name, if any.
struct DeprecatedAttributes {
  std::string values[8];
  const char* unknown = nullptr;
  const char* tooLong = nullptr;
};

DeprecatedAttributes ReadDeprecated(const NameTable& names, const char** attributes) {
  DeprecatedAttributes read;
  for (; attributes != nullptr && attributes[0] != nullptr; attributes += 2) {
    int32_t index = 0;
    if (!names.Lookup(attributes[0], &index)) {
      read.unknown = attributes[0];
      return read;
    }
    if (!GetScriptSymbols().ExpandBounded(attributes[1] != nullptr ? attributes[1] : "",
                                          kMaxScriptText, &read.values[index])) {
      read.tooLong = attributes[0];
      return read;
    }
  }
  return read;
}

// The error of a deprecated element's attribute that could not be read, or ok.
InstallerStatus AttributeError(const DeprecatedAttributes& read, const char* where) {
  if (read.unknown != nullptr) {
    return InstallerStatus::Error(LocalizeFormat(
        std::string("Unrecognized attribute \"%s\". {ContactTechSupport} (") + where + ")",
        read.unknown));
  }
  if (read.tooLong != nullptr) {
    return InstallerStatus::Error(LocalizeFormat(
        std::string("The attribute \"%s\" expands to more than %u bytes. {ContactTechSupport} (") +
            where + ")",
        read.tooLong, static_cast<uint32_t>(kMaxScriptText)));
  }
  return {};
}

}  // namespace

const ElementTags* FindElement(const char* name) {
  static const ElementIndex index;
  return index.Find(name);
}

// ---- install: a one-pass multipass_install ----

InstallerStatus FileListParser::OpenInstall(const char** attributes, std::string_view) {
  InstallerStatus result;
  result.Merge(CallStart("multipass_install", attributes));
  result.Merge(CallStart("pass", attributes));
  return result;
}

InstallerStatus FileListParser::CloseInstall(const char**, std::string_view) {
  InstallerStatus result;
  if (ConditionSet::IsSet("Win32")) {
    AttributeList location{{"location", "uninstall"}};
    result.Merge(CallStart("target", location.Get()));
    AttributeList path{{"path", "Uninstall.xml"}};
    result.Merge(CallStart(GetProductData().HasSymbol("BaseUninstallRegistryKey")
                               ? "update_uninstall_data"
                               : "create_uninstall_data",
                           path.Get()));
    result.Merge(CallEnd("target"));
  }
  result.Merge(CallEnd("multipass_install"));
  return result;
}

// ---- The deprecated elements ----

InstallerStatus FileListParser::SynthesizeMoveOp(const char** attributes, std::string_view) {
  enum { kFrom, kTo, kOptional };
  static const NameTable names{{"from", kFrom}, {"to", kTo}, {"optional", kOptional}};
  InstallerStatus result = InstallerStatus::Warning(LocalizeFormat(
      "The <move> tag is deprecated. (Used on line %d of the installer file list.) "
      "{ContactTechSupport} (FileListParser::SynthesizeMoveOp)",
      static_cast<int32_t>(CurrentLineNumber())));
  if (IsRegionSkipped()) return result;
  const DeprecatedAttributes read = ReadDeprecated(names, attributes);
  if (InstallerStatus error = AttributeError(read, "FileListParser::SynthesizeMoveOp");
      error.IsFailure()) {
    return error;
  }
  const std::string& from = read.values[kFrom];
  const bool optional = std::atoi(read.values[kOptional].c_str()) != 0;

  AttributeList del{{"type", "file"},
                    {"path", from},
                    {"optional", read.values[kOptional]},
                    {"__use_source_path__", "1"}};
  result.Merge(CallStart("delete", del.Get()));
  AttributeList into{{"type", "file"}};
  result.Merge(CallStart("repack_into", into.Get()));
  AttributeList none;
  if (optional) result.Merge(CallStart("nonfatal", none.Get()));
  AttributeList repack{{"input0", from}, {"to", read.values[kTo]}, {"size", "1?"}};
  result.Merge(CallStart("repack", repack.Get()));
  if (optional) result.Merge(CallEnd("nonfatal"));
  result.Merge(CallEnd("repack_into"));
  return result;
}

InstallerStatus FileListParser::SynthesizeCopyOp(const char** attributes, std::string_view) {
  enum { kSource, kTo, kSize, kTypeAndCreator, kConflict, kUninstall };
  static const NameTable names{{"from", kSource},     {"input0", kSource},
                               {"to", kTo},           {"size", kSize},
                               {"type_and_creator", kTypeAndCreator},
                               {"conflict", kConflict}, {"uninstall", kUninstall}};
  InstallerStatus result = InstallerStatus::Warning(LocalizeFormat(
      "The <copy> and <extract> tags are deprecated. (Used on line %d of the installer file "
      "list.) {ContactTechSupport} (FileListParser::SynthesizeCopyOp)",
      static_cast<int32_t>(CurrentLineNumber())));
  if (IsRegionSkipped()) return result;
  const DeprecatedAttributes read = ReadDeprecated(names, attributes);
  if (InstallerStatus error = AttributeError(read, "FileListParser::SynthesizeCopyOp");
      error.IsFailure()) {
    return error;
  }
  const std::string options =
      read.values[kTypeAndCreator].empty()
          ? std::string()
          : FormatString("type_and_creator/%s", read.values[kTypeAndCreator]);

  AttributeList into{{"type", "file"},
                     {"conflict", read.values[kConflict]},
                     {"uninstall", read.values[kUninstall]},
                     {"options", options}};
  result.Merge(CallStart("repack_into", into.Get()));
  AttributeList repack{
      {"input0", read.values[kSource]}, {"to", read.values[kTo]}, {"size", read.values[kSize]}};
  result.Merge(CallStart("repack", repack.Get()));
  result.Merge(CallEnd("repack_into"));
  return result;
}

}  // namespace Installer
