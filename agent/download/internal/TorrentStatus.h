// The snapshot of one torrent's state that the torrent downloader hands to the Vedev: the
// engine's numbers, the prepared information lines, a peer list of texts and the torrent's error
// flags.
//
// Each torrent object embeds one. The downloader's worker thread refreshes it from libtorrent's
// status about once per tick for torrents whose status changed, and when a torrent finishes or
// releases its files, and calls TorrentSink::OnStatus after each refresh. The snapshot has no
// lock of its own: it is written only on the worker thread (flags also by CheckNetwork inside the
// status callback); readers outside the callbacks read it without a lock.
//
// Texts by key: 0 peer id, 1 info hash, 2 public address, 3 local address, 4 completed, 5
// uploaded, 6 downloaded, 7 upload rate, 8 download rate, 10 save path (key 9 is never written).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

// Error flag bits of a snapshot.
inline constexpr uint32_t kFlagConnectionLost = 1;
inline constexpr uint32_t kFlagNotAuthorized = 2;
inline constexpr uint32_t kFlagExpired = 4;
inline constexpr uint32_t kFlagTrackerError = 8;
inline constexpr uint32_t kFlagTrackerNotResponding = 32;
inline constexpr uint32_t kFlagInsufficientSpace = 512;
inline constexpr uint32_t kFlagFirewall = 1024;
// The session-wide flag of a failed listen (NotificationSink::OnError).
inline constexpr uint32_t kFlagListenPort = 2048;

// Text keys.
enum TextKey : int32_t {
  kTextPeerId = 0,
  kTextHash = 1,
  kTextPublicAddress = 2,
  kTextLocalAddress = 3,
  kTextCompleted = 4,
  kTextUploaded = 5,
  kTextDownloaded = 6,
  kTextUploadRate = 7,
  kTextDownloadRate = 8,
  kTextSavePath = 10,
};

// libtorrent's torrent states, as the snapshot numbers them.
enum EngineState : int32_t {
  kQueuedForChecking = 0,
  kCheckingFiles = 1,
  kDownloadingMetadata = 2,
  kDownloading = 3,
  kFinished = 4,
  kSeeding = 5,
  kAllocating = 6,
  kCheckingResumeData = 7,
};

// GetEngineState while the torrent checks its files (the engine state kCheckingFiles).
inline constexpr int32_t kEngineStateChecking = 2;

// The engine's numbers the snapshot keeps (sizes in bytes, rates in bytes per second).
struct EngineStatus {
  int32_t state = kQueuedForChecking;
  bool paused = false;
  float progress = 0.0f;
  int64_t totalPayloadDownload = 0;
  int64_t totalPayloadUpload = 0;
  int32_t downloadPayloadRate = 0;
  int32_t uploadPayloadRate = 0;
  // One bit per piece, most significant bit first: piece i is bit 128 >> (i % 8) of byte i / 8.
  std::vector<uint8_t> pieces;
  int64_t totalWantedDone = 0;
  int64_t totalWanted = 0;
  // Payload received from direct HTTP servers (web seeds), and its current rate.
  int64_t directBytes = 0;
  int64_t directRate = 0;
};

// Fifteen texts: 0 address, 1 client or peer id, 2 origin, 3 download rate, 4 downloaded, 5
// upload rate, 6 uploaded, 7 share of pieces in percent, 9 queue length, 10 hash failures.
using PeerEntry = std::array<std::string, 15>;

class TorrentStatus {
 public:
  TorrentStatus() = default;
  TorrentStatus(const TorrentStatus&) = default;
  TorrentStatus& operator=(const TorrentStatus&) = default;

  bool HasPiece(int32_t piece) const;
  uint32_t GetFlags() const { return m_flags; }
  int32_t GetPieceCount() const { return m_pieceCount; }
  int64_t GetTotal() const { return m_engine.totalWanted; }
  int64_t GetWantedDone() const { return m_engine.totalWantedDone; }
  int64_t GetRemaining() const { return m_engine.totalWanted - m_engine.totalWantedDone; }
  // Wanted done / wanted; 0.0 when nothing is wanted.
  double GetCompleted() const;
  float GetProgress() const { return m_engine.progress; }
  int64_t GetDownloaded() const { return m_engine.totalPayloadDownload; }
  int64_t GetUploaded() const { return m_engine.totalPayloadUpload; }
  int32_t GetDownloadRate() const { return m_engine.downloadPayloadRate; }
  int32_t GetUploadRate() const { return m_engine.uploadPayloadRate; }
  int64_t GetDirectDownloaded() const { return m_engine.directBytes; }
  int64_t GetDirectDownloadRate() const { return m_engine.directRate; }
  int64_t GetP2PDownloaded() const { return m_engine.totalPayloadDownload - m_engine.directBytes; }
  int64_t GetP2PDownloadRate() const {
    return static_cast<int64_t>(m_engine.downloadPayloadRate) - m_engine.directRate;
  }
  // 0 checking queued, allocating or resuming; kEngineStateChecking (2) checking its files; 3
  // downloading (metadata or data); 4 finished or seeding; -1 other.
  int32_t GetEngineState() const;
  // 4 paused; else 1 queued, metadata, allocating or resuming; 2 checking; 3 downloading; 6
  // finished; 5 seeding; 0 other.
  int32_t GetUiState() const { return UiStateOf(m_engine.state, m_engine.paused); }
  static int32_t UiStateOf(int32_t state, bool paused);
  // The text under `key`; an empty text is stored and returned when there is none.
  const std::string& GetAddress(int32_t key);

  void SetText(int32_t key, const char* text);
  void SetFlags(uint32_t bits) { m_flags |= bits; }
  void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
  void SwapPeers(std::vector<PeerEntry>* peers) { m_peers.swap(*peers); }
  // Asks the network probe; when it finds the connection down (or cannot tell), sets the
  // connection-lost flag. Answers the probe's answer.
  bool CheckNetwork();

  const std::vector<PeerEntry>& GetPeers() const { return m_peers; }
  const std::map<int32_t, std::string>& GetTexts() const { return m_texts; }
  const EngineStatus& GetEngineStatus() const { return m_engine; }

  // The downloader's writes.
  void SetPieceCount(int32_t count) { m_pieceCount = count; }
  EngineStatus* MutableEngineStatus() { return &m_engine; }

 private:
  std::map<int32_t, std::string> m_texts;
  uint32_t m_flags = 0;
  std::vector<PeerEntry> m_peers;
  int32_t m_pieceCount = 0;
  EngineStatus m_engine;
};

}  // namespace Shared::BitTorrent
