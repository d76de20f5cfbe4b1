/*
 * Walks the RIFF chunks once, front to back, and records the sample format, the sample offset and
 * the frame count in the WavSound it was given. The bytes themselves are not changed.
 */
#include "launcher/product/WavSound.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace Corvane {
namespace {

uint32_t Little(const std::string& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

bool ParseWav(WavSound& sound) {
  const std::string& b = sound.bytes;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    return false;
  }
  size_t at = 12;
  size_t format = 0;
  bool haveFormat = false;
  // A whole chunk header must fit, which also keeps `b.size() - data` from going below zero.
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const size_t length = Little(b, at + 4, 4);
    const size_t data = at + 8;
    // Until a usable fmt chunk is found, a data chunk is skipped like an unknown one.
    if (!haveFormat) {
      if (id == "fmt " && length >= 16 && length <= b.size() - data) {
        format = data;
        haveFormat = true;
      }
    } else if (id == "data") {
      const uint32_t channels = Little(b, format + 2, 2);
      const uint32_t rate = Little(b, format + 4, 4);
      const uint32_t bits = Little(b, format + 14, 2);
      if (channels == 0 || rate == 0 || bits < 8) return false;
      const size_t available = std::min(length, b.size() - data);
      sound.format.channels = channels;
      sound.format.sampleRate = rate;
      sound.format.bitsPerSample = bits == 16 ? 16 : 8;
      sound.dataOffset = data;
      sound.frames = available / channels / (bits / 8);
      return true;
    }
    // Comparing with the bytes left avoids an overflow of `data + length`.
    if (length > b.size() - data) return false;
    at = data + length;
  }
  return false;
}

}  // namespace Corvane
