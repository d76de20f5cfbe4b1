/*
 * Downloads documents into a string or a file, sends posts, and checks content against an MD5 with
 * repeated tries where one is given. Each request has a callback object on the caller's stack: the
 * transfer feeds it through OnData and ends it with OnFinished while the caller blocks in Wait, so
 * every function here returns only when its request is over. File data pass through FileWriter,
 * which leaves the target path alone until Commit. A cancelled transfer counts as succeeded at the
 * lowest level, so the functions that check or commit a result look at the cancel flag themselves.
 * Requests share only the speed sample sink, which has its own mutex.
 */
#include "agent/service/fetch/HttpDownload.h"

#include "core/System/File/Replace.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "core/System/URL/DownloadURL.h"
#include "core/System/URL/ServerList.h"
#include "core/System/URL/ServerURL.h"
#include "core/System/URL/URL.h"

namespace Vedev {

// Defined here so that the header need not know Replacement. A handle whose file is null belongs
// to a writer that was committed or closed.
struct FileWriter::Handle {
  // Written beside the path; in place only once committed.
  std::unique_ptr<Quillmar::File::Replacement> file;
};

namespace {

// A transfer of exactly this many bytes gives no sample; one byte more does.
constexpr uint64_t kSampleThreshold = 10000;
// An expected digest equal to this one means that the caller has none, and the Sync functions then
// skip their check.
const uint8_t kNoMd5[Quillmar::Util::kMD5DigestSize] = {};

std::mutex g_sampleMutex;
std::function<void(int64_t)> g_sampleSink;  // guarded by g_sampleMutex

// Reports one transfer's speed in bytes per second: 50000 bytes in 2 seconds give 50000 * 1e9 /
// 2e9 = 25000. A duration of zero is dropped, as it would divide by zero.
void AddSpeedSample(uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
  const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (bytes <= kSampleThreshold || nanoseconds <= 0) return;
  std::function<void(int64_t)> sink;
  {
    std::lock_guard<std::mutex> lock(g_sampleMutex);
    // The sink is copied under the lock and called outside it, so it may itself call
    // SetTransferSampleSink without a deadlock. A sink that has just been replaced can therefore
    // still get one last call.
    sink = g_sampleSink;
  }
  // Calculated as a double because bytes * 1e9 would overflow 64 bits from about 18 GB on.
  if (sink) sink(static_cast<int64_t>(static_cast<double>(bytes) * 1e9 / nanoseconds));
}

// The callback of one request: its data go to a text or a file. Lives on the caller's stack;
// the caller waits for OnFinished.
class HttpDownloadCallback final : public Quillmar::URL::DownloadCallback {
 public:
  // Either the text or the file must be given; when a file is there, it takes the data. The
  // pointers are kept as they are, so what they point to must outlive the request.
  HttpDownloadCallback(std::string* text, FileWriter* file, const std::atomic<bool>* cancel,
                       uint32_t timeoutMs)
      : m_text(text), m_file(file), m_cancel(cancel), m_timeoutMs(timeoutMs),
        m_start(std::chrono::steady_clock::now()), m_textStart(text != nullptr ? text->size() : 0) {}
  // Keeps pointers and copies nothing: the body and the content type must stay valid until the
  // request is over. Call it before the request starts, as these fields have no lock.
  void SetPost(const std::string* body, const char* contentType) {
    m_body = body;
    m_contentType = contentType;
  }

