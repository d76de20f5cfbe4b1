// The string layer beside the C library calls it stands in for.

#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"
#include "core/System/String/UTF8.h"

namespace {

using namespace Quillmar;

// The same line as kLogFormatStd, but with Microsoft's I64 length prefix. The C library's snprintf
// does not read that prefix as a 64-bit size, so only String::Format is run with it.
const char* const kLogFormat = "%s: read %I64d bytes at %I64u (%d)";
const char* const kLogFormatStd = "%s: read %lld bytes at %llu (%d)";

void BM_Format_I64(benchmark::State& state) {
  char dest[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(String::Format(dest, sizeof dest, kLogFormat, "Data/File.KVX",
                                            int64_t{5000000000}, uint64_t{123456789}, 7));
  }
}
BENCHMARK(BM_Format_I64);

// Takes the same format and values as BM_Reference_snprintf, so those two compare directly; the
// gap to BM_Format_I64 is the cost of the other prefix.
void BM_Format_Plain(benchmark::State& state) {
  char dest[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(String::Format(dest, sizeof dest, kLogFormatStd, "Data/File.KVX",
                                            5000000000ll, 123456789ull, 7));
  }
}
BENCHMARK(BM_Format_Plain);

void BM_Reference_snprintf(benchmark::State& state) {
  char dest[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(dest, sizeof dest, kLogFormatStd, "Data/File.KVX",
                                           5000000000ll, 123456789ull, 7));
  }
}
BENCHMARK(BM_Reference_snprintf);

// 59 characters, so the 260-byte buffers below never truncate it.
const std::string kPath = "Interface/Glues/Models/UI_MainMenu/UI_MainMenu_Northrend.m2";

void BM_Copy(benchmark::State& state) {
  char dest[260];
  for (auto _ : state) {
    benchmark::DoNotOptimize(String::Copy(dest, kPath.c_str(), sizeof dest));
    // DoNotOptimize keeps only the return value alive; this makes the bytes written to dest count
    // as used too.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Copy);

void BM_Reference_snprintf_s(benchmark::State& state) {
  char dest[260];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(dest, sizeof dest, "%s", kPath.c_str()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Reference_snprintf_s);

void BM_FindNoCase(benchmark::State& state) {
  for (auto _ : state) {
    // The match starts at offset 47 and differs in case, so the search has to pass most of the
    // path first.
    benchmark::DoNotOptimize(String::FindNoCase(kPath.c_str(), "NORTHREND", String::kNoLimit));
  }
}
BENCHMARK(BM_FindNoCase);

void BM_Reference_strcasestr(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(strcasestr(kPath.c_str(), "NORTHREND"));
}
BENCHMARK(BM_Reference_strcasestr);

void BM_MatchWildcardNoCase(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(String::MatchWildcardNoCase(kPath.c_str(), "interface/*/*.M2"));
  }
}
BENCHMARK(BM_MatchWildcardNoCase);

void BM_Reference_fnmatch(benchmark::State& state) {
  for (auto _ : state) {
    // fnmatch takes the pattern first. Without FNM_PATHNAME a '*' also matches '/', so the two
    // slashes of the pattern can cover the four in the path.
    benchmark::DoNotOptimize(fnmatch("interface/*/*.M2", kPath.c_str(), FNM_CASEFOLD));
  }
}
BENCHMARK(BM_Reference_fnmatch);

void BM_HashNoCase64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(String::HashNoCase64(kPath.c_str()));
}
BENCHMARK(BM_HashNoCase64);

void BM_ConvertUTF8ToUTF16(benchmark::State& state) {
  // Adds a space and one sequence each of two, three and four bytes: 69 bytes in, 64 UTF-16 units
  // out, as the last one needs a surrogate pair.
  const std::string text = kPath + " \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  char16_t dest[260];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        String::ConvertUTF8ToUTF16(dest, 260, text.c_str(), -1, nullptr, nullptr));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertUTF8ToUTF16);

void BM_Alloc(benchmark::State& state) {
  for (auto _ : state) {
    void* block = Memory::Alloc(256, Memory::kZeroFill, __FILE__, __LINE__, "bench");
    // Lets the pointer escape, so the compiler cannot drop the allocation together with its
    // release.
    benchmark::DoNotOptimize(block);
    Memory::Free(block);
  }
}
BENCHMARK(BM_Alloc);

void BM_Reference_calloc(benchmark::State& state) {
  for (auto _ : state) {
    // calloc rather than malloc, because the block above is requested with kZeroFill.
    void* block = std::calloc(1, 256);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_Reference_calloc);

}  // namespace
