// The range transport of streamed files: fetching a byte range of a file from the manifest's
// servers, from a local copy ("file://") or over HTTP ("http://") with Range requests.
//
// On the servers a file may be stored in MD5 blocks (every block of data followed by the 32
// hexadecimal digits of its MD5) and split into part files "<path>.<n>". The transport maps a
// wanted range onto blocks and parts, requests exactly those bytes, checks every block, strips
// the digests and copies the wanted bytes out. Failures are logged to "Logs/Streaming.log" and
// recorded in the calling thread's error details.
//
// Threads: every fetch may run on any thread; each thread has its own body text. The settings
// are one process-wide object whose statistics any thread may change (under its own mutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/RefCounted.h"
#include "core/System/URL/DownloadCallback.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Storage {
class HttpSource;

// Widens [first, last] to whole MD5 blocks of size `md5BlockSize` and turns both ends into
// physical offsets on the server (the last one the last digit of the last block's digest);
// answers how many data bytes of the first block lie before the wanted first byte. The last
// block stops at the file's end. A block size of 0 or less leaves the range as it is.
int64_t AlignRange(int64_t* first, int64_t* last, int32_t md5BlockSize, int64_t fileSize);
}  // namespace Quillmar::Storage

namespace Quillmar::Streaming {

namespace Manifests {
class TransportItem;
}

// The most tries of one piece, whatever a manifest says.
inline constexpr int32_t kMaxTransportTries = 100;
// Tries when the manifest names no server for a URL.
inline constexpr int32_t kDefaultTransportTries = 10;
// The characters of one block digest on the server.
inline constexpr int32_t kMD5DigitCount = 32;
inline constexpr const char* kStreamingLogName = "Logs/Streaming.log";
inline constexpr int32_t kStreamingLogChannel = 5;

// One fetch, on the caller's stack.
struct TransportRequest {
  const Manifests::TransportItem* transport = nullptr;
  std::string url;         // the chosen server's location, the file's path and name
  std::string serverPath;  // the file's path and name below the server
  int32_t maxTries = kDefaultTransportTries;
  Jobs::RefPtr<URL::ServerList> servers;  // kept alive while a download runs
};

// One piece of a range: a byte span of one server file and the wanted data bytes it holds.
struct SplitPart {
  std::string path;
  int64_t firstByte = 0;
  int64_t lastByte = 0;  // inclusive
  int64_t amount = 0;
};

class SplitPartList {
 public:
  void PushBack(const SplitPart& part) { m_parts.push_back(part); }
  const std::vector<SplitPart>& Parts() const { return m_parts; }
  size_t Size() const { return m_parts.size(); }
  const SplitPart& operator[](size_t index) const { return m_parts[index]; }

 private:
  std::vector<SplitPart> m_parts;
};

// Splits the physical span [first, last] of a file stored as part files "<serverPath>.<n>" of
// `splitSize` data bytes each into pieces, one per part touched, with the data bytes each
// delivers (`skip` wanted-before bytes taken off the first, `count` in all).
void SplitRange(const char* serverPath, int64_t first, int64_t last, int64_t skip,
                int32_t splitSize, int32_t md5BlockSize, uint32_t count, SplitPartList* parts);

// The process-wide transport settings and download statistics, made on first use.
class TransportSettings {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 10000;
  static constexpr uint32_t kDefaultServerSwitchMs = 1000;
  static constexpr int32_t kSpeedRingSize = 20;

  static void SetTimeout(uint32_t milliseconds);
  static void SetSynchronous(bool synchronous);
  // Each given (non-null) text replaces the stored one.
  static void SetCookie(const char* name, const char* value);
  static int32_t GetTotalBytes();
  static int32_t GetAverageSpeed();
  static void ResetStatistics();
  // The folders a "file://" server location may read below (none at start: every "file://"
  // fetch fails until the embedding program names its local mirrors). A folder is taken with
  // its links resolved; false when it does not exist.
  static bool AddLocalRoot(const char* folder);
  static void ClearLocalRoots();
  // Folders that count as roots while the source names them: asked at each "file://" fetch, so
  // that the folders of an embedding program that change as it runs (its products' folders, the
  // install media of its installs) need not be added and taken away one by one. Each is taken
  // as AddLocalRoot takes it; one that does not exist is passed over. Null: none. The source is
  // called without the settings' lock, from the fetching thread.
  using LocalRootsSource = std::function<std::vector<std::string>()>;
  static void SetLocalRootsSource(LocalRootsSource source);
  // Whether the path, with its links resolved, lies below one of the roots.
  static bool IsUnderLocalRoot(const char* path);

