// Feeds arbitrary bytes, in reads of arbitrary sizes, to the request reader and parser, and
// brings each path read into its normal form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "agent/service/http/HttpProtocol.h"
#include "agent/service/request/testing/PathInvariants.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t at;
};

int FeedReceive(int, char* buffer, int length, void* context) {
  auto* feed = static_cast<Feed*>(context);
  if (feed->at >= feed->size) return 0;
  // The first byte of each read picks its size, so splits are explored too.
  size_t n = 1 + feed->data[feed->at] % 64u;
  n = std::min({n, feed->size - feed->at, static_cast<size_t>(length)});
  memcpy(buffer, feed->data + feed->at, n);
  feed->at += n;
  return static_cast<int>(n);
}

int DropSend(int, const char*, int length, void*) {
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HttpProtocol protocol;
  protocol.SetRoutines(&FeedReceive, &DropSend);
  HttpProtocol::Limits limits;
  limits.body = 4096;
  protocol.SetLimits(limits);
  Feed feed{data, size, 0};
  if (protocol.HandleConnection(-1, &feed) == 0) {
    Vedev::Testing::CheckNormalForm(protocol.GetPath());
    (void)protocol.GetParamText();
    (void)protocol.GetHeaderText();
    protocol.ResponseText() = protocol.GetBody();
    protocol.WriteResponse(Vedev::StatusLine(200));
  }
  return 0;
}
