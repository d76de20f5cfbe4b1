// Reading and parsing one request from memory, in reads of the connection buffer's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "agent/service/http/HttpProtocol.h"

namespace {

struct Feed {
  const std::string* bytes;
  size_t at;
};

int FeedReceive(int, char* buffer, int length, void* context) {
  auto* feed = static_cast<Feed*>(context);
  const size_t n = std::min(feed->bytes->size() - feed->at, static_cast<size_t>(length));
  memcpy(buffer, feed->bytes->data() + feed->at, n);
  feed->at += n;
  return static_cast<int>(n);
}

int DropSend(int, const char*, int length, void*) {
  return length;
}

void BM_HandleConnection(benchmark::State& state) {
  const std::string body(static_cast<size_t>(state.range(0)), 'j');
  const std::string request =
      "POST /agent/task?id=7&mode=fast HTTP/1.1\r\nHost: 127.0.0.1:1120\r\n"
      "User-Agent: client/1.0\r\nAccept: */*\r\nAuthorization: 0123456789ABCDEF0123456789ABCDEF\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  HttpProtocol protocol;
  protocol.SetRoutines(&FeedReceive, &DropSend);
  for (auto _ : state) {
    Feed feed{&request, 0};
    if (protocol.HandleConnection(-1, &feed) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(protocol.GetBody().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_HandleConnection)->Arg(0)->Arg(1024)->Arg(20000);

}  // namespace