  uint32_t GetTimeout() override { return m_timeoutMs; }
  bool IsCancelled() override { return m_cancel != nullptr && m_cancel->load(); }
  const char* GetPostBody() override {
    return m_body != nullptr && !m_body->empty() ? m_body->c_str() : nullptr;
  }
  const char* GetContentType() override { return m_contentType; }
  // The most bytes a text download keeps; past it the download ends.
  void SetTextLimit(uint64_t limit) { m_textLimit = limit; }
  // Returning false ends the transfer. The lock is needed because data may arrive on another
  // thread than the one that waits.
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file != nullptr) return m_file->Write(bytes, length);
    // Only bytes added by this download count. With 100 bytes there before and a limit of 1000, a
    // text of 900 bytes can take 200 more (900 + 200 - 100 = 1000) but not 201. A piece that would
    // pass the limit is refused whole.
    if (m_text->size() + length - m_textStart > m_textLimit) {
      m_tooLarge = true;
      return false;
    }
    m_text->append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  bool TooLarge() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tooLarge;
  }
  uint64_t TextLimit() const { return m_textLimit; }
  void OnFinished(int32_t result) override {
    uint64_t size;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      size = SizeLocked();
    }
    // Runs without m_mutex, so foreign code in the sink never holds up this object's lock. It
    // comes before m_finished is set, because after that the caller may return and destroy this
    // object.
    AddSpeedSample(size, std::chrono::steady_clock::now() - m_start);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_finished = true;
    // Notified while the lock is held: the waiting thread cannot leave Wait, and so cannot destroy
    // the condition variable, before this call is done.
    m_done.notify_all();
  }

  // The result so far: 0 until OnFinished gives one.
  int32_t Result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
  }
  // Blocks until OnFinished, with no time limit of its own. Testing m_finished covers a request
  // that ended before the wait began, and wake-ups without a cause.
  int32_t Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished; });
    return m_result;
  }
  uint64_t Size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SizeLocked();
  }

 private:
  // The caller must hold m_mutex, since the transfer may be changing the text or the file's count.
  uint64_t SizeLocked() const { return m_file != nullptr ? m_file->BytesWritten() : m_text->size(); }

  std::string* const m_text;  // written under m_mutex until OnFinished
  FileWriter* const m_file;   // the same
  const std::atomic<bool>* const m_cancel;
  const uint32_t m_timeoutMs;
  const std::chrono::steady_clock::time_point m_start;
  const uint64_t m_textStart;  // the text's size before the download: DownloadTo appends
  uint64_t m_textLimit = kManifestTextLimit;
  bool m_tooLarge = false;  // guarded by m_mutex
  const std::string* m_body = nullptr;
  const char* m_contentType = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;  // guarded by m_mutex
  int32_t m_result = Quillmar::URL::kResultSuccess;  // guarded by m_mutex
};

// A cancelled request passes as succeeded although its data may be incomplete. Code that keeps the
// data has to test its cancel flag as well.
bool Succeeded(int32_t result) {
  return result == Quillmar::URL::kResultSuccess || result == Quillmar::URL::kResultCancelled;
}

// The addresses of the list's servers, each followed by "\n".
std::string ServerLines(Quillmar::URL::ServerList* list) {
  std::string lines;
  if (list == nullptr) return lines;
  // Held while the entries are read, so the list cannot change under the loop.
  Quillmar::URL::ScopedServerListLock lock(list);
  for (const Quillmar::URL::ServerEntry& entry : list->Servers()) lines += entry.address + "\n";
  return lines;
}

std::string HexOf(const uint8_t digest[Quillmar::Util::kMD5DigestSize]) {
  return Quillmar::String::BytesToHexText(digest, Quillmar::Util::kMD5DigestSize,
                                          Quillmar::String::HexCase::kUpper);
}

// Fills digest whether or not it matches, so the caller can log the wrong one.
bool HasMd5(const std::string& text, const uint8_t expected[Quillmar::Util::kMD5DigestSize],
            uint8_t digest[Quillmar::Util::kMD5DigestSize]) {
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return std::memcmp(digest, expected, Quillmar::Util::kMD5DigestSize) == 0;
}

void LogValidationFailure(const char* who, const char* path,
                          const uint8_t digest[Quillmar::Util::kMD5DigestSize],
                          Quillmar::URL::ServerList* list) {
  LogAndPrint(kLogDownloads, "%s Validation failed for article: %s\nBad hash: %s\nServers:\n%s",
              who, path != nullptr ? path : "", HexOf(digest).c_str(), ServerLines(list).c_str());
}

// "The answer of <what> is larger than <cap> bytes", logged, and into `failure` when given.
void ReportTooLarge(const char* what, uint64_t limit, std::string* failure) {
  const std::string text = std::string("The answer of ") + (what != nullptr ? what : "") +
                           " is larger than " + std::to_string(limit) + " bytes";
  LogAndPrint(kLogDownloads, "%s\n", text.c_str());
  if (failure != nullptr) *failure = text;
}

// Starts the request and waits for its end. When the start fails it does not wait, since Wait
// returns only after OnFinished; the error logged is then the callback's result so far.
bool RunDownload(HttpDownloadCallback* callback, Quillmar::URL::ServerList* list,
                 const char* path, const HttpDownloadSettings& settings) {
  if (!Quillmar::URL::DownloadURL(list, path, callback, settings.connectionTimeoutMs)) {
    LogAndPrint(kLogDownloads, "DownloadTo failed error: %d of article: %s from:\n%s",
                callback->Result(), path != nullptr ? path : "", ServerLines(list).c_str());
    return false;
  }
  return Succeeded(callback->Wait());
}

// Reports an answer over the limit apart from other failures, so that SyncToString can tell a
// failure worth another try from one that would only repeat.
bool DownloadText(std::string* text, Quillmar::URL::ServerList* list, const char* path,
                  const std::atomic<bool>* cancel, const HttpDownloadSettings& settings,
                  std::string* failure, bool* tooLarge) {
  HttpDownloadCallback callback(text, nullptr, cancel, settings.timeoutMs);
  callback.SetTextLimit(settings.textLimit);
  const bool done = RunDownload(&callback, list, path, settings);
  *tooLarge = callback.TooLarge();
  if (*tooLarge) ReportTooLarge(path, settings.textLimit, failure);
  return done && !*tooLarge;
}

}  // namespace

