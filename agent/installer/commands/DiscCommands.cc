/*
 * Implements the script commands that choose the source folder, reserve extra disk space and set
 * the progress text. Attribute setters expand and store their values first, Validate then checks
 * the combination, and the later phases use the stored results. RequestCD::Execute changes the
 * shared installer state, so commands that run after it read from the folder it found.
 * PadInstallSize does its work in CalculateDiskSpace instead, and its Execute does nothing.
 */
#include "agent/installer/commands/DiscCommands.h"

#include <string>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"

namespace Installer {

uint32_t LeadingNumber(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - '0');
    // Checking after each digit keeps the value below 2^32 before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is. "99999999999" stops at its tenth digit
    // and gives 4294967295, while "200 MB" gives 200.
    if (value > PadInstallSize::kNotGiven) return PadInstallSize::kNotGiven;
  }
  return static_cast<uint32_t>(value);
}

// ---- disc ----

const AttributeParser<RequestCD>& RequestCD::Attributes() {
  static const AttributeParser<RequestCD> table{{"with_file", &RequestCD::SetCheckFile},
                                                {"with_title", &RequestCD::SetTitle},
                                                {"name", &RequestCD::SetName}};
  return table;
}

InstallerStatus RequestCD::SetCheckFile(const char* value) {
  return ExpandText(value, &m_checkFile);
}

InstallerStatus RequestCD::SetTitle(const char* value) {
  return ExpandText(value, &m_title);
}

InstallerStatus RequestCD::SetName(const char* value) {
  return ExpandText(value, &m_name);
}

InstallerStatus RequestCD::Validate() {
  if (m_name.empty()) {
    return InstallerStatus::Error(
        LocalizeFormat("CD name left unspecified. {ContactTechSupport} (RequestCD::Validate)"));
  }
  if (m_checkFile.empty() && m_title.empty()) {
    return InstallerStatus::Error(LocalizeFormat(
        "CD title and check file left unspecified. {ContactTechSupport} (RequestCD::Validate)"));
  }
  return {};
}

InstallerStatus RequestCD::Execute() {
  InstallerState& state = GetInstallerState();
  std::string root = FindDiscVolume(m_title, m_checkFile);
  if (root.empty()) {
    const std::string& dataFolder = GetInstallerDataPath();
    const std::string copied = ToSlashPath(dataFolder + ToBackslashPath(m_checkFile));
    // Both texts must be present before the file test: with only a title there is no file to look
    // for, and without a data folder the path would be a bare relative one.
    if (!dataFolder.empty() && !m_checkFile.empty() && Quillmar::File::IsFile(copied.c_str())) {
      state.sourcePath = dataFolder;
      return {};
    }
    // A web install has no disc to wait for.
    if (!GetScriptSymbols().HasSymbol("Web_Install")) {
      root = WaitForDisc(m_title, m_checkFile, m_name);
    }
  }
  // Reached with no root either because the wait ended without a disc or because a web install
  // skipped the wait.
  if (root.empty()) {
    InstallerEngine& engine = GetInstallerEngine();
    // Must come before RequestCancel below. Asked afterwards, it could no longer tell a cancel by
    // the user from this failure, and the download error would not be reported.
    if (engine.IsCancelRequested()) {
      return InstallerStatus::Cancelled(LocalizeFormat("{InstallCanceled}"));
    }
    engine.RequestCancel();
    return InstallerStatus(kStatusError, LocalizeFormat("{InstallNetworkDownloadFailed}"));
  }
  state.sourcePath = root;
  state.PushDisc(m_title, m_checkFile, m_name);
  return {};
}

// ---- pad_install_size ----

const AttributeParser<PadInstallSize>& PadInstallSize::Attributes() {
  static const AttributeParser<PadInstallSize> table{
      {"megabytes", &PadInstallSize::SetMegabytes}};
  return table;
}

InstallerStatus PadInstallSize::SetMegabytes(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  if (status.IsFailure()) return status;
  // Set only after a successful expansion, so a failed one leaves kNotGiven in place for Validate
  // to refuse. A text without leading digits gives 0, which Validate accepts.
  m_megabytes = LeadingNumber(text);
  return {};
}

InstallerStatus PadInstallSize::Validate() {
  // One comparison covers both cases, since kNotGiven is far above the limit. 4000 passes and 4001
  // is refused.
  if (m_megabytes > kMaxMegabytes) {
    return InstallerStatus::Error(LocalizeFormat(
        "Amount of padding is unspecified or too large. {ContactTechSupport} "
        "(PadInstallSize::Validate)"));
  }
  return {};
}

// A pad of 200 asks for 200 << 20 = 209715200 bytes.
InstallerStatus PadInstallSize::CalculateDiskSpace() {
  SetWeight(0.0f);
  // A pad that Validate refused (reached inside a nonfatal block) asks for nothing.
  SetRequiredSpace(m_megabytes > kMaxMegabytes ? 0 : uint64_t{m_megabytes} << 20);
  return {};
}

// ---- progress ----

const AttributeParser<ProgressMessage>& ProgressMessage::Attributes() {
  static const AttributeParser<ProgressMessage> table{
      {"message", &ProgressMessage::SetMessage}};
  return table;
}

InstallerStatus ProgressMessage::SetMessage(const char* value) {
  return ExpandText(value, &m_message);
}

InstallerStatus ProgressMessage::Execute() {
  // The symbols were expanded when the attribute was set, so a symbol changed since then does not
  // alter the text shown here.
  InstallerProgress::SetProgressMessage(m_message);
  return {};
}

// The keys are the class names that the constructors also pass to FileOperation, not the element
// words of the script such as disc.
void RegisterDiscCommands() {
  RegisterCommand("RequestCD", &CreateCommand<RequestCD>);
  RegisterCommand("PadInstallSize", &CreateCommand<PadInstallSize>);
  RegisterCommand("ProgressMessage", &CreateCommand<ProgressMessage>);
}

}  // namespace Installer
