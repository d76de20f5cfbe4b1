/*
 * Puts the folders, archives and pass number that later commands work with into the shared
 * InstallerState, and checks that required items exist. Attribute setters expand the script's text
 * into members, Validate refuses incomplete elements, and the phase methods then act on the state.
 * Order in the script matters: an archive is looked for under the source or target folder set
 * last, and its name depends on how many pass elements ran before it. MustExist only reads what
 * the others have set up.
 */
#include "agent/installer/commands/PathCommands.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/SystemChecks.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/Signature.h"
#include "core/System/File/Bundle.h"

namespace Installer {

namespace {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorMedia = 131;

// The folder with a trailing separator; "" stays "".
std::string AsFolder(std::string folder) {
  if (!folder.empty()) EnsureTrailingSeparator(folder);
  return folder;
}

// "%2x" pairs into bytes; reading stops at the first pair that is no hexadecimal number.
std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  // "0A1F" gives the bytes 10 and 31. With an odd length the last digit makes a byte of its own,
  // so "0A1" gives 10 and 1.
  for (size_t at = 0; at < text.size(); at += 2) {
    const std::string pair = text.substr(at, 2);
    char* end = nullptr;
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    // strtoul leaves end at the start when it finds no digit. This tells a pair without a number
    // from a real "00", which also yields 0.
    if (end == pair.c_str()) break;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

// Marks an error as a file problem through its detail, which the plain script errors made by the
// setters do not carry.
InstallerStatus FileProblem(std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {kDetailFileProblem, {}});
}

}  // namespace

// ---- archive ----

const AttributeParser<OpenArchive>& OpenArchive::Attributes() {
  using C = OpenArchive;
  // "channel" and "input" are two spellings of one setting; if an element has both, the one read
  // last stays.
  static const AttributeParser<C> table{
      {"path", &C::SetPath},         {"origin", &C::SetOrigin},      {"channel", &C::SetChannel},
      {"input", &C::SetChannel},     {"view", &C::SetView},          {"optional", &C::SetOptional},
      {"signature", &C::SetSignature}};
  return table;
}

InstallerStatus OpenArchive::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}
InstallerStatus OpenArchive::SetView(const char* value) {
  return ExpandText(value, &m_view);
}

InstallerStatus OpenArchive::SetOrigin(const char* value) {
  static const NameTable origins{{"disc", kSource},        {"source", kSource},
                                 {"target", kTarget},      {"installer", kInstaller},
                                 {"bundle", kBundle},      {"root", kRoot}};
  std::string word;
  InstallerStatus status = ExpandText(value, &word);
  if (status.IsFailure()) return status;
  if (origins.Lookup(word, &m_origin)) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized origin \"%s\". {ContactTechSupport} (OpenArchive::SetOrigin)", word));
}

InstallerStatus OpenArchive::SetChannel(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  // atoi gives 0 for text without a leading number, which is a valid channel. The range is left to
  // Validate, so a bad number is reported there and not while parsing.
  if (!status.IsFailure()) m_channel = std::atoi(text.c_str());
  return status;
}

InstallerStatus OpenArchive::SetOptional(const char* value) {
  return ExpandFlag(value, &m_optional);
}

InstallerStatus OpenArchive::SetSignature(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  // The attribute alone asks for the check. The value is split at '/' into modulus, exponent and
  // text, as in "0A1F/03/name"; when the third field is empty, none of the three members is
  // touched and Execute passes them as they are.
  m_checkSignature = true;
  const std::string purpose = GetField(text, '/', 2);
  if (!purpose.empty()) {
    m_modulus = FromHex(GetField(text, '/', 0));
    m_exponent = FromHex(GetField(text, '/', 1));
    m_signatureText = purpose;
  }
  return status;
}

InstallerStatus OpenArchive::Validate() {
  if (m_path.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("Path left unspecified. {ContactTechSupport} (OpenArchive::Validate)"));
  }
  // The cast lets one comparison cover both ends: a channel of -1 becomes 4294967295 and is
  // refused like any number that is too large.
  if (static_cast<uint32_t>(m_channel) >= kArchiveChannels) {
    return InstallerStatus::Error(LocalizeFormat(
        "Invalid channel %d. {ContactTechSupport} (OpenArchive::Validate)", m_channel));
  }
  return {};
}

