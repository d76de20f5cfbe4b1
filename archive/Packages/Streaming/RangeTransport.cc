// The transport's settings, its two download callbacks and the block and part arithmetic.
#include "archive/Packages/Streaming/RangeTransport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "core/System/File/File.h"

namespace Quillmar::Storage {

// With blocks of 100 bytes and a file of 1000, the range 150 to 250 covers blocks 1 and 2. The
// first offset becomes 100 + 32 = 132, the last 299 + 3 * 32 = 395, and the answer is 50, the
// bytes of block 1 before the wanted one.
int64_t AlignRange(int64_t* first, int64_t* last, int32_t md5BlockSize, int64_t fileSize) {
  if (md5BlockSize <= 0) return 0;
  const int64_t m = md5BlockSize;
  const int64_t given = *first;
  const int64_t blockStart = given / m * m;
  // Rounds up to the start of the block after the last wanted byte. Divided by the block size it
  // is also the number of digests up to and including the last block's, which is why the digest
  // count uses it and not blockEnd.
  const int64_t nextBlock = (*last + m) / m * m;
  // In a file of 250 bytes the third block of 100 holds 50, so blockEnd is 249. Its digest still
  // counts in full: 249 + 96 = 345.
  const int64_t blockEnd = std::min(nextBlock - 1, fileSize - 1);
  *first = blockStart + blockStart / m * Streaming::kMD5DigitCount;
  *last = blockEnd + nextBlock / m * Streaming::kMD5DigitCount;
  return given - blockStart;
}

}  // namespace Quillmar::Storage

namespace Quillmar::Streaming {

namespace {

// Digest characters in `length` physical bytes that start at a block start.
int64_t DigestBytes(int64_t length, int32_t md5BlockSize) {
  if (md5BlockSize <= 0 || length <= 0) return 0;
  const int64_t stride = int64_t{md5BlockSize} + kMD5DigitCount;
  // Rounds up, since a short last block carries a whole digest too. With blocks of 100 the stride
  // is 132: a length of 82 gives one digest, 32 characters, and a length of 264 gives 64.
  return (length + stride - 1) / stride * kMD5DigitCount;
}

struct Settings {
  // Guards the other fields of this struct. It is not recursive, so no code that holds it may call
  // a TransportSettings method that locks.
  std::mutex mutex;
  uint32_t timeoutMs = TransportSettings::kDefaultTimeoutMs;
  uint32_t serverSwitchMs = TransportSettings::kDefaultServerSwitchMs;
  bool synchronous = false;
  std::string cookieName;
  std::string cookieValue;
  // Slots are written in turn; samples counts on without wrapping and picks the slot by its
  // remainder.
  std::array<int32_t, TransportSettings::kSpeedRingSize> speeds{};
  int64_t samples = 0;
  int32_t averageSpeed = 0;
  int32_t totalBytes = 0;
  std::vector<std::string> localRoots;  // with their links resolved and a trailing '/'
  TransportSettings::LocalRootsSource localRootsSource;
};

// Made on first use, never destroyed: connection threads may still count bytes at exit.
Settings& TheSettings() {
  static Settings* settings = new Settings;
  return *settings;
}

// Kept outside Settings as an atomic, so the switch is read without taking the mutex.
std::atomic<bool> g_transportEnabled{true};

}  // namespace

// With parts of 200 data bytes in blocks of 100, a part file has 264 bytes. The span 132 to 395
// with skip 50 and count 101 gives part 0, bytes 132 to 263, with 132 - 50 - 32 = 50 wanted bytes,
// and part 1, bytes 0 to 131, with the other 51. An empty or negative span or a split size of 0
// adds no part.
void SplitRange(const char* serverPath, int64_t first, int64_t last, int64_t skip,
                int32_t splitSize, int32_t md5BlockSize, uint32_t count, SplitPartList* parts) {
  if (splitSize <= 0 || first < 0 || last < first) return;
  const int64_t partBytes =
      int64_t{splitSize} +
      (md5BlockSize > 0 ? int64_t{splitSize} / md5BlockSize * kMD5DigitCount : 0);
  // The part that holds the last byte (also when that byte opens a part).
  const int64_t firstPart = first / partBytes;
  const int64_t lastPart = last / partBytes;
  int64_t delivered = 0;
  for (int64_t p = firstPart; p <= lastPart; ++p) {
    SplitPart part;
    part.path = std::string(serverPath) + "." + std::to_string(p);
    // Offsets are relative to the part file. Parts between the first and the last are read from
    // end to end.
    part.firstByte = p == firstPart ? first % partBytes : 0;
    part.lastByte = p == lastPart ? last % partBytes : partBytes - 1;
    const int64_t length = part.lastByte - part.firstByte + 1;
    if (p == firstPart) {
      part.amount = length - skip - DigestBytes(length, md5BlockSize);
    } else if (p == lastPart) {
      // The last block is fetched whole for its digest and may hold data past the wanted end, so
      // the amount is what count still lacks and not what the length would give.
      part.amount = int64_t{count} - delivered;
    } else {
      part.amount = length - DigestBytes(length, md5BlockSize);
    }
    part.amount = std::max<int64_t>(part.amount, 0);
    delivered += part.amount;
    parts->PushBack(part);
  }
}

// ---- Settings ----

void TransportSettings::SetTimeout(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  TheSettings().timeoutMs = milliseconds;
}

void TransportSettings::SetSynchronous(bool synchronous) {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  TheSettings().synchronous = synchronous;
}

// A null leaves the stored text as it was, while an empty string clears it.
void TransportSettings::SetCookie(const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  if (name != nullptr) TheSettings().cookieName = name;
  if (value != nullptr) TheSettings().cookieValue = value;
}

int32_t TransportSettings::GetTotalBytes() {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  return TheSettings().totalBytes;
}

int32_t TransportSettings::GetAverageSpeed() {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  return TheSettings().averageSpeed;
}

// The speed slots keep their old values: with samples at 0, AddSpeedSample sums just the slots
// written from now on.
void TransportSettings::ResetStatistics() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.samples = 0;
  s.averageSpeed = 0;
  s.totalBytes = 0;
}

