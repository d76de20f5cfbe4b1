// The generated patch install script "InstallerFileList.xml" in the installer's temporary data
// folder, and the writers of its head and set-up section, its left-over file removal, its
// post-patch actions and its end. Every line is written whole and ends in CR LF; every inserted
// text is escaped for XML. The engine parses the script after the patch check like any install
// script.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <install>
//     <pad_install_size megabytes="50" />
//     <log message="<patch version>" />
//     <replace symbol="PublicKey" with="<modulus>/<exponent>/<purpose>" />
//     <replace symbol="OriginalInstallPath" with="<install path>" />
//     ...                                      the sections of the other writers
//   </install>
//
// The writers keep no state; each merges the status of every line it writes and goes on after a
// failed line. The script's thread only.
#pragma once

#include <string>

#include "agent/installer/files/TextFileWriter.h"
#include "agent/installer/rules/PatchRecords.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// The name under which the engine loads the script.
inline constexpr const char* kPatchScriptName = "InstallerFileList.xml";

// The key that verifies the patch archives' signatures, as the script's "PublicKey" symbol: the
// RSA modulus in upper-case hexadecimal digits, "/", the exponent in 8 hexadecimal digits, "/",
// and the signature's purpose text. By default the archive library's publisher key and the
// purpose "QMPATCH"; set before runs start.
std::string GetPatchPublicKey();
void SetPatchPublicKey(std::string key);  // "": the default again

// The two-space and three-space banner lines around section titles.
inline constexpr const char* kRuleLine =
    "  <!-- ======================================================================== -->";
inline constexpr const char* kRuleLine3 =
    "   <!-- ======================================================================== -->";

// Creates the script file and writes the declaration, the install element's opening and the
// set-up section. A file that cannot be created answers its status and nothing is written.
InstallerStatus WriteScriptHeader(TextFileWriter& writer, const PatchCmdRecord& info,
                                  const std::string& recordedInstallPath);

// The removal of left-over temporary files ("*.Temporary", "*.Trash") below the install folder,
// 15 levels deep, inside a target of location "root"; nothing when the folder does not exist.
InstallerStatus WriteTempCleanupSection(LineWriter& writer, const std::string& recordedInstallPath);

// The post-patch title, and the launcher started when the run ends (when the patch names one).
InstallerStatus WritePostPatchSection(LineWriter& writer, const PatchCmdRecord& info);

// Closes the open archive elements, the install element, and the file.
InstallerStatus WriteScriptEndSection(TextFileWriter& writer, int32_t openArchives);

// A line with the texts escaped: FormatString of `format` with each text XML-escaped.
std::string EscapedLine(const char* format, std::string text);

}  // namespace Installer
