// Fetching one text or one file over HTTP with the core URL client, as a blocking call.
//
//   Sleet::TextFetcher fetcher(url, nullptr, 60000);
//   if (fetcher.Fetch()) use(fetcher.Text());
//
// Both fetchers answer "synchronous", so the client runs the whole request inside Fetch (or
// Quillmar::URL::SendRequest) on the calling thread and every call of the fetcher arrives
// there. An external event, when given, is signalled once the request has ended (also when it
// could not even be made), so that another thread may follow the same request.
//
// Every fetch has a time-out: the client ends a request when connecting, or any pause in the
// transfer, lasts longer than it. A time-out of 0 means kDefaultFetchTimeoutMs; longer ones
// than kMaxFetchTimeoutMs are cut to it.
//
// A fetcher holds the state of one request; one thread uses it at a time; neither is copied.
// Nothing is thrown and nothing is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/System/File/FileTypes.h"
#include "core/System/Lock/Event.h"
#include "core/System/URL/DownloadCallback.h"

namespace Sleet {

inline constexpr uint32_t kDefaultFetchTimeoutMs = 60000;
inline constexpr uint32_t kMaxFetchTimeoutMs = 600000;

// The time-out a fetcher uses for the one it is given.
uint32_t BoundedFetchTimeout(uint32_t timeoutMs);

// The parts both fetchers share: URL, time-out, the two events, HTTP status and result code.
class FetcherBase : public Quillmar::URL::DownloadCallback {
 public:
  ~FetcherBase() override;
  FetcherBase(const FetcherBase&) = delete;
  FetcherBase& operator=(const FetcherBase&) = delete;

  // Sends the request and answers whether it succeeded (result 0). A request that cannot be
  // made ends at once with result 1.
  bool Fetch();

  void OnStatus(int32_t status) override { m_status = status; }
  uint32_t GetTimeout() override { return m_timeoutMs; }
  bool IsSynchronous() override { return true; }
  // Takes the completion signal; the client gives it before it calls this, so the wait is a
  // guard, bounded by the time-out.
  void OnRequestDone() override;
  void SetTimeout(uint32_t milliseconds) { m_timeoutMs = BoundedFetchTimeout(milliseconds); }

  const std::string& URL() const { return m_url; }
  // The HTTP status of the answer (0 before one arrived, -1 for an answer that is not HTTP).
  int32_t Status() const { return m_status; }
  // Quillmar::URL result code; kResultFailure until the request ended.
  int32_t Result() const { return m_result; }

 protected:
  FetcherBase(std::string url, Quillmar::Lock::Event* external, uint32_t timeoutMs);
  // Stores the result and signals the external event, then the own one.
  void Finish(int32_t result);

  int32_t m_status = 0;

 private:
  std::string m_url;
  Quillmar::Lock::Event* m_external;
  uint32_t m_timeoutMs;
  Quillmar::Lock::Event m_completion;
  int32_t m_result = Quillmar::URL::kResultFailure;
  bool m_finished = false;
};

// Collects the body as text, into its own text or a string the caller names.
class TextFetcher final : public FetcherBase {
 public:
  TextFetcher(std::string url, Quillmar::Lock::Event* external, uint32_t timeoutMs);

  // The most bytes of body it keeps by default: a server's answer past the cap ends the request
  // as failed (TooLarge), so a body that never ends cannot fill the memory.
  static constexpr uint64_t kDefaultLimit = 64u << 20;

  // The body goes to `target` (kept by the caller until the request ended) instead.
  void SetTarget(std::string* target) { m_target = target != nullptr ? target : &m_text; }
  // Before Fetch: the cap of the body in bytes.
  void SetLimit(uint64_t limit) { m_limit = limit; }
  void Cancel() { m_cancel = true; }
  // Whether the body passed its cap (the fetch then failed).
  bool TooLarge() const { return m_tooLarge; }

  bool IsCancelled() override { return m_cancel; }
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  // A successful answer with status 204 leaves the target text empty, whatever came with it.
  void OnFinished(int32_t result) override;

  const std::string& Text() const { return *m_target; }

 private:
  std::string m_text;
  bool m_cancel = false;
  bool m_tooLarge = false;
  uint64_t m_limit = kDefaultLimit;
  std::string* m_target = &m_text;
};

// Writes the body to a file. The file is opened (created, or cut to 0 bytes) when the first
// block arrives and closed when the request ends. After a failure the target path text is
// empty and what was written stays on disk until Discard.
class FileFetcher final : public FetcherBase {
 public:
  using CancelQuery = std::function<bool()>;
  // (bytes written so far, expected size or 0 when the server gave none)
  using Progress = std::function<void(uint64_t written, uint64_t expected)>;

  FileFetcher(std::string url, std::string targetPath, Quillmar::Lock::Event* external,
              uint32_t timeoutMs);
  ~FileFetcher() override;

  // With the flag, a missing folder of the target (one level) is created.
  void SetCreateFolder(bool create) { m_createFolder = create; }
  void SetCancelQuery(CancelQuery query) { m_cancelQuery = std::move(query); }
  void SetProgress(Progress progress) { m_progress = std::move(progress); }

  void OnContentLength(int64_t length) override;
  bool IsCancelled() override { return m_cancelQuery ? m_cancelQuery() : false; }
  // False (the request ends) when the file cannot be opened or a write fails; the ok flag is
  // then clear.
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  // Closes the file; after a failure empties the target path text.
  void OnFinished(int32_t result) override;

  // Closes the file, deletes what was written (the file this fetcher opened, else the target
  // path), and sets the expected size and the status to 0. Answers whether the deletion worked.
  bool Discard();

  const std::string& TargetPath() const { return m_targetPath; }
  bool Ok() const { return m_ok; }
  uint64_t BytesWritten() const { return m_written; }
  uint64_t ExpectedSize() const { return m_expected; }

 private:
  bool OpenTarget();
  void CloseTarget();

  Quillmar::File::Handle* m_file = nullptr;
  uint64_t m_written = 0;
  CancelQuery m_cancelQuery;
  Progress m_progress;
  bool m_createFolder = false;
  std::string m_targetPath;
  std::string m_openedPath;  // the file this fetcher opened, for Discard
  uint64_t m_expected = 0;
  bool m_ok = true;
};

}  // namespace Sleet
