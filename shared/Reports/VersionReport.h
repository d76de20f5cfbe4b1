// The version report: the versions of the components found on disk, posted to the maker's
// server as version XML, and the texts the server answers for some of them.
//
//   Version::VersionAnswerMap answers;
//   if (Version::PostVersionRecords(productKind, patchServerUrl, records, &answers)) ...
//
// Answer format (XML; nothing else of it carries meaning):
//   <anything><record program="Qor" component="Game">a;b;c</record>...</anything>
// A "record" names a posted record by its program and component codes; its character data is
// the answer text for that record. Each posted record is matched by at most one element.
//
// Threads: the whole exchange runs on the caller's thread (the request is synchronous); the
// types here belong to one thread at a time. Nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/URL/DownloadCallback.h"
#include "shared/Version/Version.h"

namespace Version {

// The sink of one posted request: supplies the body, collects the answer and the completion
// code. Synchronous: the core client runs the request inside SendRequest on the calling thread,
// so every call arrives there. Owned by the caller; neither copied nor moved.
class HttpPostCallback final : public Quillmar::URL::DownloadCallback {
 public:
  // `reservedAnswerSize` bytes are reserved for the answer up front.
  HttpPostCallback(std::string body, size_t reservedAnswerSize);
  ~HttpPostCallback() override;
  HttpPostCallback(const HttpPostCallback&) = delete;
  HttpPostCallback& operator=(const HttpPostCallback&) = delete;

  bool WantsBody() override { return true; }
  uint32_t GetTimeout() override { return m_timeoutMs; }
  bool IsSynchronous() override { return true; }
  // Takes the completion signal. The client signals before it calls this, so the wait is only
  // a guard; it gives up after the request's time-out.
  void OnRequestDone() override;
  const char* GetPostBody() override { return m_body.c_str(); }
  // A version server answers a few lines; an answer past this many bytes ends the post as
  // failed.
  static constexpr size_t kLargestAnswer = 1u << 20;

  // Appends the bytes (a count of 0 adds nothing); refuses them past kLargestAnswer.
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  // Stores the code and signals the completion event.
  void OnFinished(int32_t result) override;

  void SetTimeout(uint32_t milliseconds) { m_timeoutMs = milliseconds; }
  // Empties the answer and sets the received byte count to 0 (before another attempt).
  void ClearAnswer();
  // Sets the completion code that stands until the client reports one.
  void SetCompletionCode(int32_t code) { m_completionCode = code; }

  const std::string& Answer() const { return m_answer; }
  uint32_t ReceivedBytes() const { return m_received; }
  int32_t CompletionCode() const { return m_completionCode; }

 private:
  Quillmar::Lock::Event m_completion;
  std::string m_answer;
  uint32_t m_received = 0;
  int32_t m_completionCode = 0;
  uint32_t m_timeoutMs = Quillmar::URL::DownloadCallback::kDefaultTimeoutMs;
  std::string m_body;
};

// Orders records by (program code, component code), each by its big-endian number; path and
// version text play no part.
struct VersionRecordLess {
  bool operator()(const VersionRecord& a, const VersionRecord& b) const;
};

// Answer text per posted record.
using VersionAnswerMap = std::map<VersionRecord, std::string, VersionRecordLess>;

// What ReadVersionAnswer works on. Set `unmatched` to the posted records before the read; the
// answers land in `answers`.
struct VersionAnswerState {
  std::string program;              // "program" of the "record" being read
  std::string* current = nullptr;   // the entry being filled; null outside a matched record
  std::vector<VersionRecord> unmatched;
  VersionAnswerMap answers;
};

// Reads `answer` with expat in one final call. A "record" element matches the first unmatched
// record whose program code is the element's "program" (as a four-character code) and whose
// component code matches its "component" (ProgramCode::MatchesText); "program" must come
// first. A match takes the record out of `unmatched` and gives it an entry in `answers` (an
// entry already there for the same codes is reused and emptied). All character data inside the
// matched element, in however many pieces expat hands it over, makes the text; white space
// around the text is dropped. Answers true when the text is well-formed XML; the state then
// holds what was read (also after a failure, what was read before the fault).
bool ReadVersionAnswer(VersionAnswerState& state, const std::string& answer);

// The waits and the transport of PostVersionRecords. The defaults are the system's; tests put
// in a sleep that records and a sender that fails on demand.
struct ReportOptions {
  uint32_t attempts = 10;
  uint32_t pauseMs = 100;          // between failed attempts
  uint32_t timeoutMs = 60000;      // of the first attempt
  uint32_t maxTimeoutMs = 300000;  // a time-out doubles after each timed-out attempt up to this
  std::function<void(uint32_t milliseconds)> sleep;  // null: Quillmar::Thread::Sleep
  // null: Quillmar::URL::SendRequest
  std::function<bool(const char* url, Quillmar::URL::DownloadCallback* callback)> send;
  // Where a failure is told, as one line with its line end; null: it is not told.
  std::function<void(const std::string& line)> log;
};

inline constexpr size_t kReservedAnswerSize = 4096;

// Posts the version XML of `records` (program attribute: GetProgramCodeName(productKind)) to
// `url`, up to options.attempts times; an attempt succeeds when the client answers true with
// completion code 0. Between failed attempts it pauses options.pauseMs; a timed-out attempt
// doubles the next one's time-out (capped at options.maxTimeoutMs).
//
// True when an attempt succeeded and its answer was empty or well-formed; `*answers` is then
// replaced by the answer's map (left as it was for an empty answer). False, with `*answers`
// untouched, when every attempt failed or the answer was not well-formed XML. Failures are
// told to options.log.
bool PostVersionRecords(int productKind, const std::string& url,
                        const std::vector<VersionRecord>& records, VersionAnswerMap* answers,
                        const ReportOptions& options = ReportOptions());

}  // namespace Version
