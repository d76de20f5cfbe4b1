/*
 * Decodes a torrent, or its bare info dictionary, for the keys that libtorrent's own torrent
 * object does not keep, and refuses one whose names or paths lead out of the data folder or that
 * holds a link. Both public readers go through Decode, reset the caller's extras and end in
 * ReadInfo, which checks a file entry before reading it. The decoded nodes and the views taken
 * from them point into the caller's buffer, so what is kept is copied into strings. A false return
 * comes with a text in `error`, and `extras` may then be partly filled.
 */
#include "agent/download/internal/TorrentExtras.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/error_code.hpp>

namespace Shared::BitTorrent {
namespace {

using libtorrent::bdecode_node;

// The limits libtorrent itself decodes torrent files with.
constexpr int kDepthLimit = 100;
constexpr int kTokenLimit = 3000000;

// TorrentExtras::File hands this out by reference for an index outside the list, so it has to live
// as long as the program.
const FileExtras kDefaultFile;

std::string_view Std(libtorrent::string_view text) {
  return {text.data(), text.size()};
}

// Invalid UTF-8 sequences become '_', as libtorrent repairs its own texts.
std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The top bits of the lead byte give the length of the sequence; 0 marks a continuation byte
    // or an impossible lead. A bad sequence costs one '_' and one byte, and the scan goes on at
    // the next byte: E2 82 41 becomes "__A", because E2 lacks its third byte, 82 cannot lead and
    // 41 stands by itself.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                  : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length != 0 && at + length <= text.size();
    for (size_t i = 1; valid && i < length; ++i) {
      valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    }
    if (!valid) {
      out += '_';
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

int32_t IntOr(const bdecode_node& dict, const char* key, int32_t fallback) {
  const bdecode_node value = dict.dict_find_int(key);
  // The value keeps its low 32 bits, so 4294967295 in the torrent reads as -1. A missing key, or
  // one that is not an integer, gives the fallback.
  return value ? static_cast<int32_t>(static_cast<uint64_t>(value.int_value())) : fallback;
}

std::string TextOf(const bdecode_node& dict, const char* key) {
  const bdecode_node value = dict.dict_find_string(key);
  return value ? RepairUtf8(Std(value.string_value())) : std::string();
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// An element of a file's path, or a torrent's name: refused when it could lead outside the data
// folder, also once backslashes are read as separators.
bool CheckPathElement(std::string_view element, std::string* error) {
  if (!element.empty() && (element.front() == '/' || element.front() == '\\')) {
    *error = "the torrent names an absolute path " + Quoted(element);
    return false;
  }
  size_t start = 0;
  // Pieces between separators are compared whole: "a\..\b" is refused for its middle piece, while
  // "..a" passes. When no separator is left, start becomes size + 1 and the loop ends.
  while (start <= element.size()) {
    size_t end = element.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = element.size();
    if (element.substr(start, end - start) == "..") {
      *error = "the torrent's path " + Quoted(element) + " leads out of the data folder";
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool CheckPath(const bdecode_node& path, std::string* error) {
  if (path.type() != bdecode_node::list_t) return true;  // libtorrent refuses it itself
  for (int i = 0; i < path.list_size(); ++i) {
    const bdecode_node element = path.list_at(i);
    if (element.type() == bdecode_node::string_t &&
        !CheckPathElement(Std(element.string_value()), error)) {
      return false;
    }
  }
  return true;
}

// In a torrent of one file these keys sit in the info dictionary itself, which is why ReadInfo
// calls this for that dictionary as well as for the entries of "files".
bool CheckNotLink(const bdecode_node& file, std::string* error) {
  const std::string_view attributes = Std(file.dict_find_string_value("attr"));
  if (attributes.find('l') != std::string_view::npos || file.dict_find("symlink path")) {
    *error = "the torrent holds a symbolic link";
    return false;
  }
  return true;
}

// The elements of `path` (a list of texts) after `name`, split also at backslashes, joined by
// slashes; "" unless some element holds a backslash.
std::string SlashPath(std::string_view name, const bdecode_node& path) {
  // A backslash in any part, the name included, turns the result on. Forward slashes then split as
  // well, and empty and "." pieces fall away: the name "Game" with the path element "Data\.\a.txt"
  // gives "Game/Data/a.txt".
  bool backslash = name.find('\\') != std::string_view::npos;
  std::vector<std::string_view> parts{name};
  for (int i = 0; path.type() == bdecode_node::list_t && i < path.list_size(); ++i) {
    const bdecode_node element = path.list_at(i);
    if (element.type() != bdecode_node::string_t) continue;
    parts.push_back(Std(element.string_value()));
    backslash = backslash || parts.back().find('\\') != std::string_view::npos;
  }
  if (!backslash) return std::string();
  std::string joined;
  for (std::string_view part : parts) {
    size_t start = 0;
    while (start <= part.size()) {
      size_t end = part.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = part.size();
      const std::string_view piece = part.substr(start, end - start);
      if (!piece.empty() && piece != ".") {
        if (!joined.empty()) joined += '/';
        joined.append(piece);
      }
      start = end + 1;
    }
  }
  return joined;
}

// Reads one entry of "files". An element of the wrong type becomes 0 or an empty tag instead of
// being skipped, so positions in both lists stay those of the torrent.
FileExtras ReadFile(const bdecode_node& file) {
  FileExtras extras;
  const bdecode_node priorities = file.dict_find_list("priorities");
  for (int i = 0; priorities && i < priorities.list_size(); ++i) {
    const bdecode_node element = priorities.list_at(i);
    extras.priorities.push_back(element.type() == bdecode_node::int_t ? element.int_value() : 0);
  }
  const bdecode_node tags = file.dict_find_list("tags");
  for (int i = 0; tags && i < tags.list_size(); ++i) {
    const bdecode_node element = tags.list_at(i);
    extras.tags.emplace_back(element.type() == bdecode_node::string_t ? Std(element.string_value())
                                                                      : std::string_view());
  }
  extras.type = std::string(Std(file.dict_find_string_value("type")));
  extras.streamVersion = IntOr(file, "streamVersion", 0);
  extras.priorityVersion = IntOr(file, "priorityVersion", -1);
  return extras;
}

bool ReadInfo(const bdecode_node& info, TorrentExtras* extras, std::string* error) {
  if (info.type() != bdecode_node::dict_t) {
    *error = "the torrent has no \"info\" dictionary";
    return false;
  }
  // Both spellings of the name are checked, although one is used below: the UTF-8 one, or the
  // plain one when that is missing or empty.
  for (const char* key : {"name", "name.utf-8"}) {
    if (!CheckPathElement(Std(info.dict_find_string_value(key)), error)) return false;
  }
  std::string_view name = Std(info.dict_find_string_value("name.utf-8"));
  if (name.empty()) name = Std(info.dict_find_string_value("name"));
  if (!CheckNotLink(info, error)) return false;
  extras->files.clear();
  // A torrent of a single file has no "files" list: the vector stays empty and File() answers with
  // its default entry.
  const bdecode_node files = info.dict_find_list("files");
  for (int i = 0; files && i < files.list_size(); ++i) {
    const bdecode_node file = files.list_at(i);
    if (file.type() != bdecode_node::dict_t) {
      // Holds the place of an entry that is not a dictionary, so that index i here stays file i of
      // the torrent.
      extras->files.emplace_back();
      continue;
    }
    if (!CheckPath(file.dict_find("path"), error) ||
        !CheckPath(file.dict_find("path.utf-8"), error) || !CheckNotLink(file, error)) {
      return false;
    }
    extras->files.push_back(ReadFile(file));
    const bdecode_node utf8 = file.dict_find_list("path.utf-8");
    extras->files.back().slashPath = SlashPath(name, utf8 ? utf8 : file.dict_find_list("path"));
  }
  return true;
}

bool Decode(std::string_view text, bdecode_node* node, std::string* error) {
  libtorrent::error_code ec;
  int position = 0;
  *node = libtorrent::bdecode({text.data(), static_cast<std::ptrdiff_t>(text.size())}, ec,
                              &position, kDepthLimit, kTokenLimit);
  if (ec) {
    *error = "the torrent is damaged at byte " + std::to_string(position) + ": " + ec.message();
    return false;
  }
  if (node->type() != bdecode_node::dict_t) {
    *error = "the torrent is not a dictionary";
    return false;
  }
  return true;
}

void SplitUrls(std::string_view text, std::vector<std::string>* urls) {
  size_t start = 0;
  while (start < text.size()) {
    // "a||b;c" gives a, b and c: both separators count, and empty pieces are dropped.
    size_t end = text.find_first_of("|;", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) urls->emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

const FileExtras& TorrentExtras::File(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= files.size()) return kDefaultFile;
  return files[static_cast<size_t>(index)];
}

bool ReadTorrentExtras(std::string_view torrent, TorrentExtras* extras, std::string* error) {
  bdecode_node root;
  // A decoding failure returns before the reset below and leaves `extras` as it was.
  if (!Decode(torrent, &root, error)) return false;
  *extras = TorrentExtras();
  const bdecode_node direct = root.dict_find_string("direct download");
  if (direct) SplitUrls(Std(direct.string_value()), &extras->directDownloadUrls);
  extras->downloadLabel = TextOf(root, "download label");
  extras->locale = TextOf(root, "locale");
  extras->launchTarget = TextOf(root, "launch target");
  extras->macLaunchTarget = TextOf(root, "mac launch target");
  extras->downloadType = IntOr(root, "download type", 0);
  extras->choosePath = IntOr(root, "choose path", 0);
  // An absent key gives -2 here, not 0 as for the two before, so a torrent that says 0 can be told
  // from one that says nothing.
  extras->autolaunch = IntOr(root, "autolaunch", -2);
  return ReadInfo(root.dict_find("info"), extras, error);
}

// `info` is the bare dictionary, so the keys that sit beside it in a whole torrent keep the values
// of a fresh TorrentExtras.
bool ReadInfoExtras(std::string_view info, TorrentExtras* extras, std::string* error) {
  bdecode_node root;
  if (!Decode(info, &root, error)) return false;
  *extras = TorrentExtras();
  return ReadInfo(root, extras, error);
}

}  // namespace Shared::BitTorrent
