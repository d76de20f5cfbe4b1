// A WAV sound loaded whole into memory: the file's bytes and where its samples lie.
#pragma once

#include <cstddef>
#include <string>

#include "platform/audio/AudioOutput.h"

namespace Corvane {

struct WavSound {
  std::string bytes;  // the whole file (a resource, or the image converted from Ogg Vorbis)
  Quillmar::Platform::PcmFormat format;
  size_t dataOffset = 0;
  size_t frames = 0;
  const uint8_t* Samples() const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + dataOffset;
  }
};

// Reads the RIFF chunks of `sound.bytes`: "RIFF" and "WAVE", a "fmt " chunk of at least 16
// bytes, then a "data" chunk after it (cut to the bytes there are). 16-bit samples play as
// signed little-endian, others as 8-bit. False for anything else, also for a format without
// channels or with fewer than 8 bits per sample.
bool ParseWav(WavSound& sound);

}  // namespace Corvane
