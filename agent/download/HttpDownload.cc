/*
 * Downloads a text over HTTP into a string, blocking the caller, and optionally checks it against
 * an MD5. DownloadTo makes one request: the HTTP client feeds a callback object on the stack, and
 * the call waits on it until the client reports the end. SyncToString repeats DownloadTo until a
 * text passes the check or the attempts run out.
 */
#include "agent/download/HttpDownload.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "agent/service/base/Log.h"
#include "core/System/Hash/Hex.h"
#include "core/System/Hash/MD5.h"
#include "core/System/URL/DownloadURL.h"
#include "core/System/URL/ServerList.h"

namespace Vedev {
namespace {

// The sink of one text download. Lives on the caller's stack: the caller waits for OnFinished.
class TextDownloadCallback final : public Quillmar::URL::DownloadCallback {
 public:
  TextDownloadCallback(std::string* text, const std::atomic<bool>* cancel, uint32_t timeoutMs)
      : m_text(text), m_cancel(cancel), m_timeoutMs(timeoutMs) {}

  uint32_t GetTimeout() override { return m_timeoutMs; }
  bool IsCancelled() override { return m_cancel != nullptr && m_cancel->load(); }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text->append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void OnFinished(int32_t result) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_finished = true;
    // Notified with the mutex still held: the waiter cannot return from Wait, and so destroy this
    // object on its stack, while notify_all is still using the condition variable.
    m_done.notify_all();
  }

  // The result so far: 0 until OnFinished gives one.
  int32_t Result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
  }
  int32_t Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag covers a request that finished before Wait was reached, as well as spurious
    // wake-ups.
    m_done.wait(lock, [this] { return m_finished; });
    return m_result;
  }

 private:
  std::string* const m_text;  // written under m_mutex until OnFinished
  const std::atomic<bool>* const m_cancel;
  const uint32_t m_timeoutMs;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;  // guarded by m_mutex
  int32_t m_result = Quillmar::URL::kResultSuccess;  // guarded by m_mutex
};

// The addresses of the list's servers, each followed by "\n".
std::string ServerLines(Quillmar::URL::ServerList* list) {
  std::string lines;
  if (list == nullptr) return lines;
  // Held for the whole loop, so that the list cannot change while its entries are read.
  Quillmar::URL::ScopedServerListLock lock(list);
  for (const Quillmar::URL::ServerEntry& entry : list->Servers()) lines += entry.address + "\n";
  return lines;
}

// Leaves the computed digest in `digest` on a mismatch too, so that the caller can log it.
bool HasMd5(const std::string& text, const uint8_t expected[Quillmar::Util::kMD5DigestSize],
            uint8_t digest[Quillmar::Util::kMD5DigestSize]) {
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return std::memcmp(digest, expected, Quillmar::Util::kMD5DigestSize) == 0;
}

}  // namespace

bool DownloadTo(std::string* text, Quillmar::URL::ServerList* list, const char* path,
                const std::atomic<bool>* cancel, const HttpDownloadSettings& settings) {
  TextDownloadCallback callback(text, cancel, settings.timeoutMs);
  // A request that did not start is not waited for. The logged code is then 0 unless OnFinished
  // has already given another one.
  if (!Quillmar::URL::DownloadURL(list, path, &callback, settings.connectionTimeoutMs)) {
    LogAndPrint(kLogDownloads, "DownloadTo failed error: %d of article: %s from:\n%s",
                callback.Result(), path != nullptr ? path : "",
                ServerLines(list).c_str());
    return false;
  }
  const int32_t result = callback.Wait();
  // A cancelled request counts as success although the text may be incomplete; a caller that needs
  // the whole text has to look at its cancel flag itself.
  return result == Quillmar::URL::kResultSuccess || result == Quillmar::URL::kResultCancelled;
}

bool SyncToString(std::string* text, const uint8_t expectedMd5[16],
                  Quillmar::URL::ServerList* list, const char* path,
                  const std::atomic<bool>* cancel, const HttpDownloadSettings& settings) {
  static const uint8_t kNoMd5[Quillmar::Util::kMD5DigestSize] = {};
  // Without an expected digest, text already present is never reused and the first completed
  // download is accepted.
  const bool check = std::memcmp(expectedMd5, kNoMd5, sizeof kNoMd5) != 0;
  uint8_t digest[Quillmar::Util::kMD5DigestSize];
  if (check && !text->empty() && HasMd5(*text, expectedMd5, digest)) return true;

  for (int32_t tries = settings.retries; tries > 0; --tries) {
    // DownloadTo appends, so what an earlier attempt or the caller left behind would otherwise end
    // up in front of the new body and spoil its MD5.
    text->clear();
    if (!DownloadTo(text, list, path, cancel, settings)) continue;
    // A download the caller cut short holds part of the text at most.
    if (cancel != nullptr && cancel->load()) return false;
    if (!check || HasMd5(*text, expectedMd5, digest)) return true;
    LogAndPrint(kLogDownloads, "%s Validation failed for article: %s\nBad hash: %s\nServers:\n%s",
                "SyncToString", path != nullptr ? path : "", Quillmar::String::BytesToHexText(digest, sizeof digest, Quillmar::String::HexCase::kUpper)
                    .c_str(),
                ServerLines(list).c_str());
  }
  return false;
}

}  // namespace Vedev