  // Internal to the transport.
  static uint32_t GetTimeout();
  static bool IsSynchronous();
  static void GetCookie(std::string* name, std::string* value);
  static void AddBytes(int64_t bytes);
  static void AddSpeedSample(int64_t bytesPerSecond);
  // How long DownloadURL waits on one server before it tries the next.
  static uint32_t GetServerSwitchTime();
  static void SetServerSwitchTimeForTesting(uint32_t milliseconds);
  // Every setting back to its default (no local roots nor source), statistics cleared.
  static void ResetForTesting();
};

// The process-wide transport switch (on unless the embedding program turns it off).
void SetTransportEnabled(bool enabled);
bool IsTransportEnabled();

// Installs FetchRange as the HTTP sources' range fetch.
void InstallRangeTransport();

bool FetchRange(const Storage::HttpSource& source, void* buffer, int64_t offset, uint32_t count);
bool FetchByScheme(TransportRequest& request, void* buffer, int64_t fileSize, int64_t offset,
                   uint32_t count);
bool FetchFromFile(TransportRequest& request, void* buffer, int64_t fileSize, int64_t offset,
                   uint32_t count);
bool DownloadWithRetries(TransportRequest& request, void* buffer, int64_t fileSize, int64_t offset,
                         uint32_t count);

namespace Transport {

// The callback of one range download, reused for all pieces and tries of one
// DownloadWithRetries; owned by it. Its notifications run on the HTTP connection thread (or
// the caller's thread when synchronous); the caller reads its state after the completion event.
class TransportHttpCallback : public URL::DownloadCallback {
 public:
  TransportHttpCallback(size_t bodyCapacity, std::string* body);
  ~TransportHttpCallback() override;
  TransportHttpCallback(const TransportHttpCallback&) = delete;
  TransportHttpCallback& operator=(const TransportHttpCallback&) = delete;

  bool WantsBody() override { return true; }
  void OnStatus(int32_t status) override { m_status = status; }
  uint32_t GetTimeout() override { return m_timeoutMs; }
  void GetRange(int64_t* first, int64_t* last) override;
  bool IsCancelled() override { return m_done.load() != 0; }
  bool IsSynchronous() override;
  void OnRequestDone() override;
  void GetCookie(const char** name, const char** value) override;
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  void OnFinished(int32_t result) override;

  void SetRange(int64_t first, int64_t last);
  void SetCookie(const char* name, const char* value);
  void SetTimeout(uint32_t milliseconds) { m_timeoutMs = milliseconds; }

  // Empties the body (capacity kept), received 0, flags and status cleared.
  void Clear();
  void WaitForCompletion();
  int32_t Result() const { return m_result.load(); }
  bool Succeeded() const { return m_success.load() != 0; }
  int32_t Status() const { return m_status.load(); }
  std::string& Body() { return *m_body; }

 private:
  std::string* m_body;
  std::string m_cookieName;
  std::string m_cookieValue;
  int64_t m_received = 0;
  int64_t m_rangeFirst = 0;
  int64_t m_rangeLast = -1;
  uint32_t m_timeoutMs;
  Lock::Event m_event;
  std::atomic<uint8_t> m_done{0};
  std::atomic<int32_t> m_result{0};
  std::atomic<uint8_t> m_success{0};
  std::atomic<int32_t> m_status{0};
};

}  // namespace Transport
}  // namespace Quillmar::Streaming

namespace System_Streaming {

// The manifest's download callback: a synchronous request whose body collects the whole answer
// (at most the manifest text limit). Owned by its manifest; one loading thread uses it.
class HttpCallback : public Quillmar::URL::DownloadCallback {
 public:
  HttpCallback();
  ~HttpCallback() override;
  HttpCallback(const HttpCallback&) = delete;
  HttpCallback& operator=(const HttpCallback&) = delete;

  bool WantsBody() override { return true; }
  uint32_t GetTimeout() override { return m_timeoutMs; }
  bool IsCancelled() override { return m_cancel.load() != 0; }
  bool IsSynchronous() override { return true; }
  void OnRequestDone() override;
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  void OnFinished(int32_t result) override;
  void SetTimeout(uint32_t milliseconds) { m_timeoutMs = milliseconds; }

  std::string& Body() { return m_body; }
  int32_t Received() const { return m_received; }
  void SetReceived(int32_t received) { m_received = received; }
  int32_t Result() const { return m_result.load(); }
  void SetResult(int32_t result) { m_result.store(result); }
  uint32_t Timeout() const { return m_timeoutMs; }
  bool Cancelled() const { return m_cancel.load() != 0; }
  void SetCancel(bool cancel) { m_cancel.store(cancel ? 1 : 0); }

 private:
  std::string m_body;
  int32_t m_received = 0;
  std::atomic<int32_t> m_result{0};
  uint32_t m_timeoutMs = 60000;
  Quillmar::Lock::Event m_event;
  std::atomic<uint8_t> m_cancel{0};
};

}  // namespace System_Streaming
