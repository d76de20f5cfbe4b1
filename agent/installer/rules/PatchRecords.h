// Records the patch script writer fills while it writes one generated install script: the
// settings read from a patch's control file, one file of the patch's list files, and the folder
// walk that writes one script line per file below a folder (the clean-up of left-over temporary
// files).
//
// Plain values and a walk on the caller's thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Installer {

class LineWriter;

// The settings of "patch.cmd", as a new record holds them before the file is read.
struct PatchCmdRecord {
  // The shortcut name is "{StartMenuShortcutName}" expanded with the product data (that table's
  // unknown-key text when it lacks the key).
  PatchCmdRecord();

  int32_t patchIndex = 0;
  bool universal = false;
  std::string launcher;
  std::string patchVersion;
  std::string shortcutName;
  std::string component;
  std::string destinationBaseBuild;
  std::string sourceBaseBuild;
  std::string language;
  int32_t patchType = 0;  // 1 retail to test realm, 2 test realm to test realm
};

// One file of the patch's list files. The entry text starts with a four-character data-set code
// ("base", a locale); a '\' or '/' after it begins the sub-folder, kept with a trailing "\".
struct PatchListEntry {
  // The full form.
  PatchListEntry(std::string path, std::string secondText, std::string fourthText,
                 uint32_t firstNumber, bool firstFlag, bool secondFlag, uint32_t secondNumber,
                 bool thirdFlag, void* pointer, bool fourthFlag, const std::string& entryText);
  // A line of "patch.lst": first number 0, first and second flags clear.
  PatchListEntry(std::string path, std::string secondText, std::string fourthText,
                 uint32_t secondNumber, bool thirdFlag, void* pointer, bool fourthFlag,
                 const std::string& entryText);
  // An opened archive: the first flag set, no texts.
  PatchListEntry(uint32_t firstNumber, uint32_t secondNumber, const std::string& entryText);
  // A marker ("D:" lines of the lists): the second flag set, no texts, numbers 0.
  explicit PatchListEntry(const std::string& entryText);

  std::string path;
  uint32_t firstNumber = 0;
  std::string code;       // at most four characters
  std::string subFolder;  // "" or ending in "\"
  std::string secondText;
  std::string thirdText;
  std::string fourthText;
  bool eitherFlag = false;  // the first or the second flag
  bool firstFlag = false;
  bool secondFlag = false;
  bool fourthFlag = false;
  bool thirdFlag = false;
  uint32_t secondNumber = 0;
  void* pointer = nullptr;  // the caller's, not owned
};

// A folder walk that writes one line per accepted file below `folder`.
struct FolderListingContext {
  std::function<bool(const std::string& path)> filter;  // empty: every file
  LineWriter* writer = nullptr;
  std::string folder;                // absolute
  std::string prefix;                // the relative path the folder is written under
  const char* lineFormat = nullptr;  // none: no lines, the walk still descends
  int32_t depth = 15;                // levels still entered below the folder
};

// Walks the context's folder: for each file the filter accepts and whose information can be
// read, writes the line format with the absolute path, the relative path (both in backslash
// form, escaped for XML) and the low 32 bits of the size; enters a sub-folder while the depth is
// above 0, with one level less. Symbolic links are listed as themselves, never followed. A
// folder that cannot be listed writes nothing; failed writes are ignored.
void WriteFolderListing(const FolderListingContext& context);

}  // namespace Installer
