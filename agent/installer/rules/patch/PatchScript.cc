/*
 * Writes the fixed parts of the patch install script: its head with the symbols, the removal of
 * temporary files, the launcher line and the closing lines. WriteScriptHeader creates the file and
 * so must run first; WriteScriptEndSection closes it and comes last, given the number of archive
 * elements other writers left open. The public key is the one state kept between calls: a
 * process-wide text behind a lock, replaced by a default built from the archive library's key
 * while it is empty.
 */
#include "agent/installer/rules/patch/PatchScript.h"

#include <mutex>

#include "agent/installer/rules/patch/PatchTables.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/Signature.h"
#include "core/System/File/File.h"

namespace Installer {
namespace {

constexpr const char* kDefaultPurpose = "QMPATCH";
constexpr int32_t kCleanupDepth = 15;

struct KeySetting {
  std::mutex lock;
  std::string key;
};

// Allocated once and never freed, so the setting stays usable while other static objects are
// destroyed at exit.
KeySetting& Key() {
  static auto* const setting = new KeySetting();
  return *setting;
}

// Two digits a byte, high half first, leading zeros kept: a byte of value 10 gives "0A".
std::string UpperHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string DefaultKey() {
  Quillmar::Kavex::SignatureKey key;
  Quillmar::Kavex::GetDefaultSignatureKey(&key);
  std::string exponent = UpperHex(key.exponent);
  // Pads the exponent to 8 digits: "010001" becomes "00010001". A longer exponent is not cut.
  if (exponent.size() < 8) exponent.insert(0, 8 - exponent.size(), '0');
  return UpperHex(key.modulus) + "/" + exponent + "/" + kDefaultPurpose;
}

}  // namespace

std::string GetPatchPublicKey() {
  KeySetting& setting = Key();
  std::lock_guard<std::mutex> hold(setting.lock);
  // The default is built on each call and never stored, so setting an empty key brings it back.
  return setting.key.empty() ? DefaultKey() : setting.key;
}

void SetPatchPublicKey(std::string key) {
  KeySetting& setting = Key();
  std::lock_guard<std::mutex> hold(setting.lock);
  setting.key = std::move(key);
}

// Escapes the inserted text but not the format, whose own markup must already be valid.
std::string EscapedLine(const char* format, std::string text) {
  return FormatString(format, XmlEscape(text));
}

// The "PublicKey" symbol defined here is the one WritePatchingSection names in the signature of
// its archive elements, so it has to stand before them in the script.
InstallerStatus WriteScriptHeader(TextFileWriter& writer, const PatchCmdRecord& info,
                                  const std::string& recordedInstallPath) {
  const InstallerStatus created = writer.Create(GetInstallerTempData().path + kPatchScriptName);
  if (created.IsFailure()) return created;
  InstallerStatus result = created;
  for (const std::string& line :
       {std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string("<install>"),
        std::string(), std::string(kRuleLine), std::string("  <!-- Setup -->"),
        std::string(kRuleLine), std::string("  <pad_install_size megabytes=\"50\" />"),
        EscapedLine("  <log message=\"%s\" />", info.patchVersion),
        EscapedLine("  <replace symbol=\"PublicKey\" with=\"%s\" />", GetPatchPublicKey()),
        EscapedLine("  <replace symbol=\"OriginalInstallPath\" with=\"%s\" />",
                    recordedInstallPath)}) {
    result.Merge(writer.WriteLine(line));
  }
  return result;
}

InstallerStatus WriteTempCleanupSection(LineWriter& writer,
                                        const std::string& recordedInstallPath) {
  const std::string folder = ToSlashPath(recordedInstallPath);
  if (!Quillmar::File::IsLocalDirectory(folder.c_str())) return {};
  InstallerStatus result;
  result.Merge(writer.WriteLine("  <!-- deleting left-over temporary files -->"));
  result.Merge(writer.WriteLine("  <target location=\"root\">"));
  FolderListingContext context;
  context.filter = &IsTemporaryOrTrash;
  context.writer = &writer;
  context.folder = folder;
  context.prefix = "";
  // The listing hands the full path first, then the relative one and the size.
  context.lineFormat = "   <delete path=\"%2$s\" /><!-- %1$.0s %3$u -->";
  context.depth = kCleanupDepth;
  WriteFolderListing(context);
  result.Merge(writer.WriteLine("  </target>"));
  return result;
}

InstallerStatus WritePostPatchSection(LineWriter& writer, const PatchCmdRecord& info) {
  InstallerStatus result;
  for (const char* line : {"", kRuleLine3, "   <!-- Post-patch actions -->", kRuleLine3}) {
    result.Merge(writer.WriteLine(line));
  }
  if (!info.launcher.empty()) {
    result.Merge(
        writer.WriteLine(EscapedLine("    <launch_on_shutdown path=\"%s\" />", info.launcher)));
  }
  return result;
}

InstallerStatus WriteScriptEndSection(TextFileWriter& writer, int32_t openArchives) {
  InstallerStatus result;
  // The count must match the archive lines WritePatchingSection wrote, or the elements do not
  // balance.
  for (int32_t i = 0; i < openArchives; ++i) result.Merge(writer.WriteLine("  </archive>"));
  result.Merge(writer.WriteLine(""));
  result.Merge(writer.WriteLine("</install>"));
  // The status of the close is merged too, so a failure there reaches the caller.
  result.Merge(writer.Close());
  return result;
}

}  // namespace Installer
