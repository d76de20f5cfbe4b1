// Posting a version report, with its retries.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/System/Thread/Sleep.h"
#include "core/System/URL/URL.h"
#include "shared/Reports/VersionReport.h"

namespace Version {
namespace {

// The completion code an attempt holds until the client reports one: an attempt whose request
// could not even be made is a failure, never a time-out left from the attempt before.
constexpr int32_t kNotCompleted = Quillmar::URL::kResultFailure;

// Doubles in 64 bits, so a large time-out cannot wrap, then caps the result. The cap is never
// below the current time-out: with a maximum of 300000, 60000 gives 120000, 240000 gives 300000,
// and 400000 stays 400000.
uint32_t NextTimeout(uint32_t timeoutMs, uint32_t maxTimeoutMs) {
  const uint64_t doubled = uint64_t{timeoutMs} * 2;
  return static_cast<uint32_t>(std::min<uint64_t>(doubled, std::max(maxTimeoutMs, timeoutMs)));
}

}  // namespace

bool PostVersionRecords(int productKind, const std::string& url,
                        const std::vector<VersionRecord>& records, VersionAnswerMap* answers,
                        const ReportOptions& options) {
  std::string body;
  WriteVersionXml(body, GetProgramCodeName(productKind), records);
  HttpPostCallback callback(std::move(body), kReservedAnswerSize);
  uint32_t timeoutMs = options.timeoutMs;
  callback.SetTimeout(timeoutMs);

  // A count of 0 still makes one attempt.
  const uint32_t attempts = std::max<uint32_t>(options.attempts, 1);
  bool sent = false;
  for (uint32_t attempt = 1; attempt <= attempts; ++attempt) {
    callback.SetCompletionCode(kNotCompleted);
    const bool answered = options.send ? options.send(url.c_str(), &callback)
                                       : Quillmar::URL::SendRequest(url.c_str(), &callback);
    if (answered && callback.CompletionCode() == Quillmar::URL::kResultSuccess) {
      sent = true;
      break;
    }
    // Bytes of a failed attempt must not run into the answer of the next one.
    callback.ClearAnswer();
    if (callback.CompletionCode() == Quillmar::URL::kResultTimeout) {
      timeoutMs = NextTimeout(timeoutMs, options.maxTimeoutMs);
      callback.SetTimeout(timeoutMs);
    }
    // Nothing follows the last attempt, so it does not pause.
    if (attempt == attempts) break;
    if (options.sleep) {
      options.sleep(options.pauseMs);
    } else {
      Quillmar::Thread::Sleep(options.pauseMs);
    }
  }
  if (!sent) {
    if (options.log) {
      // The URL is joined outside this buffer, so its length cannot cut the line.
      char line[128];
      std::snprintf(line, sizeof line, " failed %u times (result %d)\n", attempts,
                    callback.CompletionCode());
      options.log("Version report to " + url + line);
    }
    return false;
  }
  // Returns before the read, because expat refuses a text without a root element.
  if (callback.Answer().empty()) return true;

  // Read into a local state, so entries gathered before a fault in the text never reach the
  // caller's map.
  VersionAnswerState state;
  state.unmatched = records;
  if (!ReadVersionAnswer(state, callback.Answer())) {
    if (options.log) {
      options.log("Version report answer from " + url + " is not well-formed XML\n");
    }
    return false;
  }
  if (answers != nullptr) *answers = state.answers;
  return true;
}

}  // namespace Version
