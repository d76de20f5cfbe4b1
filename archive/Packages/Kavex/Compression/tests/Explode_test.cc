/*
 * Drives the implode decoder through its two callbacks, then through the buffer functions built
 * for callers. PiecewiseInput and NextPiece supply a stream in steps of a chosen size, Collect or
 * Refuse receives the output, and ExplodeAll joins them into one call that returns the decoder's
 * code. One valid stream is assembled by hand and pins the format independently; the round trips
 * use ImplodeWriter and so show that writer and decoder agree.
 */
#include "archive/Packages/Kavex/Compression/internal/Explode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/Packages/Kavex/Compression/Codecs.h"
#include "archive/Packages/Kavex/Compression/tests/ImplodeWriter.h"
#include "archive/Packages/Kavex/Compression/testing/TestData.h"

namespace {

using KCompTest::ImplodeWriter;
using Quillmar::Compression::ExplodeBuffer;

// Feeds the input in pieces of `step` bytes to show that the decoder asks again.
struct PiecewiseInput {
  // Borrowed: the vector must outlive the decode, since NextPiece hands out pointers into it.
  const std::vector<uint8_t>* data;
  size_t step;
  size_t at = 0;
  int requests = 0;
};

// Once the data is used up the count is 0, which the decoder takes as the end of input. With a
// step of 7, sixteen bytes arrive as 7, 7, 2 and then 0; the empty answer counts as a request too.
uint32_t NextPiece(void* context, const uint8_t** buffer) {
  auto* input = static_cast<PiecewiseInput*>(context);
  ++input->requests;
  const size_t left = input->data->size() - input->at;
  const size_t count = left < input->step ? left : input->step;
  *buffer = input->data->data() + input->at;
  input->at += count;
  return static_cast<uint32_t>(count);
}

// Copies the bytes at once, because they lie in the window that the decoder goes on to refill.
bool Collect(void* context, const uint8_t* data, uint32_t count) {
  static_cast<std::vector<uint8_t>*>(context)->insert(
      static_cast<std::vector<uint8_t>*>(context)->end(), data, data + count);
  return true;
}

bool Refuse(void*, const uint8_t*, uint32_t) {
  return false;
}

// The default step is larger than any stream here, so the input arrives in one piece.
int ExplodeAll(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out,
               size_t step = 1u << 30, System_KComp::ExplodeOutputCallback output = Collect) {
  PiecewiseInput input{&stream, step};
  return System_KComp::Explode(NextPiece, &input, output, out);
}

TEST(Explode, DecodesTheFormatsHandAssembledExample) {
  // Raw literals, 1 KiB dictionary: 'A', 'I', then a match of length 11 at
  // distance 2, then the end code.
  const std::vector<uint8_t> stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
  std::vector<uint8_t> out;
  ASSERT_EQ(System_KComp::kExplodeOk, ExplodeAll(stream, &out));
  // The match is longer than its distance and so reads bytes it has just written; the copy must
  // run forward byte by byte. Two literals and 11 copied bytes make 13.
  EXPECT_EQ(KCompTest::Bytes("AIAIAIAIAIAIA"), out);
}

struct RoundTripCase {
  const char* name;
  bool coded;
  int dictionaryBits;
  std::vector<uint8_t> data;
};

TEST(Explode, DecodesEveryModeAndDictionaryAcrossWindowFlushes) {
  // Noise offers no nearer copy, so the repeat has to reach back the full 4096 bytes, the limit of
  // the largest dictionary, after the window has been flushed. Its 600 bytes also exceed the
  // longest match, 518.
  std::vector<uint8_t> farRepeat = KCompTest::Noise(4096, 5);
  farRepeat.insert(farRepeat.end(), farRepeat.begin(), farRepeat.begin() + 600);  // distance 4096
  const RoundTripCase cases[] = {
      {"raw literals, 1 KiB", false, 4, KCompTest::Text(5000)},
      {"coded literals, 2 KiB", true, 5, KCompTest::Text(9000)},
      {"coded literals, 4 KiB, every byte value", true, 6, KCompTest::Noise(700)},
      {"raw literals, 4 KiB, match at distance 4096", false, 6, farRepeat},
      {"long zero runs", true, 6, KCompTest::Sparse(12000)},
      {"empty", false, 4, {}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = ImplodeWriter(c.coded, c.dictionaryBits).Encode(c.data);
    // Steps of 1 and 7 make codes straddle two pieces, so bits left from one must be joined with
    // the next.
    for (size_t step : {size_t{1} << 30, size_t{1}, size_t{7}}) {
      std::vector<uint8_t> out;
      ASSERT_EQ(System_KComp::kExplodeOk, ExplodeAll(stream, &out, step));
      EXPECT_EQ(c.data, out);
    }
  }
}

TEST(Explode, AsksForInputAgainWhenItRunsDry) {
  const std::vector<uint8_t> stream = ImplodeWriter(true, 6).Encode(KCompTest::Text(3000));
  PiecewiseInput input{&stream, 3};
  std::vector<uint8_t> out;
  ASSERT_EQ(System_KComp::kExplodeOk, System_KComp::Explode(NextPiece, &input, Collect, &out));
  // A request yields at most three bytes, so reading the stream takes at least this many; the
  // division rounds down, which allows for a short last piece.
  EXPECT_GE(input.requests, static_cast<int>(stream.size() / 3));
}

TEST(Explode, ReportsEachFailureWithItsCode) {
  // The end code takes 16 bits: the flag, a 7-bit length code and 8 extra bits. Without its last
  // three bytes the stream lacks it, and the decoder asks for input that is not there.
  const std::vector<uint8_t> valid = ImplodeWriter(false, 5).Encode(KCompTest::Text(5000));
  ImplodeWriter tooFar(false, 4);
  tooFar.Literal('x');
  tooFar.Match(3, 2);  // only one byte has been produced
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int result;
  } cases[] = {
      {"empty input", {}, System_KComp::kExplodeInputEnded},
      {"header only", {0x00}, System_KComp::kExplodeInputEnded},
      {"literal mode 2", {0x02, 0x04, 0x00}, System_KComp::kExplodeBadLiteralMode},
      {"dictionary byte 7", {0x00, 0x07, 0x00}, System_KComp::kExplodeBadDictionary},
      {"dictionary byte 3", {0x01, 0x03, 0x00}, System_KComp::kExplodeBadDictionary},
      {"stream cut short", std::vector<uint8_t>(valid.begin(), valid.end() - 3),
       System_KComp::kExplodeInputEnded},
      {"distance before the start", tooFar.Finish(), System_KComp::kExplodeDistanceTooFar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    EXPECT_EQ(c.result, ExplodeAll(c.stream, &out));
  }
  std::vector<uint8_t> out;
  // 5000 bytes overfill the window, so the refusal comes at the first flush, before the end code
  // is read.
  EXPECT_EQ(System_KComp::kExplodeOutputRefused, ExplodeAll(valid, &out, 1u << 30, Refuse));
}

TEST(ExplodeBuffer, FailsRatherThanWritePastTheCapacity) {
  const std::vector<uint8_t> data = KCompTest::Text(6000);
  const std::vector<uint8_t> stream = ImplodeWriter(true, 6).Encode(data);
  // The text comes out as blocks of 4096 and 1904 bytes: 0 and 4095 fail on the first, 4096 and
  // 5999 take it and fail on the second.
  for (uint32_t capacity : {0u, 4095u, 4096u, 5999u}) {
    SCOPED_TRACE(capacity);
    std::vector<uint8_t> out(capacity + 16, 0xEE);
    uint32_t length = capacity;
    EXPECT_FALSE(
        ExplodeBuffer(out.data(), &length, stream.data(), static_cast<uint32_t>(stream.size())));
    EXPECT_EQ(capacity, length);
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << i;
  }
  std::vector<uint8_t> out(6000);
  uint32_t length = 6000;
  ASSERT_TRUE(
      ExplodeBuffer(out.data(), &length, stream.data(), static_cast<uint32_t>(stream.size())));
  EXPECT_EQ(data, out);
}

TEST(DecompressImploded, CopiesStoredDataAndExplodesTheRest) {
  const std::vector<uint8_t> data = KCompTest::Text(2000);
  std::vector<uint8_t> out(2000);
  uint32_t length = 2000;
  // Input as long as the expected output marks stored data, which is copied.
  ASSERT_TRUE(Quillmar::Compression::DecompressImploded(out.data(), &length, data.data(), 2000));
  EXPECT_EQ(data, out);

  const std::vector<uint8_t> stream = ImplodeWriter(false, 4).Encode(data);
  // Cleared so that the bytes of the first call cannot pass for the result of the second.
  std::fill(out.begin(), out.end(), 0);
  ASSERT_TRUE(Quillmar::Compression::DecompressImploded(out.data(), &length, stream.data(),
                                                        static_cast<uint32_t>(stream.size())));
  EXPECT_EQ(2000u, length);
  EXPECT_EQ(data, out);
}

}  // namespace
