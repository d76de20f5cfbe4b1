// How the sound player and the stream output open audio channels and scale their volume.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/AudioOutput.h"

namespace Corvane {

// A new channel on the output devices, tried from the last one to the first; null when none
// opens.
std::unique_ptr<Quillmar::Platform::AudioChannel> OpenOutputChannel(
    Quillmar::Platform::AudioChannel::Callback callback);

// A percent value as a side's volume: p × 256 / 100, truncated.
inline uint16_t ChannelVolume(int32_t percent) {
  if (percent <= 0) return 0;
  return static_cast<uint16_t>(percent * Quillmar::Platform::kFullVolume / 100);
}

}  // namespace Corvane
