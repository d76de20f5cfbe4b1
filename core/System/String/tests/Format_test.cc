#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/System/String/String.h"

namespace Quillmar::String {
namespace {

// Calls a va_list engine with a variable argument list.
template <int (*Engine)(char*, size_t, const char*, va_list)>
int Call(char* dest, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = Engine(dest, size, format, args);
  va_end(args);
  return result;
}
constexpr auto CallVFormat = &Call<&VFormat>;
constexpr auto CallVFormatRaw = &Call<&VFormatRaw>;

TEST(StringFormat, I64IsRewrittenToTheStandardLengthModifier) {
  char dest[64];
  EXPECT_EQ(Format(dest, sizeof dest, "%I64d", int64_t{5000000000}), 10);
  EXPECT_STREQ(dest, "5000000000");
  Format(dest, sizeof dest, "[%I64u|%I64x|%d]", uint64_t{18446744073709551615ull},
         uint64_t{0x123456789ull}, 7);
  EXPECT_STREQ(dest, "[18446744073709551615|123456789|7]");
  Format(dest, sizeof dest, "%s=%I64d", "size", int64_t{-5000000000});
  EXPECT_STREQ(dest, "size=-5000000000");
}

TEST(StringFormat, CutOutputIsTerminatedAndAnswersTheFullLength) {
  std::string buffer(8, '#');
  EXPECT_EQ(CallVFormat(buffer.data(), 5, "%s", "abcdefgh"), 8);
  EXPECT_EQ(std::string(buffer.c_str()), "abcd");
  EXPECT_EQ(buffer.substr(5), "###");
  EXPECT_EQ(Format(buffer.data(), 5, "%I64d", int64_t{5000000000}), 10);
  EXPECT_EQ(std::string(buffer.c_str()), "5000");
}

TEST(StringFormat, NullAndEmptyArguments) {
  char dest[8] = "xxxxxxx";
  EXPECT_EQ(Format(dest, sizeof dest, nullptr), 0);
  EXPECT_STREQ(dest, "");
  dest[0] = 'x';
  EXPECT_EQ(Format(dest, 0, "%d", 1), 0);
  EXPECT_EQ(dest[0], 'x');
  EXPECT_EQ(Format(nullptr, 8, "%d", 1), 0);
  EXPECT_EQ(CallVFormat(dest, sizeof dest, nullptr), 0);
  EXPECT_STREQ(dest, "");
  // VFormat with nowhere to write still measures.
  EXPECT_EQ(CallVFormat(nullptr, 0, "%d", 12345), 5);
}

TEST(StringFormat, LongFormatsWithI64AreUsedCutTo2047Characters) {
  const std::string format = "%I64d" + std::string(3000, 'x');
  std::string dest(4096, '#');
  const int result = Format(dest.data(), dest.size(), format.c_str(), int64_t{42});
  EXPECT_EQ(result, 2 + 2047 - 4);  // "%lld" replaced "%I64d"; the rest is x
  EXPECT_EQ(std::string(dest.c_str()), "42" + std::string(2043, 'x'));
  // Without "%I64" the format is used as it is.
  const std::string plain = "%d" + std::string(3000, 'y');
  EXPECT_EQ(Format(dest.data(), dest.size(), plain.c_str(), 1), 3001);
}

TEST(StringFormat, FixedSizeForms) {
  std::string dest(2048, '#');
  const std::string longText(5000, 'z');
  struct Case {
    int (*form)(char*, const char*, ...);
    size_t size;
  };
  for (const Case c : {Case{&Format1024, 1024}, Case{&Format1088, 1088}, Case{&Format64, 64}}) {
    dest.assign(2048, '#');
    EXPECT_EQ(c.form(dest.data(), "%s", longText.c_str()), 5000);
    EXPECT_EQ(std::string(dest.c_str()).size(), c.size - 1);
    EXPECT_EQ(dest[c.size], '#');
  }
  char small[64];
  Format64(small, "%I64d", int64_t{-1});
  EXPECT_STREQ(small, "-1");
}

TEST(StringFormat, RawFormsDoNotRewrite) {
  char dest[32];
  EXPECT_EQ(FormatRaw(dest, sizeof dest, "%lld", 5000000000ll), 10);
  EXPECT_STREQ(dest, "5000000000");
  EXPECT_EQ(CallVFormatRaw(dest, sizeof dest, "%d%%", 50), 3);
  EXPECT_STREQ(dest, "50%");
}

}  // namespace
}  // namespace Quillmar::String