// An empty function turns the samples off.
void SetTransferSampleSink(std::function<void(int64_t)> sink) {
  std::lock_guard<std::mutex> lock(g_sampleMutex);
  g_sampleSink = std::move(sink);
}

// Creates missing parent directories and opens the replacement file. It throws DownloadException
// if either fails, so a writer that exists has been open.
FileWriter::FileWriter(const std::string& path) : m_path(path), m_handle(new Handle) {
  if (Quillmar::File::CreateParentDirectories(path.c_str())) {
    m_handle->file = std::make_unique<Quillmar::File::Replacement>(path.c_str());
  }
  if (m_handle->file == nullptr || !m_handle->file->IsOpen()) {
    // Deleted by hand, because the destructor does not run for an object whose constructor throws.
    delete m_handle;
    m_handle = nullptr;
    throw DownloadException("failed to open file for write");
  }
}

// Data that were not committed do not reach the path.
FileWriter::~FileWriter() {
  Close();
  delete m_handle;
}

// Turns its own exception into false, which ends the transfer through OnData, so a write error
// does not travel into the download code as an exception. After Commit or Close every write fails
// this way.
bool FileWriter::Write(const uint8_t* bytes, uint32_t count) {
  try {
    if (m_handle == nullptr || m_handle->file == nullptr || !m_handle->file->Write(bytes, count))
      throw DownloadException("failed to write data to file");
    // Only pieces written in full are counted.
    m_written += count;
    return true;
  } catch (const DownloadException& error) {
    LogAndPrint(kLogDownloads, "Download failed to write: %s\n", error.what());
    return false;
  }
}

bool FileWriter::Commit() {
  if (m_handle == nullptr || m_handle->file == nullptr) return false;
  const bool committed = m_handle->file->Commit();
  // The replacement is given up even when its commit failed, so a second Commit returns false and
  // cannot be used to try again.
  m_handle->file.reset();
  return committed;
}

// May be called repeatedly, and after Commit it has nothing left to do. Without a Commit before
// it, the path keeps its old content.
void FileWriter::Close() {
  if (m_handle == nullptr) return;
  m_handle->file.reset();
}

// Appends to the text and does not clear it first. After a failure the text can hold the part that
// had arrived.
bool DownloadTo(std::string* text, Quillmar::URL::ServerList* list, const char* path,
                const std::atomic<bool>* cancel, const HttpDownloadSettings& settings,
                std::string* failure) {
  bool tooLarge = false;
  return DownloadText(text, list, path, cancel, settings, failure, &tooLarge);
}

// Does not commit: the caller decides whether the written data take the file's place.
bool DownloadTo(FileWriter* file, Quillmar::URL::ServerList* list, const char* path,
                uint64_t* size, const std::atomic<bool>* cancel,
                const HttpDownloadSettings& settings) {
  HttpDownloadCallback callback(nullptr, file, cancel, settings.timeoutMs);
  const bool done = RunDownload(&callback, list, path, settings);
  // Set after a failure too, when it gives the bytes written until then.
  if (size != nullptr) *size = callback.Size();
  return done;
}

bool PostTo(const char* url, const std::string& body, const char* contentType,
            std::string* response, const std::atomic<bool>* cancel,
            const HttpDownloadSettings& settings) {
  HttpDownloadCallback callback(response, nullptr, cancel, settings.timeoutMs);
  callback.SetPost(&body, contentType);
  callback.SetTextLimit(settings.textLimit);
  const bool started = Quillmar::URL::SendRequest(url, &callback);
  // A post that did not start gets no wait; its result is whatever the callback holds, which is
  // the success value if nothing was reported. That is why started is tested separately below.
  const int32_t result = started ? callback.Wait() : callback.Result();
  if (callback.TooLarge()) ReportTooLarge(url, settings.textLimit, nullptr);
  const bool done = started && Succeeded(result) && !callback.TooLarge();
  LogAndPrint(kLogDownloads, "PostTo %s status: %d for url: %s\nPost Data:\n%s\n",
              done ? "succeeded" : "failed", result, url != nullptr ? url : "", body.c_str());
  LogAndPrint(kLogDownloads, "Post Response:\n%s\n", response->c_str());
  return done;
}