// Gives the text that Execute puts directly in front of m_path, so a folder must bring its own
// separator. An empty result leaves the path as written.
std::string OpenArchive::OriginFolder() const {
  const InstallerState& state = GetInstallerState();
  switch (m_origin) {
    case kTarget:
      return state.targetPath;
    case kInstaller:
      return GetInstallerDataPath();
    case kBundle: {
      char bundle[1024] = {};
      if (!Quillmar::Process::GetBundlePath(bundle, sizeof bundle)) return {};
      return std::string(bundle) + "/Contents/Resources/";
    }
    case kRoot:
      return {};
    default:
      return state.sourcePath;
  }
}

// Builds the file name, opens the archive, checks its signature if asked, swaps it for a view if
// one is named, and pushes one entry on the channel's stack. The error returns before the
// signature check and the one for a failed view push nothing.
InstallerStatus OpenArchive::Execute() {
  InstallerState& state = GetInstallerState();
  const std::string folder = OriginFolder();
  std::string name = folder + m_path;
  // The pass count starts at 0, where the name is used as built. After one pass element the count
  // is 1 and the working path is asked for with index 0, after two with index 1.
  if (state.pass > 0) name = GetCommandConflicts().GetWorkingPath(state.pass - 1, name);
  const std::string shown = ToSlashPath(name);

  uint32_t error = 0;
  uint64_t archive = 0;
  bool numbered = false;  // an order number was taken for this archive
  struct stat info{};
  // A folder stands for the archive it holds the files of (a folder archive), so that the same
  // data set installs alike as an archive file or unpacked into a folder of that name.
  if (stat(shown.c_str(), &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
    error = kErrorFileNotFound;
  } else {
    // Set before the call because the argument list below takes an order number whether or not the
    // open succeeds. A missing file never gets here and takes its number in the optional branch
    // instead.
    numbered = true;
    if (!KFileOpenArchive(shown.c_str(), static_cast<uint32_t>(state.NextArchiveOrder()), 0,
                          &archive) ||
        archive == 0) {
      error = KFileGetLastError();
      // An open that fails without an error code must still count as failed; with 0 the code below
      // would go on and push an archive that is not open.
      if (error == 0) error = kErrorFileNotFound;
    }
  }
  if (error != 0) {
    if (m_optional) {
      // The empty entry takes an order number of its own, so that the end element of this
      // archive pops this entry and not an older archive pushed with the same number.
      if (!numbered) state.NextArchiveOrder();
      state.PushArchive(m_channel, 0);
      return {};
    }
    if (error == kErrorFileNotFound) {
      return FileProblem(LocalizeFormat(
          "{File%sNotFound} {ContactTechSupport} (OpenArchive::Execute)", shown));
    }
    if (error == kErrorMedia) {
      return FileProblem(LocalizeFormat(
          "{MediaError%dReading%sonDisk%s} {ContactTechSupport} (OpenArchive::Execute)",
          static_cast<int32_t>(kErrorMedia), shown, VolumeNameOfPath(ToSlashPath(folder))));
    }
    // Shows just the low 16 bits of the code: 0x80070005 appears as 5.
    return FileProblem(LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} (OpenArchive::Execute)",
                                      static_cast<int32_t>(error & 0xFFFF), shown));
  }

  // Carries the outcome of the signature check to the end. A bad signature does not return early,
  // so the push below still takes place and the caller gets the error or warning afterwards.
  InstallerStatus result;
  if (m_checkSignature) {
    uint32_t verdict = 0;
    if (KFileAuthenticateArchiveEx(archive, &verdict, m_modulus.data(),
                                   static_cast<uint32_t>(m_modulus.size()), m_exponent.data(),
                                   static_cast<uint32_t>(m_exponent.size()),
                                   m_signatureText.c_str())) {
      // A passed check clears the request, so another Execute of this object does not repeat it.
      // After a failed check it stays set.
      m_checkSignature = false;
    } else {
      const std::string message = LocalizeFormat("{File%sIsCorrupt} {TryDownloadingAgain}", shown);
      result = GetInstallerParameter(kParamAcceptBadSignatures).empty()
                   ? FileProblem(message)
                   : InstallerStatus::Warning(message);
    }
  }
  if (m_view.empty()) {
    SetArchiveName(archive, m_path);
    state.PushArchive(m_channel, archive);
    return result;
  }
  uint64_t view = 0;
  // The view takes an order number of its own, so an archive with a view uses up two.
  if (!KFileOpenArchiveView(archive, m_view.c_str(),
                            static_cast<uint32_t>(state.NextArchiveOrder()), &view) ||
      view == 0) {
    // Read before the close, which is a call into the same library and could replace the last
    // error.
    const uint32_t viewError = KFileGetLastError();
    KFileCloseArchive(archive);
    return FileProblem(LocalizeFormat(
        "{Error%dOpening%s} {ContactTechSupport} (OpenArchive::Execute/KFileOpenArchiveView)",
        static_cast<int32_t>(viewError), shown));
  }
  // The view takes the place of the archive on the stack, so the archive's handle is closed here
  // and no handle is left without an entry. The view is still named after the archive's path, not
  // after m_view.
  KFileCloseArchive(archive);
  SetArchiveName(view, m_path);
  state.PushArchive(m_channel, view);
  return result;
}

