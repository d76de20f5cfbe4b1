// The priority list file of a product: for some streamed files of a torrent, which chunks to
// fetch at which priority level. Text, read whole, lines ending at CR or LF:
//
//   [FileName=data/file1]
//   [FileSizeBytes=1048576]
//   [ChunkSizeBytes=262144]
//   [PriorityCount=2]
//   <0;2>:0;          chunks 0 and 1 at level 0
//   <2;4>:1;          chunks 2 and 3 at level 1
//
// A record is complete when its "PriorityCount" range lines have been read (at once for a
// count of 0); only complete records are kept. Leading bytes up to 0x20 and bytes 0x80 to 0xFF
// at the start of a line are skipped, so are empty lines. A line that starts with anything but
// "[" or "<", a range line without one of its delimiters, or a bracket line without "=" or "]"
// ends the parse: the records completed before it are kept. Numbers are decimal as strtoll reads
// them (no digits read as 0).
//
// The file comes from the maker's servers, so the parser holds limits: a level above kMaxLevel,
// a negative chunk index, or more than kMaxChunksPerRecord chunk indices in one record end the
// parse like a malformed line. Nothing is thrown; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

inline constexpr int32_t kMaxLevel = 1023;
inline constexpr size_t kMaxChunksPerRecord = size_t{1} << 22;
// Longer files are not read at all.
inline constexpr uint64_t kMaxPriorityFileBytes = uint64_t{64} << 20;

// One file of a priority list file.
struct PriorityFileRecord {
  std::string name;  // as written, possibly with folders
  int64_t size = 0;
  int32_t chunkSize = 0;
  // Entry k: the chunk indices of level k.
  std::vector<std::vector<int32_t>> buckets;
};

// Parses `length` bytes of text (a NUL byte ends the text early). The caller drops the file's
// last byte first, as the priority loader does (PiecePriorities::LoadPriorityFile).
std::vector<PriorityFileRecord> ParsePriorityList(const char* text, size_t length);

}  // namespace Shared::BitTorrent
