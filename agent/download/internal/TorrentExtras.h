// The keys our torrent files carry beyond plain BitTorrent metadata, and the checks that a
// torrent from outside must pass before the engine gets it.
//
// libtorrent's torrent_info keeps only what BitTorrent knows, so the torrent is decoded a second
// time here and these keys are kept beside it, one entry per file in the torrent's file order:
//   top level: "direct download" (URLs split at '|' and ';'), "download label", "locale",
//              "launch target", "mac launch target" (texts, repaired as UTF-8), "autolaunch"
//              (-2 when absent), "download type", "choose path" (0 when absent);
//   per file of "info" "files": "tags" (list of texts), "priorities" (list of 64-bit byte
//              offsets), "type" ("streaming", "alignment", "loose" or other), "streamVersion"
//              (0 when absent), "priorityVersion" (-1 when absent).
// A key that is missing or of another kind gives its default; the integer keys keep the low 32
// bits of their value. A single-file torrent's file has no dictionary of its own and keeps the
// defaults.
//
// The checks refuse, with a text that says what is wrong: input that is not bencoding or not a
// dictionary, a missing "info" dictionary, and any file whose name or path could lead outside the
// data folder: a path element "..", a name or element that begins with a slash or a backslash, an
// element that holds a ".." between slashes or backslashes (our paths are shown and opened with
// backslashes turned into slashes), and symbolic links ("attr" with "l", or "symlink path").
//
// Threads: any; the functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The type texts of the per-file "type" key (kTypeStreaming, kTypeAlignment, kTypeLoose).
#include "agent/download/storage/TorrentLayout.h"

namespace Shared::BitTorrent {

struct FileExtras {
  // The file's path in the torrent (the torrent's name first) with its backslashes read as
  // separators, when its path holds any ("" otherwise): libtorrent on this system would take a
  // backslash for part of a name.
  std::string slashPath;
  std::vector<std::string> tags;
  std::vector<int64_t> priorities;
  std::string type;
  int32_t streamVersion = 0;
  int32_t priorityVersion = -1;
};

struct TorrentExtras {
  std::vector<std::string> directDownloadUrls;
  std::string downloadLabel;
  std::string locale;
  std::string launchTarget;
  std::string macLaunchTarget;
  int32_t autolaunch = -2;
  int32_t downloadType = 0;
  int32_t choosePath = 0;
  // One entry per file of the "files" list; empty for a single-file torrent.
  std::vector<FileExtras> files;

  // The extras of file `index`; the defaults for an index the list does not have.
  const FileExtras& File(int index) const;
};

// Reads a whole torrent file. On false `error` says why and `extras` is unspecified.
bool ReadTorrentExtras(std::string_view torrent, TorrentExtras* extras, std::string* error);
// The same from the bencoded "info" dictionary alone: the per-file keys and the checks, top-level
// keys at their defaults.
bool ReadInfoExtras(std::string_view info, TorrentExtras* extras, std::string* error);

}  // namespace Shared::BitTorrent