// ---- base ----

const AttributeParser<OpenBasePath>& OpenBasePath::Attributes() {
  static const AttributeParser<OpenBasePath> table{{"path", &OpenBasePath::SetPath}};
  return table;
}

InstallerStatus OpenBasePath::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus OpenBasePath::Execute() {
  // Stored exactly as expanded, with no separator added, so the script has to write one. An
  // element without a path sets the base back to empty.
  GetInstallerState().basePath = m_path;
  return {};
}

// ---- source, target ----

InstallerStatus OpenSourceOrTargetPath::SetLocation(const char* value) {
  static const NameTable locations{{"root", kRoot},
                                   {"user", kUser},
                                   {"uninstall", kUninstall},
                                   {"desktop", kDesktop},
                                   {"start_menu", kStartMenu},
                                   {"start_menu_root", kStartMenuRoot},
                                   {"start_menu_user", kStartMenuUser},
                                   {"start_menu_user_root", kStartMenuUserRoot},
                                   {"my_documents_user", kMyDocumentsUser},
                                   {"appdata_user", kAppDataUser},
                                   {"appdata_common", kAppDataCommon}};
  std::string word;
  InstallerStatus status = ExpandText(value, &word);
  if (status.IsFailure()) return status;
  if (locations.Lookup(word, &m_location)) return {};
  return InstallerStatus::Error(FormatString(
      "Unrecognized location \"%s\". (OpenSourceOrTargetPath::SetLocation)", word));
}

// Sets the folder during validation too, so that commands validated after this one already see the
// right source or target.
InstallerStatus OpenSourceOrTargetPath::Validate() {
  if (m_location == kNone) {
    return InstallerStatus::Error(LocalizeFormat(
        "Location not specified. {ContactTechSupport} (OpenSourceOrTargetPath::Validate)"));
  }
  return Apply();
}

// Works the folder out anew on each call from the state of that moment, then lets the subclass
// store it. Seven of the words, from "root" to "appdata_user", lead to the same install folder.
InstallerStatus OpenSourceOrTargetPath::Apply() {
  const InstallerState& state = GetInstallerState();
  std::string folder;
  switch (m_location) {
    case kUninstall:
      folder = AsFolder(state.uninstallFolder);
      break;
    case kDesktop:
      folder = GetDesktopFolder();
      break;
    case kMyDocumentsUser:
      folder = AsFolder(GetUserAppSupportFolder());
      break;
    case kAppDataCommon:
      folder = AsFolder(GetSharedDataFolder());
      break;
    case kRoot:
    case kUser:
    case kStartMenu:
    case kStartMenuRoot:
    case kStartMenuUser:
    case kStartMenuUserRoot:
    case kAppDataUser:
      folder = AsFolder(state.installPath);
      break;
    default:
      return InstallerStatus::Error("Unknown target location. (OpenSourceOrTargetPath::InternalExecute)");
  }
  SetCurrentPath(folder);
  return {};
}

const AttributeParser<OpenSourcePath>& OpenSourcePath::Attributes() {
  using C = OpenSourcePath;
  static const AttributeParser<C> table{{"location", &C::SetLocation},
                                        {"destination", &C::SetLocation}};
  return table;
}

// Last step of Apply. The source and target commands differ only in the field written here; this
// one is what OriginFolder returns for the origins "disc" and "source".
void OpenSourcePath::SetCurrentPath(const std::string& folder) {
  GetInstallerState().sourcePath = folder;
}

const AttributeParser<OpenTargetPath>& OpenTargetPath::Attributes() {
  using C = OpenTargetPath;
  static const AttributeParser<C> table{{"location", &C::SetLocation},
                                        {"destination", &C::SetLocation}};
  return table;
}

// This field serves archives of origin "target" and MustExist::ConflictCheck, which treats an
// empty target as a missing item.
void OpenTargetPath::SetCurrentPath(const std::string& folder) {
  GetInstallerState().targetPath = folder;
}

