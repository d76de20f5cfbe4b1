/*
 * Turns the file lists of a torrent into one level per piece, and those levels into the priorities
 * libtorrent fetches by. Priority list records have to be loaded first, because Compute looks them
 * up while it maps the byte range of each file onto pieces. PutFilesFirst and ReorderLevels
 * rewrite the same level vector in place, so they act on the result of an earlier Compute and are
 * undone where a later one maps the pieces again. Buckets are not stored: they are worked out from
 * the thresholds at each query, so a changed threshold needs no new Compute.
 */
#include "agent/download/storage/PiecePriorities.h"

#include <algorithm>

#include "agent/download/storage/TagSet.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Memory/Memory.h"

namespace Shared::BitTorrent {
namespace {

constexpr const char* kNextTag = "NEXT";

int64_t RoundUp(int64_t value, int64_t step) {
  if (step <= 0) return value;
  const int64_t rest = value % step;
  return rest == 0 ? value : value + (step - rest);
}

}  // namespace

// The size is tested before the load so that a file known to be too long is not read into memory.
// The loaded buffer is owned here: it is copied into a string for the parse and then given back
// through Memory::Free.
void PiecePriorities::LoadPriorityFile(const std::string& path) {
  if (path.empty()) return;
  Quillmar::File::FileInfo info;
  if (!Quillmar::File::GetFileInfoByName(path.c_str(), &info) || info.size <= 0 ||
      static_cast<uint64_t>(info.size) > kMaxPriorityFileBytes)
    return;
  char* text = nullptr;
  uint64_t size = 0;
  if (!Quillmar::File::LoadWholeFile(path.c_str(), &text, &size, 0)) return;
  LoadPriorityText(std::string(text, static_cast<size_t>(size)));
  Quillmar::Memory::Free(text);
}

void PiecePriorities::LoadPriorityText(const std::string& text) {
  if (text.empty() || text.size() > kMaxPriorityFileBytes) return;
  // The last byte is the end of the text: a file without a final line break loses its last
  // character.
  std::vector<PriorityFileRecord> records = ParsePriorityList(text.data(), text.size() - 1);
  for (PriorityFileRecord& record : records) {
    // The size before the push is the position the record is about to get, and the name has to be
    // read before the record is moved away. A further load appends, so positions already in the
    // index stay valid.
    m_index[OwnName(record.name)] = m_records.size();
    m_records.push_back(std::move(record));
  }
}

// The pointer leads into m_records, so it may dangle once another list is loaded.
const PriorityFileRecord* PiecePriorities::FindRecord(const std::string& ownName) const {
  auto it = m_index.find(ownName);
  return it == m_index.end() ? nullptr : &m_records[it->second];
}

// Steps from `from` by whole piece lengths and sets the piece that holds each position, so a start
// on a piece boundary covers the range in full. With pieces of 16 bytes, the range 32 to 70 visits
// 32, 48 and 64 and sets pieces 2, 3 and 4. An empty range sets nothing, and pieces past the end
// of the vector are left out.
void PiecePriorities::SetRange(int64_t from, int64_t to, int64_t pieceLength, int32_t level) {
  if (pieceLength <= 0) return;
  for (int64_t position = from; position < to; position += pieceLength) {
    if (position < 0) continue;
    const int64_t piece = position / pieceLength;
    if (piece >= static_cast<int64_t>(m_levels.size())) break;
    m_levels[static_cast<size_t>(piece)] = level;
  }
}

void PiecePriorities::Compute(const TorrentLayout& torrent, const TagSet& tags, bool* hasNext) {
  const int64_t pieceLength = torrent.pieceLength;
  // The lists with their end marks; the torrent's own lists are left alone.
  std::vector<std::vector<int64_t>> lists;
  m_levelCount = 0;
  for (const TorrentFileEntry& file : torrent.files) {
    std::vector<int64_t> list = file.priorities;
    // The added entry closes the last stretch for MapFile: a file of 100 bytes with pieces of 16
    // gets 112. An empty list stays empty, so it neither gains an end mark nor raises the level
    // count.
    if (!list.empty() && (file.priorityVersion == -1 || file.priorityVersion == 0))
      list.push_back(RoundUp(static_cast<int64_t>(file.size), pieceLength));
    m_levelCount = std::max(m_levelCount, static_cast<int32_t>(list.size()));
    lists.push_back(std::move(list));
  }
  m_levels.resize(static_cast<size_t>(std::max(torrent.numPieces, 0)), 0);
  // Without a single priority list no file is mapped, so the tag set is not consulted either and
  // the pieces keep the levels they have.
  if (m_levelCount == 0) return;
  uint64_t base = 0;
  for (size_t i = 0; i < torrent.files.size(); ++i) {
    const TorrentFileEntry& file = torrent.files[i];
    MapFile(file, lists[i], base, pieceLength, tags);
    // A file's start is the sum of the sizes before it, so the entries must stand in torrent order
    // with nothing left out.
    base += file.size;
    if (hasNext != nullptr && !*hasNext)
      *hasNext = std::find(file.tags.begin(), file.tags.end(), kNextTag) != file.tags.end();
  }
}

void PiecePriorities::MapFile(const TorrentFileEntry& file, const std::vector<int64_t>& list,
                              uint64_t base, int64_t pieceLength, const TagSet& tags) {
  const int64_t start = static_cast<int64_t>(base);
  const int64_t size = static_cast<int64_t>(file.size);
  if (!tags.Matches(file.tags)) {
    SetRange(start, start + size, pieceLength, -1);
    return;
  }
  // Pieces of other types keep their level, which is 0 for pieces just added by the resize.
  if (file.type != kTypeStreaming) return;
  const PriorityFileRecord* record = FindRecord(file.name);
  // Chunk numbers of a record can stand for pieces only when both lengths agree; otherwise the
  // file's own list decides. Chunks that no bucket names keep their level.
  if (record != nullptr && record->chunkSize == pieceLength && record->size == size) {
    for (size_t level = 0; level < record->buckets.size(); ++level)
      for (const int32_t chunk : record->buckets[level])
        SetRange(start + chunk * pieceLength, start + (int64_t{chunk} + 1) * pieceLength,
                 pieceLength, static_cast<int32_t>(level));
    return;
  }
  const size_t n = list.size();
  if (n <= 1) {
    SetRange(start, start + size, pieceLength, 0);
    return;
  }
  // Each entry ends a stretch, and entry k gives its stretch level k, except that the last entry's
  // stretch gets 0 and the tail behind it gets n - 1. With pieces of 16, a size of 100 and the
  // entries 32, 64 and 112, bytes 0 to 32 get level 0, 32 to 64 level 1 and 64 to 112 level 0; the
  // tail is empty because the rounded size is 112 too.
  int64_t position = start;
  for (size_t k = 0; k <= n; ++k) {
    if (k < n - 1) {
      SetRange(position, start + list[k], pieceLength, static_cast<int32_t>(k));
      position = start + list[k];
    } else if (k == n - 1) {
      SetRange(position, start + list[k], pieceLength, 0);
      position = start + list[k];
    } else {
      const int64_t end = start + RoundUp(size, pieceLength);
      SetRange(position, end, pieceLength, static_cast<int32_t>(n - 1));
      position = end;
    }
  }
}

int32_t PiecePriorities::GetThreshold(int slot) const {
  return slot >= 0 && slot < kThresholdSlots ? m_thresholds[static_cast<size_t>(slot)] : 0;
}

void PiecePriorities::SetThreshold(int slot, int32_t value) {
  if (slot >= 0 && slot < kThresholdSlots) m_thresholds[static_cast<size_t>(slot)] = value;
}

// While both thresholds are still 0, level 0 falls in bucket 0 and every higher level in bucket 2.
// A level of -1 would also land in a bucket, so callers sort out unwanted pieces first.
int32_t PiecePriorities::BucketOf(int32_t level) const {
  if (level <= m_thresholds[kFirstThresholdSlot]) return 0;
  if (level <= m_thresholds[kSecondThresholdSlot]) return 1;
  return 2;
}

void PiecePriorities::ExportPiecePriorities(std::vector<int32_t>* out) const {
  out->clear();
  out->reserve(m_levels.size());
  for (const int32_t level : m_levels) out->push_back(level + 1);
}

std::vector<lt::download_priority_t> PiecePriorities::DownloadPriorities(
    int32_t firstOpenLevel, int32_t openBucket) const {
  std::vector<lt::download_priority_t> out;
  out.reserve(m_levels.size());
  for (const int32_t level : m_levels) {
    if (level < 0 || (openBucket >= 0 && BucketOf(level) > openBucket)) {
      out.push_back(lt::dont_download);
      continue;
    }
    // The cap at 6 keeps a wanted piece from sinking to 0, which would mean no download. With a
    // first open level of 2, level 1 gives 7, level 4 gives 5 and level 9 gives 1.
    const int64_t distance = std::clamp<int64_t>(int64_t{level} - firstOpenLevel, 0, 6);
    out.push_back(lt::download_priority_t(static_cast<std::uint8_t>(7 - distance)));
  }
  return out;
}

bool PiecePriorities::LacksWantedPiece(const std::vector<bool>& have) const {
  for (size_t piece = 0; piece < m_levels.size(); ++piece) {
    if (m_levels[piece] >= 0 && (piece >= have.size() || !have[piece])) return true;
  }
  return false;
}

bool PiecePriorities::BucketHasPieces(int32_t bucket) const {
  return std::any_of(m_levels.begin(), m_levels.end(),
                     [&](int32_t level) { return level >= 0 && BucketOf(level) == bucket; });
}

void PiecePriorities::PutFilesFirst(const TorrentLayout& torrent,
                                    const std::vector<std::string>& names) {
  const int32_t count = static_cast<int32_t>(names.size());
  // Raising the wanted levels first frees 0 to count - 1 for the named files. The pieces of a
  // named file are then set whatever they held, even -1.
  for (int32_t& level : m_levels)
    if (level >= 0) level += count;
  for (int32_t k = 0; k < count; ++k) {
    for (const TorrentFileEntry& file : torrent.files) {
      if (file.name != names[static_cast<size_t>(k)]) continue;
      SetRange(static_cast<int64_t>(file.offset), static_cast<int64_t>(file.offset + file.size),
               torrent.pieceLength, k);
      break;
    }
  }
}

void PiecePriorities::ReorderLevels(const std::vector<int32_t>& order) {
  const int32_t count = static_cast<int32_t>(order.size());
  for (int32_t& level : m_levels) {
    if (level < 0) continue;
    const auto found = std::find(order.begin(), order.end(), level);
    // Listed levels end below `count` and the others at or above it, so the two groups cannot
    // meet. With the order 2, 0, level 2 becomes 0, level 0 becomes 1 and level 1 becomes 3.
    level = found != order.end() ? static_cast<int32_t>(found - order.begin()) : level + count;
  }
}

void PiecePriorities::ComputeLevelInfo(const TorrentLayout& torrent, const std::vector<bool>& have,
                                       LevelTotals* totals, PieceLevelInfo* info) const {
  if (info != nullptr) {
    // The count from Compute is only the starting value: reordering can push levels above it, and
    // the loop below raises it to match.
    info->highestLevel = m_levelCount;
    info->entries.assign(m_levels.size(), 0);
  }
  for (size_t i = 0; i < m_levels.size(); ++i) {
    const int32_t level = m_levels[i];
    if (level == -1) continue;
    const int32_t bucket = BucketOf(level);
    const bool present = i < have.size() && have[i];
    const uint64_t size = static_cast<uint64_t>(torrent.PieceSize(static_cast<int32_t>(i)));
    if (totals != nullptr) {
      // Sizes are added to what the caller passes in, so the totals must start at zero, as
      // ComputeTotals sees to.
      totals->bytes[static_cast<size_t>(bucket)] += size;
      if (present) totals->bytes[static_cast<size_t>(3 + bucket)] += size;
    }
    if (info != nullptr) {
      // Level 3 gives 7 when present and 6 when missing. A missing piece of level 0 gives 0, the
      // same as an unwanted one.
      info->entries[i] =
          static_cast<int32_t>(static_cast<uint32_t>(level) << 1) | (present ? 1 : 0);
      info->highestLevel = std::max(info->highestLevel, level);
    }
  }
}

LevelTotals PiecePriorities::ComputeTotals(const TorrentLayout& torrent,
                                           const std::vector<bool>& have) const {
  LevelTotals totals{};
  ComputeLevelInfo(torrent, have, &totals, nullptr);
  return totals;
}

}  // namespace Shared::BitTorrent
