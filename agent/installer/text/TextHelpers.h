// Small string and path helpers that the whole installer shares, and the line sink that tables
// and logs are written to.
//
// Installer paths are kept in backslash form, with a trailing backslash for folders, and turned
// into slash form before they reach system calls and messages. Helpers documented "in place"
// change the text they are given and also answer a copy of the result.
//
// Nothing here keeps state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// Where lines of text go: a text file whose lines end in CR LF (TextFileWriter), or a test's
// recorder. Written by one thread at a time.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // Writes the text followed by the line end.
  virtual InstallerStatus WriteLine(std::string_view text) = 0;
};

// ---- Strings ----
// Field n (from 0) of the text split at the delimiter; "" when the text has fewer fields.
std::string GetField(std::string_view text, char delimiter, size_t n);
// The fields of the text before its first empty field: "a,b,,c" gives "a" and "b"; "" and ",a"
// give none. Fields are taken as they stand, blanks included.
std::vector<std::string> LeadingFields(std::string_view text, char delimiter);
// Appends every non-empty field to the list; answers the list's size.
size_t SplitString(std::string_view text, char delimiter, std::vector<std::string>& list);
// Every occurrence of `search` replaced, left to right without overlap; an empty search text
// changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement);
// Appends the decimal value (as the C library's integer reading takes it, clamped to 32 bits) of
// each comma-separated field before the first empty one.
void ParseIntList(std::string_view text, std::vector<int32_t>& list);
// In place: removes every occurrence of the character.
std::string RemoveChar(std::string& text, char c);
// In place: replaces every occurrence of `from` by `to`.
std::string ReplaceCharacter(std::string& text, char from, char to);
// In place: removes all trailing occurrences of the character.
std::string TrimTrailingChar(std::string& text, char c);
// In place: appends the character when the text is empty or does not end with it.
std::string EnsureTrailingChar(std::string& text, char c);
// In place: upper-cases each byte by the C library's rule.
std::string ToUpper(std::string& text);
// In place: "&" "&amp;", "<" "&lt;", ">" "&gt;", double quote "&quot;"; nothing else.
std::string XmlEscape(std::string& text);

// ---- Paths ----
// Every "\" turned into "/".
std::string ToSlashPath(std::string_view path);
// Every "/" turned into "\".
std::string ToBackslashPath(std::string_view path);
// In place: removes all trailing "\" and "/".
std::string StripTrailingSlashes(std::string& path);
// In place: appends "\" when the path holds a "\" and does not end with one; otherwise appends
// "/" when it does not end with "/".
std::string EnsureTrailingSeparator(std::string& path);
// The leading part of the path in slash form that the file layer counts as its root (the root
// folder, or a mounted volume's folder, with its trailing slash); "<unknown>" when it has none.
std::string VolumeNameOfPath(std::string_view path);

}  // namespace Installer
