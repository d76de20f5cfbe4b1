#pragma once

// Inputs shared by the compression tests and the benchmark's shape: text-like
// bytes, runs of zeros between records, and bytes nothing shrinks.

#include <cstdint>
#include <string>
#include <vector>

namespace KCompTest {

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Repetitive text: every method shrinks it.
inline std::vector<uint8_t> Text(size_t size) {
  static const std::string kWords[] = {"archive ", "sector ", "table ", "block ", "patch ",
                                       "stream ",  "hash ",   "file ",  "data ",  "\n"};
  std::vector<uint8_t> out;
  uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245 + 12345;
    const std::string& word = kWords[(state >> 16) % 10];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

// Text records between long zero runs, like sparse game data.
inline std::vector<uint8_t> Sparse(size_t size) {
  std::vector<uint8_t> out(size, 0);
  const std::vector<uint8_t> text = Text(size);
  for (size_t at = 7; at < size; at += 1000) {
    for (size_t i = 0; i < 200 && at + i < size; ++i) out[at + i] = text[at + i];
  }
  return out;
}

// Pseudo-random bytes: no method gains.
inline std::vector<uint8_t> Noise(size_t size, uint32_t seed = 99) {
  std::vector<uint8_t> out(size);
  for (auto& byte : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    byte = static_cast<uint8_t>(seed);
  }
  return out;
}

}  // namespace KCompTest
