// Preference files of the registry emulation: one file per root and first key component, an XML
// property list whose one dict maps each value's display key to its value:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <plist version="1.0">
//   <dict>
//   	<key>Local Machine\Ironspire II Retail\InstallPath</key>
//   	<string>/Games/Ironspire II</string>
//   	<key>Local Machine\Ironspire II Retail\Flags</key>
//   	<integer>3</integer>
//   	<key>Local Machine\Ironspire II Retail\Folder</key>
//   	<data>L0dhbWVz</data>
//   </dict>
//   </plist>
//
// Numbers are <integer> (signed 32-bit), strings <string>, data <data> (base64). Keys and string
// values are in the escaped form of ValueEscape.h, so that any bytes survive the XML; entries
// follow the cache's order (display keys compared ignoring case).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quillmar::Registry {

// One cached value. Strings hold their bytes without the terminating zero.
struct RegistryValue {
  enum Type : int32_t { kNone = 0, kNumber = 1, kString = 2, kData = 3 };
  int32_t type = kNone;
  int32_t number = 0;
  std::string bytes;  // of a string or data value
};

struct PreferenceRecord {
  std::string displayKey;
  RegistryValue value;
};

// The largest preference file read; a larger one counts as damaged.
inline constexpr size_t kMaxPreferenceFileBytes = 4u << 20;

// Reads the text of a preference file. False, with the reason in *problems, when the text is
// not a property list holding one dict; otherwise true with the records in file order, each
// entry that is no number in 32 bits, string or data being skipped with a line in *problems.
// Never throws (but for running out of memory).
bool ParsePreferences(std::string_view text, std::vector<PreferenceRecord>* records,
                      std::vector<std::string>* problems);

// The text of a preference file holding the records (type kNone records are left out).
std::string PreferenceText(const std::vector<PreferenceRecord>& records);

}  // namespace Quillmar::Registry