// Leaves a text that already has the expected digest as it is, without a request. Otherwise it
// downloads until one try passes the check, or takes the first complete download when there is no
// digest.
bool SyncToString(std::string* text, const uint8_t expectedMd5[16],
                  Quillmar::URL::ServerList* list, const char* path,
                  const std::atomic<bool>* cancel, const HttpDownloadSettings& settings,
                  std::string* failure) {
  const bool check = std::memcmp(expectedMd5, kNoMd5, sizeof kNoMd5) != 0;
  uint8_t digest[Quillmar::Util::kMD5DigestSize];
  if (check && !text->empty() && HasMd5(*text, expectedMd5, digest)) return true;

  // The setting counts all tries, not just the repeated ones: 3 allows three downloads, and 0
  // makes none and returns false.
  for (int32_t tries = settings.retries; tries > 0; --tries) {
    // The download appends, so what an earlier try left would spoil both the text and its digest.
    text->clear();
    bool tooLarge = false;
    if (!DownloadText(text, list, path, cancel, settings, failure, &tooLarge)) {
      // The same server sends the same document again: no retry makes it smaller.
      if (tooLarge) {
        text->clear();
        return false;
      }
      continue;
    }
    // A download the caller cut short holds part of the text at most.
    if (cancel != nullptr && cancel->load()) return false;
    if (!check || HasMd5(*text, expectedMd5, digest)) return true;
    LogValidationFailure("SyncToString", path, digest, list);
  }
  // Callers must go by the result and not by the text, which can still hold the last try's
  // content.
  return false;
}

// Downloads only when the file's digest is not the expected one. A path that cannot be opened is
// not tried again: the writer's DownloadException goes on to the caller.
bool SyncToFile(const std::string& filePath, const uint8_t expectedMd5[16],
                Quillmar::URL::ServerList* list, const char* path,
                const std::atomic<bool>* cancel, const HttpDownloadSettings& settings) {
  const bool check = std::memcmp(expectedMd5, kNoMd5, sizeof kNoMd5) != 0;
  uint8_t digest[Quillmar::Util::kMD5DigestSize];
  if (check && Util::CompareDigest(expectedMd5, digest, filePath.c_str())) return true;

  for (int32_t tries = settings.retries; tries > 0; --tries) {
    bool done;
    {
      // A new writer for each try, in a block of its own so that it is gone before the file is
      // read back for the check.
      FileWriter file(filePath);
      done = DownloadTo(&file, list, path, nullptr, cancel, settings);
      // A download the caller cut short is not the file: the old one stays.
      if (cancel != nullptr && cancel->load()) return false;
      // Comes before the digest check because CompareDigest reads the file at its path, where the
      // data stand only after Commit.
      done = done && file.Commit();
      file.Close();
    }
    if (!done) continue;
    if (!check || Util::CompareDigest(expectedMd5, digest, filePath.c_str())) return true;
    LogValidationFailure("SyncToFile", path, digest, list);
  }
  return false;
}

// Makes a single try without a digest check. Unlike SyncToFile it catches the writer's exception,
// so a path that cannot be opened gives false and a log line.
bool DownloadToFile(Quillmar::URL::ServerList* list, const char* path,
                    const std::string& filePath, uint64_t* size, const std::atomic<bool>* cancel,
                    const HttpDownloadSettings& settings) {
  try {
    FileWriter file(filePath);
    bool done = DownloadTo(&file, list, path, size, cancel, settings);
    // Only a whole download takes the file's place; a failed or cancelled one leaves it.
    if (cancel != nullptr && cancel->load()) done = false;
    done = done && file.Commit();
    file.Close();
    return done;
  } catch (const DownloadException& error) {
    LogAndPrint(kLogDownloads, "Exception in DownloadToFile: %s\n", error.what());
    return false;
  }
}

bool DownloadToFile(const char* url, const std::string& filePath, uint64_t* size,
                    const std::atomic<bool>* cancel, const HttpDownloadSettings& settings) {
  // Splits the address into a server list and a path. It has to live until the download returns,
  // as the list is taken from it. A null address is handled as an empty one.
  const Quillmar::URL::ServerURL server(url != nullptr ? url : "");
  return DownloadToFile(server.List(), server.Path().c_str(), filePath, size, cancel, settings);
}

bool DownloadToString(const char* url, std::string* text, const std::atomic<bool>* cancel,
                      const HttpDownloadSettings& settings) {
  const std::string whole = url != nullptr ? url : "";
  const Quillmar::URL::ServerURL server(whole.c_str());
  uint8_t expected[Quillmar::Util::kMD5DigestSize];
  // An address that carries an MD5 gets the checked download with its retries, which replaces the
  // text. Without one there is a single unchecked try that appends, so a caller that wants only
  // the new content must pass an empty text.
  if (Util::ExtractMd5(whole, expected)) {
    return SyncToString(text, expected, server.List(), server.Path().c_str(), cancel, settings);
  }
  return DownloadTo(text, server.List(), server.Path().c_str(), cancel, settings);
}

}  // namespace Vedev
