// Where the Vedev's bundle and its port file are, as the Launcher finds them.
//
// Search order, the first hit wins (a folder counts only when it holds a directory "Vedev.app"):
//   1. the override file: the application path with the extension of its last component
//      replaced by "DEBUG", or ".DEBUG" appended when it has none (a program file of this
//      platform: "Launcher" has "Launcher.DEBUG" beside it). Its first "agentdir=" names the folder that holds Vedev.app; without that key its
//      first "orvodir=" names a folder whose "Vedev" sub-folder holds it. Keys are found anywhere
//      in the file, case-sensitively; a value runs to the first CR or LF or the end. When the
//      named folder lacks the bundle, the override is ignored as a whole.
//   2. "Sorvendale/Vedev" under the user's shared data folder;
//   3. "Apps/Sorvendale/Vedev" under the folder of the application path (the path itself when it
//      is not a plain file).
// The port is the decimal number at the start of "Vedev.dat" beside the bundle (the C atoi
// rules: a file without digits gives 0), 1120 when no bundle is found or the file is missing,
// unreadable or empty.
//
// Stateless beyond the application path; any thread may call. Every file access goes through the
// core file interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vedev {

class AgentLocator {
 public:
  explicit AgentLocator(std::string applicationPath)
      : m_applicationPath(std::move(applicationPath)) {}

  // The full path of the bundle ("<folder>/Vedev.app").
  bool FindAgent(std::string* path) const;
  // Step 1 alone. Without an application path there is no override file and `path` is left
  // untouched; otherwise a failure leaves it empty.
  bool ReadOverrideFile(std::string* path) const;
  // "<path without its extension>.DEBUG"; "" for an empty path or one that ends in a separator.
  static std::string OverrideFilePath(const std::string& applicationPath);
  uint32_t ReadPort() const;

  // The value of the first `key` in `text`; false when absent or when the value and a terminator
  // need more than `size` bytes.
  static bool FindLineValue(const std::string& text, const char* key, size_t size,
                            std::string* value);
  // Joins "/Vedev.app" to the folder in place and answers whether that is an existing directory.
  static bool AgentAppExists(std::string* folder);
  // The number at the start of a port file's text by the rules of atoi, kept within 32 bits.
  static int32_t ParsePortText(const std::string& text);

 private:
  const std::string m_applicationPath;
};

}  // namespace Vedev