// ---- pass ----

InstallerStatus OpenPass::Next() {
  // OpenArchive::Execute reads this count, so a pass element affects the archives that come after
  // it.
  ++GetInstallerState().pass;
  return {};
}

// ---- must_exist ----

const AttributeParser<MustExist>& MustExist::Attributes() {
  using C = MustExist;
  static const AttributeParser<C> table{{"path", &C::SetPath},
                                        {"type", &C::SetType},
                                        {"warning", &C::SetWarning},
                                        {"error", &C::SetError}};
  return table;
}

InstallerStatus MustExist::SetPath(const char* value) {
  return ExpandText(value, &m_path);
}

InstallerStatus MustExist::SetType(const char* value) {
  static const NameTable types{{"file", kFile}, {"folder", kFolder}};
  std::string word;
  InstallerStatus status = ExpandText(value, &word);
  if (status.IsFailure()) return status;
  if (types.Lookup(word, &m_type)) return {};
  return InstallerStatus::Error(LocalizeFormat(
      "Unrecognized item type \"%s\". {ContactTechSupport} (MustExist::SetItemType)", word));
}

InstallerStatus MustExist::SetWarning(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  // "warning" and "error" fill the same member, so the one read last decides both the text and the
  // severity.
  if (!status.IsFailure()) m_failure = InstallerStatus::Warning(std::move(text));
  return status;
}

InstallerStatus MustExist::SetError(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (!status.IsFailure()) m_failure = InstallerStatus::Error(std::move(text));
  return status;
}

InstallerStatus MustExist::Validate() {
  if (m_path.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("Path not specified. {ContactTechSupport} (MustExist::Validate)"));
  }
  if (m_type == kNoType) {
    return InstallerStatus::Error(
        LocalizeFormat("Type not specified. {ContactTechSupport} (MustExist::Validate)"));
  }
  // Below kStatusWarning neither "warning" nor "error" has given a failure, so the default is made
  // here, once path and type are known to be set. Without it ConflictCheck would return an empty
  // status for a missing item.
  if (m_failure.Code() < kStatusWarning) {
    m_failure = FileProblem(LocalizeFormat(
        m_type == kFile ? "{RequiredFile%sMissing}" : "{RequiredFolder%sMissing}",
        ToSlashPath(m_path)));
  }
  return CheckRelativePath(m_path, "MustExist::Validate");
}

// An open archive on channel 0 decides alone: the target folder is not searched as well when the
// file is absent from the archives.
InstallerStatus MustExist::ConflictCheck() {
  InstallerState& state = GetInstallerState();
  if (!state.GetArchiveSearchList(0).empty()) {
    if (m_type != kFile) {
      return InstallerStatus::Error(LocalizeFormat(
          "Only 'file' type is supported with an archive. {ContactTechSupport} "
          "(MustExist::ConflictCheck)"));
    }
    KVXFile file;
    const InstallerStatus opened = file.Open(m_path, uint64_t{0});
    file.Close();
    // The status of the open only answers whether the file is there; its text is dropped and the
    // script's own failure is reported.
    return opened.Code() >= kStatusWarning ? m_failure : InstallerStatus();
  }
  if (state.targetPath.empty()) return m_failure;
  struct stat info{};
  const std::string name = ToSlashPath(state.targetPath + m_path);
  // lstat does not follow links, unlike the stat in OpenArchive::Execute. A symbolic link to a
  // folder therefore fails as type "folder" but passes as type "file", which accepts anything that
  // is not a folder.
  const bool present = lstat(name.c_str(), &info) == 0 &&
                       (m_type == kFolder ? S_ISDIR(info.st_mode) : !S_ISDIR(info.st_mode));
  return present ? InstallerStatus() : m_failure;
}

void RegisterPathCommands() {
  RegisterCommand("OpenArchive", &CreateCommand<OpenArchive>);
  RegisterCommand("OpenBasePath", &CreateCommand<OpenBasePath>);
  RegisterCommand("OpenSourcePath", &CreateCommand<OpenSourcePath>);
  RegisterCommand("OpenTargetPath", &CreateCommand<OpenTargetPath>);
  // OpenPass takes no attributes and has no table, so it is made by CreateBareCommand.
  RegisterCommand("OpenPass", &CreateBareCommand<OpenPass>);
  RegisterCommand("MustExist", &CreateCommand<MustExist>);
}

}  // namespace Installer