uint32_t TransportSettings::GetTimeout() {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  return TheSettings().timeoutMs;
}

bool TransportSettings::IsSynchronous() {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  return TheSettings().synchronous;
}

// Both texts are copied under one lock, so a name is not paired with a value that another thread
// sets in between.
void TransportSettings::GetCookie(std::string* name, std::string* value) {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  *name = TheSettings().cookieName;
  *value = TheSettings().cookieValue;
}

// The count may turn negative: one byte added to 2147483647 gives -2147483648. The sum is done on
// unsigned values because signed overflow is undefined.
void TransportSettings::AddBytes(int64_t bytes) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A 32-bit counter as the statistics report it: it wraps, never overflows.
  s.totalBytes =
      static_cast<int32_t>(static_cast<uint32_t>(s.totalBytes) + static_cast<uint32_t>(bytes));
}

// Averages the last kSpeedRingSize samples, or as many as there are. After 100, 200 and 300 the
// average is 200; the 21st sample replaces the first.
void TransportSettings::AddSpeedSample(int64_t bytesPerSecond) {
  Settings& s = TheSettings();
  const int32_t sample = static_cast<int32_t>(std::clamp<int64_t>(bytesPerSecond, 0, INT32_MAX));
  std::lock_guard<std::mutex> lock(s.mutex);
  s.speeds[s.samples % kSpeedRingSize] = sample;
  ++s.samples;
  const int64_t held = std::min<int64_t>(s.samples, kSpeedRingSize);
  // 64 bits, because twenty samples near INT32_MAX do not fit in 32.
  int64_t sum = 0;
  for (int64_t i = 0; i < held; ++i) sum += s.speeds[i];
  s.averageSpeed = static_cast<int32_t>(sum / held);
}

uint32_t TransportSettings::GetServerSwitchTime() {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  return TheSettings().serverSwitchMs;
}

void TransportSettings::SetServerSwitchTimeForTesting(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(TheSettings().mutex);
  TheSettings().serverSwitchMs = milliseconds;
}

