// A plain HTTP seed's runs over one kept-alive connection with requests sent ahead
// (DirectSeedConnection.h says when and how the pipe is opened again).
#include <algorithm>
#include <deque>

#include "agent/download/internal/DirectSeedConnection.h"

namespace Shared::BitTorrent {

void DirectSeeds::Connection::LoopPipelined() {
  using Result = RangeConnection::Result;
  const DirectSeedSettings& settings = m_set.m_settings;
  std::deque<Run> runs;
  std::unique_ptr<RangeConnection> http;
  size_t unanswered = 0;
  // False once the connection refused a request: the answers it still holds are read, then it
  // is opened again.
  bool writable = true;
  // Cleared for good once the server left a request sent ahead unanswered.
  bool sendAhead = settings.pipelineDepth > 1;
  // The answers the server gives on one connection, once it ended one (0: none ended). A
  // server that closes with requests unread resets the connection, and the reset throws away
  // the answers still in its send queue: a connection carries no more requests than that. The
  // count is exact when the server said "Connection: close" with its last answer; else answers
  // a reset destroyed may have made it too small, and a connection that answered it all and
  // stayed open raises it by one for the next: step by step it reaches the server's own count
  // without passing it, so that only the first connection loses answers.
  int64_t answersPerConnection = 0;
  bool exactCount = false;
  const auto learnCount = [&](bool announced) {
    answersPerConnection = std::max<int64_t>(http->Answered(), 1);
    exactCount = announced;
  };

  const auto makeHttp = [&] {
    RangeConnection::Options options;
    options.userAgent = settings.userAgent;
    options.headers = headers;
    if (m_proxy.type == Vedev::ProxyRecord::Type::kHttp) {
      options.proxyHost = m_proxy.hostname;
      options.proxyPort = static_cast<uint16_t>(m_proxy.port);
    }
    options.connectTimeout = settings.connectTimeout;
    options.stallTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(settings.stallTimeout);
    options.cancelled = [this] { return Cancelled(); };
    http = std::make_unique<RangeConnection>(std::move(options));
  };
  // Every run back to the set; nothing of them is delivered.
  const auto releaseAll = [&] {
    for (const Run& run : runs) m_set.Release(run.pieces);
    runs.clear();
    http->Close();
    unanswered = 0;
    writable = true;
  };
  // The connection is gone between answers: what was asked and not answered is asked again.
  const auto reopen = [&] {
    http->Close();
    unanswered = 0;
    writable = true;
    for (Run& run : runs) run.sent = run.done;
  };
  const auto fail = [&](const Answer& answer) {
    releaseAll();
    return Settle(answer);
  };

  makeHttp();
  while (!Cancelled()) {
    // Ask: up to the depth, the first request of a connection alone. A limit makes the answers
    // wait in the pipe, where they only age.
    const bool limited = limit.load() > 0 || m_set.m_limit.load() > 0;
    const size_t depth = sendAhead && !limited && http->Connected() && http->Answered() > 0
                             ? static_cast<size_t>(settings.pipelineDepth)
                             : 1;
    // A connection that carried its share and answered it all is not asked more, even when the
    // server did not close it this time.
    if (answersPerConnection > 0 && http->Connected() && unanswered == 0 &&
        http->Sent() >= answersPerConnection) {
      if (!exactCount) ++answersPerConnection;
      reopen();
    }
    bool failed = false;
    while (unanswered < depth && !failed && writable &&
           (answersPerConnection == 0 || !http->Connected() ||
            http->Sent() < answersPerConnection)) {
      Run* run = nullptr;
      for (Run& candidate : runs) {
        if (candidate.sent < candidate.slices.size()) {
          run = &candidate;
          break;
        }
      }
      if (run == nullptr) {
        std::vector<int32_t> pieces = m_set.Pick(*this);
        if (pieces.empty()) break;
        Run fresh;
        fresh.slices = Plan(pieces);
        fresh.data = std::make_unique<RunBuffer>(*m_set.m_info, pieces);
        fresh.pieces = std::move(pieces);
        runs.push_back(std::move(fresh));
        run = &runs.back();
      }
      Slice& slice = run->slices[run->sent];
      if (slice.zeros) {
        ++run->sent;
        continue;
      }
      HttpTarget target;
      std::string reason;
      if (!ParseHttpUrl(slice.fileUrl, &target)) {
        Log(slice.fileUrl, "URL using bad/illegal format or missing URL");
        ended = true;
        releaseAll();
        return;
      }
      if (!http->Connected()) {
        const Result connected = http->Connect(target, &reason);
        if (connected == Result::kCancelled) break;
        if (connected != Result::kOk) {
          Log(slice.fileUrl, reason);
          failed = true;
          if (!fail(Answer{Outcome::kRetry, reason, {}, settings.retryWait})) return;
          makeHttp();
          break;
        }
      }
      NoteRequest();
      if (http->Send(slice.fileUrl, target, slice.first, slice.last, &reason) != Result::kOk) {
        // The server closed the connection: the answers it gave before are still to be read.
        if (unanswered > 0) {
          writable = false;
          break;
        }
        if (http->Answered() > 0) {
          learnCount(false);
          reopen();
          failed = true;
          break;
        }
        Log(slice.fileUrl, reason);
        failed = true;
        if (!fail(Answer{Outcome::kRetry, reason, {}, settings.retryWait})) return;
        makeHttp();
        break;
      }
      slice.sentAhead = unanswered > 0;
      ++run->sent;
      ++unanswered;
    }
    if (failed) continue;
    if (Cancelled()) break;
    if (runs.empty()) {
      if (m_set.Sleep(settings.idleWait)) break;
      continue;
    }

    // The front run: its zeros in place, delivered once whole.
    Run& front = runs.front();
    while (front.done < front.sent && front.slices[front.done].zeros) {
      front.data->Append(nullptr, static_cast<size_t>(front.slices[front.done].size));
      ++front.done;
    }
    if (front.done == front.slices.size()) {
      for (size_t i = 0; i < front.pieces.size(); ++i) {
        m_set.Deliver(*this, front.pieces[i], std::move(front.data->Piece(i)));
      }
      runs.pop_front();
      continue;
    }
    if (front.done == front.sent) continue;  // its next request is not out yet

    // A torrent paused (or done) between two answers takes no more: what was asked ahead is
    // dropped with the connection, as the answer under way alone would have been read.
    if (unanswered > 1 && m_set.CurrentView(false)->idle) {
      releaseAll();
      continue;
    }

    // Read the answer to the front run's next request.
    Slice& slice = front.slices[front.done];
    std::string reason;
    RangeConnection::Head head;
    const auto firstByteWait =
        slice.sentAhead ? settings.pipelineStallWait
                        : std::chrono::duration_cast<std::chrono::milliseconds>(settings.stallTimeout);
    const Result read = http->ReadHead(&head, firstByteWait, &reason);
    if (read == Result::kCancelled) break;
    if (read == Result::kStalled && slice.sentAhead) {
      // Requests sent ahead that never get an answer: this server takes one at a time.
      sendAhead = false;
      reopen();
      continue;
    }
    if (read == Result::kClosed && http->Answered() > 0) {
      learnCount(false);
      reopen();
      continue;
    }
    if (read != Result::kOk) {
      if (read == Result::kClosed) reason = "Empty reply from server";
      Log(slice.fileUrl, reason);
      if (!fail(Answer{Outcome::kRetry, reason, {}, settings.retryWait})) return;
      makeHttp();
      continue;
    }
    const Answer judged =
        Judge(head.status, head.statusLine, [&](const char* name) { return head.Header(name); },
              slice.fileUrl, slice.escapedPath, slice.first, slice.last);
    if (judged.outcome != Outcome::kData) {
      if (!fail(judged)) return;
      makeHttp();
      continue;
    }
    const int64_t capacity = slice.last - slice.first + 1;
    int64_t received = 0;
    const auto mark = front.data->Mark();
    const Result body = http->ReadBody(
        head,
        [&](const char* bytes, size_t length) {
          // More than was asked is refused.
          if (received + static_cast<int64_t>(length) > capacity) return false;
          front.data->Append(bytes, length);
          received += static_cast<int64_t>(length);
          m_set.Count(*this, static_cast<int64_t>(length));
          return true;
        },
        &reason);
    if (body == Result::kCancelled || Cancelled()) break;
    if (body == Result::kCut && http->Answered() > 0) {
      // Cut after whole answers: the pipe is opened again and this range asked anew.
      front.data->Rollback(mark);
      learnCount(false);
      reopen();
      continue;
    }
    if (body != Result::kOk || received != capacity) {
      if (body == Result::kOk || body == Result::kRefused) {
        reason = "short answer";
        if (body == Result::kRefused) reason = "answer longer than the range";
      } else if (body == Result::kCut) {
        reason = "Transferred a partial file";
      }
      Log(slice.fileUrl, reason);
      if (!fail(Answer{Outcome::kRetry, reason, {}, settings.retryWait})) return;
      makeHttp();
      continue;
    }
    ++front.done;
    --unanswered;
    if (!head.keepAlive || (!writable && unanswered == 0)) learnCount(!head.keepAlive);
    if (!head.keepAlive || !http->Connected() || (!writable && unanswered == 0)) reopen();
  }
  releaseAll();
}

}  // namespace Shared::BitTorrent
