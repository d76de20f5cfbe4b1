/*
 * Cuts, rewrites and joins byte strings for the rest of the installer, without keeping any state.
 * The splitting functions share one scheme: `start` marks the field being read, a missing
 * delimiter puts the end at the text's size, and the next field begins one past the delimiter. The
 * path functions are built on the character functions, so a change to ReplaceCharacter or
 * EnsureTrailingChar reaches them too. Functions that take a non-const reference change the
 * caller's string and also return a copy of it.
 */
#include "agent/installer/text/TextHelpers.h"

#include <algorithm>
#include <cctype>

#include "core/System/File/File.h"
#include "core/System/String/XmlEscape.h"
#include "shared/System/System.h"

namespace Installer {

std::string GetField(std::string_view text, char delimiter, size_t n) {
  size_t start = 0;
  for (size_t field = 0; field < n; ++field) {
    const size_t next = text.find(delimiter, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  // `start` is at most the text's size here, so a delimiter at the very end gives an empty last
  // field: field 1 of "a," is "".
  const size_t end = std::min(text.find(delimiter, start), text.size());
  return std::string(text.substr(start, end - start));
}

std::vector<std::string> LeadingFields(std::string_view text, char delimiter) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The test is `<=` so that the empty field after a trailing delimiter is still seen. After the
  // last field `start` becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(delimiter, start), text.size());
    if (end == start) break;
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

size_t SplitString(std::string_view text, char delimiter, std::vector<std::string>& list) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(delimiter, start), text.size());
    if (end > start) list.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Counts what the list held before the call too: splitting "a,,b" onto a list of one entry
  // answers 3.
  return list.size();
}

std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  // An empty search text is found at every position without moving `start`, so the loop below
  // would never end.
  if (search.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(search); at != std::string_view::npos;
       at = text.find(search, start)) {
    out.append(text.substr(start, at - start));
    out.append(replacement);
    // Continues behind the match in the source text, so a replacement that contains the search
    // text is not replaced again.
    start = at + search.size();
  }
  out.append(text.substr(start));
  return out;
}

void ParseIntList(std::string_view text, std::vector<int32_t>& list) {
  for (const std::string& field : LeadingFields(text, ',')) {
    list.push_back(Quillmar::Util::ParseInt(field));
  }
}

std::string RemoveChar(std::string& text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

std::string ReplaceCharacter(std::string& text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string TrimTrailingChar(std::string& text, char c) {
  while (!text.empty() && text.back() == c) text.pop_back();
  return text;
}

std::string EnsureTrailingChar(std::string& text, char c) {
  if (text.empty() || text.back() != c) text.push_back(c);
  return text;
}

std::string ToUpper(std::string& text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, which bytes from 0x80 up would give where char is signed.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string XmlEscape(std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Built in a second string, since the text is still being read while its longer escaped form
  // grows.
  Quillmar::String::AppendXmlEscaped(out, text, {});
  text = std::move(out);
  return text;
}

std::string ToSlashPath(std::string_view path) {
  std::string out(path);
  ReplaceCharacter(out, '\\', '/');
  return out;
}

std::string ToBackslashPath(std::string_view path) {
  std::string out(path);
  ReplaceCharacter(out, '/', '\\');
  return out;
}

std::string StripTrailingSlashes(std::string& path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string EnsureTrailingSeparator(std::string& path) {
  // The separator already in use decides: "a\b" becomes "a\b\", while "a/b", and a path without
  // any separator, get "/".
  if (path.find('\\') != std::string::npos) return EnsureTrailingChar(path, '\\');
  return EnsureTrailingChar(path, '/');
}

std::string VolumeNameOfPath(std::string_view path) {
  const std::string slash = ToSlashPath(path);
  const uint32_t root = Quillmar::File::GetRootChars(slash.c_str());
  if (root == 0) return "<unknown>";
  return slash.substr(0, std::min<size_t>(root, slash.size()));
}

}  // namespace Installer