void TransportSettings::ResetForTesting() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.timeoutMs = kDefaultTimeoutMs;
  s.serverSwitchMs = kDefaultServerSwitchMs;
  s.synchronous = false;
  s.cookieName.clear();
  s.cookieValue.clear();
  s.speeds.fill(0);
  s.samples = 0;
  s.averageSpeed = 0;
  s.totalBytes = 0;
  s.localRoots.clear();
  s.localRootsSource = nullptr;
  g_transportEnabled.store(true);
}

namespace {

// The path with its links resolved; "" when it does not exist.
std::string Resolved(const char* path) {
  char resolved[1024];
  if (path == nullptr || !File::MakeAbsolutePath(path, resolved, sizeof(resolved), true)) {
    return "";
  }
  return resolved;
}

// The folder as a root: links resolved, a trailing '/'; "" when it is no folder.
std::string AsRoot(const char* folder) {
  std::string root = Resolved(folder);
  if (root.empty() || File::GetFileType(root.c_str()) != File::kKindFolder) return "";
  // Without the slash the prefix test in Below would let "/srv/mirror2/x" pass for the root
  // "/srv/mirror".
  if (root.back() != '/') root += '/';
  return root;
}

// Both texts must have their links resolved already, as this compares characters and nothing else.
// The root folder itself, without its trailing slash, does not count as below.
bool Below(const std::string& resolved, const std::string& root) {
  return !root.empty() && resolved.compare(0, root.size(), root) == 0;
}

}  // namespace

bool TransportSettings::AddLocalRoot(const char* folder) {
  // The file system is asked before the lock is taken, so a slow disk does not hold up threads
  // that count bytes.
  std::string root = AsRoot(folder);
  if (root.empty()) return false;
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.localRoots.push_back(std::move(root));
  return true;
}

void TransportSettings::ClearLocalRoots() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.localRoots.clear();
}

void TransportSettings::SetLocalRootsSource(LocalRootsSource source) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.localRootsSource = std::move(source);
}

bool TransportSettings::IsUnderLocalRoot(const char* path) {
  // Links and ".." are resolved first: a name cannot climb out of its root.
  const std::string resolved = Resolved(path);
  if (resolved.empty()) return false;
  Settings& s = TheSettings();
  LocalRootsSource source;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const std::string& root : s.localRoots) {
      if (Below(resolved, root)) return true;
    }
    // Copied so that it can be called after the lock is released. The source may then use these
    // settings itself without a deadlock, and SetLocalRootsSource may replace it meanwhile.
    source = s.localRootsSource;
  }
  if (!source) return false;
  for (const std::string& folder : source()) {
    // A root is never "/" nor relative: an empty or odd name from the source allows nothing.
    if (folder.empty() || folder.front() != '/') continue;
    const std::string root = AsRoot(folder.c_str());
    if (root != "/" && Below(resolved, root)) return true;
  }
  return false;
}

void SetTransportEnabled(bool enabled) {
  g_transportEnabled.store(enabled);
}

bool IsTransportEnabled() {
  return g_transportEnabled.load();
}

// ---- The range callback ----

