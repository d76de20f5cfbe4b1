// The torrent downloader's object for one added torrent.
//
// The downloader creates it when a torrent is added, keeps it in its torrents map, hands it to
// the Vedev as the result of the add and as the first argument of every TorrentSink call, and
// destroys it when the session confirms the torrent's removal or when the downloader itself is
// destroyed. The Vedev holds it as an opaque handle and calls the operations below.
//
// It ties together libtorrent's torrent (metadata and handle), the torrent's status snapshot and
// its piece plan (PiecePlan.h: one level per piece, two bucket limits).
//
// Control and priority operations go to the torrent in the session, which carries them out on
// its own thread: their effect shows in later alerts and status. Once libtorrent has dropped the
// torrent (after a removal, before the removed alert was handled) the handle is invalid: the
// operations then do nothing and the queries answer what the object keeps. No libtorrent
// exception leaves an operation.
//
// Threads: the Vedev calls control and priority operations from its own threads, each under its
// downloader object's lock; the snapshot is written on the downloader's worker thread, which also
// moves the plan's first open bucket as buckets complete (the plan has a lock of its own).
// Priority changes reach the session in the order in which they were made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/internal/TorrentStatus.h"

namespace Shared::BitTorrent {

class TorrentSink;

// One entry of Downloader::PrepareFiles.
struct FileInfo {
  int32_t firstPiece = 0;  // offset / piece length
  int32_t endPiece = 0;    // (offset + size) / piece length: one past a file that ends on a boundary
  std::string path;        // save path joined with the file's path, backslashes made slashes
};

class Torrent {
 public:
  struct State;  // the downloader's view of the object (TorrentState.h)

  explicit Torrent(std::unique_ptr<State> state);
  ~Torrent();
  Torrent(const Torrent&) = delete;
  Torrent& operator=(const Torrent&) = delete;

  // Queries.
  TorrentStatus* GetStatus();
  bool HasNextFiles() const;
  // -1 without torrent metadata.
  int32_t GetPieceLength() const;
  // The torrent's "autolaunch" (-2 when it has none).
  int32_t GetAutolaunch() const;
  // Appends the "download label", or the torrent's name when the label is empty.
  void AppendDisplayName(std::string* text) const;
  // 1: "launch target", 2: "mac launch target", other kinds: "".
  std::string GetLaunchTarget(int32_t kind) const;
  // Whether both objects name the same torrent of the session.
  bool IsSame(const Torrent* other) const;
  // A fresh status from the session mapped as TorrentStatus::GetUiState; the snapshot's mapping
  // when the handle is invalid.
  int32_t QueryUiState() const;
  // Whether the disk has room for what the wanted files still need.
  bool HasSpace();
  // The registration of the torrent's storage (TorrentStorageBackend::RegistrationOf), which
  // Downloader::AwaitStorageEnd takes once the torrent is gone; 0 when the backend has none.
  uint64_t StorageRegistration() const;

  // Control.
  void Pause();  // not graceful: peers are disconnected at once
  void Resume();
  void ForceRecheck();
  // Bytes per second, 0 for none; then the connections limit.
  void SetLimits(int32_t downloadLimit, int32_t uploadLimit, int32_t connectionsLimit);
  void ConnectPeer(const char* address, int32_t port);
  // Marks the piece's bytes as missing again (the storage's answer).
  bool InvalidatePiece(int32_t piece);

  // Priorities.
  // Sets threshold slots 2 and 4, applies the bucket bounds and reports the priority
  // information (its result is returned).
  bool SetThresholds(int32_t first, int32_t second);
  void PutFilesFirst(const std::vector<std::string>& names);
  void ReorderLevels(const std::vector<int32_t>& levels);
  // Computes the priority information and hands it to TorrentSink::OnPriorityInfo on the calling
  // thread. False when the torrent's status could not be had.
  bool ReportPriorityInfo();
  void ApplyPiecePriorities();
  void ApplyBucketBounds();
  void SetBucketBounds(const std::vector<int32_t>& bounds);

  State& GetState() { return *m_state; }
  const State& GetState() const { return *m_state; }

 private:
  std::unique_ptr<State> m_state;
};

}  // namespace Shared::BitTorrent
