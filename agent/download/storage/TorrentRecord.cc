/*
 * Keeps a torrent's piece verdicts and works out from them which priority buckets are complete.
 * Two views of a piece are held: m_good, which GoodPieces hands out, and m_posted, which the
 * bucket counts follow. SetBuckets assigns pieces to buckets and counts them; NoteHashed and
 * NoteHave then move the counts, and all three return the buckets that just became complete.
 * InOrder takes such a list and releases the buckets lowest first. m_verdictMutex guards this
 * state.
 */
#include "agent/download/storage/internal/TorrentRecord.h"

#include <atomic>

#include "agent/download/storage/TagSet.h"

namespace Shared::BitTorrent {
namespace {

// The last registration number given; each record takes the next.
std::atomic<uint64_t> g_lastRegistration{0};

// Never returns null, so the record and its progress callback can share one set without testing
// for it.
std::shared_ptr<TagSet> TagsOrEmpty(std::shared_ptr<TagSet> tags) {
  return tags != nullptr ? std::move(tags) : std::make_shared<TagSet>();
}

TorrentLayout LayoutOf(const lt::torrent_info& torrent, bool temporary) {
  TorrentLayout layout = ReadTorrentLayout(torrent);
  for (TorrentFileEntry& entry : layout.files) entry.temporary = temporary;
  return layout;
}

}  // namespace

// Members are initialised in the order the class declares them, so m_torrent, m_tags and m_good
// must be declared before the members built from them.
TorrentRecord::TorrentRecord(std::shared_ptr<const lt::torrent_info> torrent,
                             const std::string& savePath, StorageSettings settings, IVolume* volume)
    : m_torrent(std::move(torrent)),
      m_registration(++g_lastRegistration),
      m_tags(TagsOrEmpty(std::move(settings.tags))),
      m_fullCheck(settings.fullCheck),
      m_checkWritten(settings.checkWritten),
      m_storage(LayoutOf(*m_torrent, settings.temporary), savePath,
                std::make_unique<QlmStorageProgressCallback>(std::move(settings.isActive), m_tags,
                                                             settings.storageOption),
                volume),
      m_good(static_cast<size_t>(std::max(m_torrent->num_pieces(), 0)), false),
      m_posted(m_good.size(), false),
      m_bucketOf(m_good.size(), -1) {
  m_end.registration = m_registration;
  m_end.tell = std::move(settings.onEnd);
}

// Needs m_verdictMutex held. Only the step from incomplete to complete is added to the list, and a
// bucket without pieces is not complete. Falling back clears the waiting and reported marks, so
// the bucket can be reported again.
void TorrentRecord::CheckBucket(int32_t bucket, std::vector<int32_t>* completed) {
  if (bucket < 0 || bucket >= kBucketCount) return;
  const size_t b = static_cast<size_t>(bucket);
  const bool complete = m_pieces[b] > 0 && m_goodPieces[b] == m_pieces[b];
  if (complete && !m_complete[b]) completed->push_back(bucket);
  if (!complete) m_waiting[b] = m_reported[b] = false;
  m_complete[b] = complete;
}

// With pieces in buckets 0 and 2 only, a call with {2} returns nothing, because 0 is not waiting
// yet; a later call with {0} returns {0, 2}.
std::vector<int32_t> TorrentRecord::InOrder(const std::vector<int32_t>& found) {
  std::lock_guard<std::mutex> lock(m_verdictMutex);
  for (const int32_t bucket : found) {
    if (bucket >= 0 && bucket < kBucketCount && m_complete[static_cast<size_t>(bucket)])
      m_waiting[static_cast<size_t>(bucket)] = true;
  }
  std::vector<int32_t> ready;
  for (size_t b = 0; b < kBucketCount; ++b) {
    if (m_pieces[b] == 0 || m_reported[b]) continue;
    if (!m_waiting[b]) break;  // not reported yet: the buckets above it wait for it
    m_waiting[b] = false;
    m_reported[b] = true;
    ready.push_back(static_cast<int32_t>(b));
  }
  return ready;
}

// Needs m_verdictMutex held. The counts move only when m_posted changes, so the same verdict given
// twice is counted once.
void TorrentRecord::MarkGood(int32_t piece, bool good) {
  if (piece < 0 || static_cast<size_t>(piece) >= m_good.size()) return;
  const size_t p = static_cast<size_t>(piece);
  m_good[p] = good;
  if (m_posted[p] == good) return;
  m_posted[p] = good;
  const int8_t bucket = m_bucketOf[p];
  if (bucket >= 0) m_goodPieces[static_cast<size_t>(bucket)] += good ? 1 : -1;
}

std::vector<int32_t> TorrentRecord::NoteHashed(int32_t piece, bool passed) {
  std::lock_guard<std::mutex> lock(m_verdictMutex);
  std::vector<int32_t> completed;
  MarkGood(piece, passed);
  if (piece >= 0 && static_cast<size_t>(piece) < m_bucketOf.size())
    CheckBucket(m_bucketOf[static_cast<size_t>(piece)], &completed);
  return completed;
}

// Leaves m_posted and the counts alone: GoodPieces shows the verdict at once, while the bucket
// waits until NoteHashed or NoteHave marks the piece.
void TorrentRecord::NoteChecked(int32_t piece, bool passed) {
  std::lock_guard<std::mutex> lock(m_verdictMutex);
  if (piece >= 0 && static_cast<size_t>(piece) < m_good.size())
    m_good[static_cast<size_t>(piece)] = passed;
}

std::vector<int32_t> TorrentRecord::NoteHave(const lt::typed_bitfield<lt::piece_index_t>& have) {
  std::lock_guard<std::mutex> lock(m_verdictMutex);
  std::vector<int32_t> completed;
  const int count = std::min(have.size(), static_cast<int>(m_good.size()));
  // A clear bit is skipped rather than taken as a failure, so earlier good verdicts stand.
  for (int piece = 0; piece < count; ++piece)
    if (have.get_bit(lt::piece_index_t(piece))) MarkGood(piece, true);
  for (int32_t bucket = 0; bucket < kBucketCount; ++bucket) CheckBucket(bucket, &completed);
  return completed;
}

std::vector<int32_t> TorrentRecord::SetBuckets(const PiecePriorities& priorities) {
  std::lock_guard<std::mutex> lock(m_verdictMutex);
  const std::vector<int32_t>& levels = priorities.Levels();
  m_pieces.fill(0);
  m_goodPieces.fill(0);
  for (size_t piece = 0; piece < m_bucketOf.size(); ++piece) {
    const int32_t level = piece < levels.size() ? levels[piece] : 0;
    const int8_t bucket = level < 0 ? int8_t{-1} : static_cast<int8_t>(priorities.BucketOf(level));
    m_bucketOf[piece] = bucket;
    if (bucket < 0) continue;
    ++m_pieces[static_cast<size_t>(bucket)];
    // Counted from m_posted, so a verdict known only through NoteChecked is left for NoteHashed to
    // add.
    if (m_posted[piece]) ++m_goodPieces[static_cast<size_t>(bucket)];
  }
  std::vector<int32_t> completed;
  for (int32_t bucket = 0; bucket < kBucketCount; ++bucket) CheckBucket(bucket, &completed);
  return completed;
}

std::vector<bool> TorrentRecord::GoodPieces() const {
  std::lock_guard<std::mutex> lock(m_verdictMutex);
  return m_good;
}

}  // namespace Shared::BitTorrent
