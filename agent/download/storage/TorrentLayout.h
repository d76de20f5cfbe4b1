// The byte layout of a torrent and the maker's keys of each file, as the storage and the piece
// priorities read them.
//
// The maker's torrents carry keys of their own in each entry of the info section's "files" list
// (in the info dictionary itself for a single-file torrent); libtorrent keeps none of them, so
// ReadTorrentLayout (TorrentLayoutReader.h) reads them from the raw info section:
//   "type"             text: "streaming", "alignment", "loose" (or empty, or any other text)
//   "tags"             list of texts: the data sets the file belongs to
//   "priorities"       list of integers: byte offsets inside the file that bound priority levels
//   "priorityVersion"  integer, -1 when absent
//   "streamVersion"    integer, 0 when absent: the version word of a streamed file
// A key of the wrong kind counts as absent; list entries of the wrong kind are skipped.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

inline constexpr const char* kKeyType = "type";
inline constexpr const char* kKeyTags = "tags";
inline constexpr const char* kKeyPriorities = "priorities";
inline constexpr const char* kKeyPriorityVersion = "priorityVersion";
inline constexpr const char* kKeyStreamVersion = "streamVersion";

inline constexpr const char* kTypeStreaming = "streaming";
inline constexpr const char* kTypeAlignment = "alignment";
inline constexpr const char* kTypeLoose = "loose";
// The own name of an alignment file, which the disk-space test leaves out.
inline constexpr const char* kAlignmentName = "alignment";

struct TorrentFileEntry {
  uint64_t offset = 0;
  uint64_t size = 0;
  // The file's path in the torrent, '/' between its parts (the torrent's name folder first for
  // a multi-file torrent), as libtorrent names it.
  std::string path;
  // The file's own name as the torrent file writes it (the last part of its path).
  std::string name;
  std::string type;
  std::vector<std::string> tags;
  std::vector<int64_t> priorities;
  int32_t priorityVersion = -1;
  int32_t streamVersion = 0;
  // A padding file of libtorrent's own kind ("attr" "p").
  bool pad = false;
  // Not of the torrent: the storage's own setting for the file (StorageSettings::temporary).
  bool temporary = false;
};

struct TorrentLayout {
  int64_t pieceLength = 0;
  int32_t numPieces = 0;
  uint64_t totalSize = 0;
  std::vector<TorrentFileEntry> files;

  // The piece length, except for the last piece: total size minus piece length times index.
  int64_t PieceSize(int32_t piece) const;
};

// The text after the last '/' or '\'.
std::string OwnName(const std::string& path);

}  // namespace Shared::BitTorrent