namespace Transport {

// The body belongs to the caller and must outlive the callback. The time-out is read once here, so
// a later TransportSettings::SetTimeout does not reach a callback that exists already;
// IsSynchronous, in contrast, asks the settings at each call.
TransportHttpCallback::TransportHttpCallback(size_t bodyCapacity, std::string* body)
    : m_body(body), m_timeoutMs(TransportSettings::GetTimeout()) {
  m_body->reserve(bodyCapacity);
  m_body->clear();
  Lock::EventCreate(&m_event);
}

TransportHttpCallback::~TransportHttpCallback() {
  Lock::EventDestroy(&m_event);
}

void TransportHttpCallback::GetRange(int64_t* first, int64_t* last) {
  *first = m_rangeFirst;
  *last = m_rangeLast;
}

bool TransportHttpCallback::IsSynchronous() {
  return TransportSettings::IsSynchronous();
}

// Blocks until OnFinished sets the event.
void TransportHttpCallback::OnRequestDone() {
  Lock::EventWait(&m_event);
}

// An empty text is handed out as null. The pointers lead into the members and hold until the next
// SetCookie or the end of the callback.
void TransportHttpCallback::GetCookie(const char** name, const char** value) {
  *name = m_cookieName.empty() ? nullptr : m_cookieName.c_str();
  *value = m_cookieValue.empty() ? nullptr : m_cookieValue.c_str();
}

// Keeps no byte past the range. With a range of 100 bytes, 90 received and a chunk of 30, it
// appends 10 and sets m_done. The request is stopped through IsCancelled, which reads that flag,
// and not through the return value.
bool TransportHttpCallback::OnData(const uint8_t* bytes, uint32_t length) {
  const int64_t rangeLength = m_rangeLast - m_rangeFirst + 1;
  // A chunk that fills the range exactly does not set the flag; the next call does, even one with
  // no bytes.
  if (m_received >= rangeLength) m_done.store(1);
  if (length < 1) return true;
  const int64_t take = std::clamp<int64_t>(rangeLength - m_received, 0, length);
  m_body->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(take));
  m_received += take;
  // The server sent more than the range (or ignored it): enough is here.
  if (take < length) m_done.store(1);
  // Counts what came over the network, including bytes that were cut off.
  TransportSettings::AddBytes(length);
  return true;
}

// A cancelled request counts as a success, because OnData causes the cancel itself once the range
// is full. A result in none of the groups leaves m_success as it was, which is 0 after Clear. The
// flags are stored before the event is set, so a woken waiter reads the final state.
void TransportHttpCallback::OnFinished(int32_t result) {
  m_result.store(result);
  if (result == URL::kResultSuccess || result == URL::kResultCancelled) {
    m_success.store(1);
  } else if ((result >= 1 && result <= 8) || (result >= 10 && result <= 12)) {
    m_success.store(0);
  }
  Lock::EventSet(&m_event);
}

// Both ends are inclusive. The received count is left alone, so Clear must run before the callback
// serves another piece.
void TransportHttpCallback::SetRange(int64_t first, int64_t last) {
  m_rangeFirst = first;
  m_rangeLast = last;
}

// Unlike TransportSettings::SetCookie, a null here empties the stored text.
void TransportHttpCallback::SetCookie(const char* name, const char* value) {
  m_cookieName = name != nullptr ? name : "";
  m_cookieValue = value != nullptr ? value : "";
}

// Range, cookie and time-out stay, so a further try of the same piece needs no new SetRange.
void TransportHttpCallback::Clear() {
  m_body->clear();
  m_received = 0;
  m_done.store(0);
  m_success.store(0);
  m_result.store(0);
  m_status.store(0);
  // A signal left by a request that ended unseen must not end the next wait early.
  Lock::EventWaitTimeout(0, &m_event);
}

void TransportHttpCallback::WaitForCompletion() {
  Lock::EventWait(&m_event);
}

}  // namespace Transport
}  // namespace Quillmar::Streaming

// ---- The manifest's download callback ----

namespace System_Streaming {

HttpCallback::HttpCallback() {
  m_body.reserve(1024);
  Quillmar::Lock::EventCreate(&m_event);
}

HttpCallback::~HttpCallback() {
  Quillmar::Lock::EventDestroy(&m_event);
}

void HttpCallback::OnRequestDone() {
  Quillmar::Lock::EventWait(&m_event);
}

// A body of exactly the limit is accepted. The test comes before the append, so a refused chunk
// leaves body and count unchanged.
bool HttpCallback::OnData(const uint8_t* bytes, uint32_t length) {
  if (length < 1) return true;
  // A manifest larger than the reader takes is refused while it arrives.
  if (m_body.size() + length > Quillmar::Streaming::kMaxManifestTextBytes) return false;
  m_body.append(reinterpret_cast<const char*>(bytes), length);
  m_received += static_cast<int32_t>(length);
  return true;
}

// The result is stored first, as the event releases the thread that waits in OnRequestDone to read
// it.
void HttpCallback::OnFinished(int32_t result) {
  m_result.store(result);
  Quillmar::Lock::EventSet(&m_event);
}

}  // namespace System_Streaming
