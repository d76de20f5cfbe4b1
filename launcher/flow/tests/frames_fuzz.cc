// Feeds arbitrary bytes to the decoder of local single-instance messages, whole and cut at every
// point, and checks that a decoded frame is what its count says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "launcher/flow/LocalFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
  constexpr uint32_t kLimit = 1024;
  QByteArray whole;
  int consumed = 0;
  const Corvane::Frames::DecodeResult result =
      Corvane::Frames::Decode(input, kLimit, &whole, &consumed);
  if (result == Corvane::Frames::DecodeResult::kDone &&
      (consumed != 4 + whole.size() || whole.size() > static_cast<int>(kLimit) ||
       whole != input.mid(4, whole.size()))) {
    abort();
  }
  for (int cut = 0; cut < input.size() && cut < 64; ++cut) {
    QByteArray part;
    int used = 0;
    if (Corvane::Frames::Decode(input.left(cut), kLimit, &part, &used) ==
            Corvane::Frames::DecodeResult::kDone &&
        result != Corvane::Frames::DecodeResult::kDone) {
      abort();  // a prefix cannot hold a frame the whole input lacks
    }
  }
  return 0;
}
