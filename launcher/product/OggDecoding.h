// Ogg Vorbis decoding for the Launcher's sounds (the decoding itself is libvorbis's, through
// vorbisfile):
// - OggConverter::Convert turns a whole Ogg Vorbis file held in memory into a WAV file image
//   (44-byte RIFF header, 16-bit PCM), which the sound player then loads like any WAV sound;
// - OggStreamPlayer decodes a resource while it plays and feeds an audio channel from a thread
//   of its own, one second ahead, for streamed sounds such as the looped install music.
//
// Threads: Convert keeps no state. A stream player belongs to the sound instance that plays it:
// that instance's thread runs it; Stop, the volume calls and Finished may come from any thread.
// Its output thread decodes on demand; the decoder is guarded by the player's mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/product/Resources.h"

namespace Corvane {

class StreamOutput;

namespace OggConverter {
// Fills `image` with the WAV image of the Ogg Vorbis bytes (replacing what it held), or leaves
// it empty when the bytes are not Ogg Vorbis, a part has 0 or more than 2 channels, or the parts
// of a chained file differ in rate or channels.
void Convert(const uint8_t* bytes, size_t size, std::string* image);
}  // namespace OggConverter

// The WAV image's header size.
inline constexpr size_t kWavHeaderSize = 44;

class OggStreamPlayer {
 public:
  // Opens the resource and reads the stream headers; null when it is missing or not Ogg Vorbis.
  static std::unique_ptr<OggStreamPlayer> Create(const std::string& name);
  ~OggStreamPlayer();
  OggStreamPlayer(const OggStreamPlayer&) = delete;
  OggStreamPlayer& operator=(const OggStreamPlayer&) = delete;

  // Called by the playing instance's thread every 10 ms or less: starts the output on the first
  // call, applies volume changes, and restarts a looping stream whose output has ended.
  void Run();
  // True when the play is over: a looping stream only once stopped.
  bool Finished();
  // Stops the output at once (its thread ends by itself).
  void Stop();
  // Back to the start of the file, ready to play again.
  bool Rewind();
  void SetLoop(bool loop) { m_loop = loop; }
  bool Loop() const { return m_loop; }
  // Percent; while muted the output gets 0.
  void SetVolume(int32_t percent);
  void Mute();
  void Unmute();

  uint32_t Channels() const { return m_channels; }
  uint32_t SampleRate() const { return m_rate; }
  // Decodes `bytes` bytes of interleaved 16-bit PCM into `out` (zero samples after the end of
  // the stream); answers how many of them are real audio.
  size_t Decode(size_t bytes, uint8_t* out);

 private:
  OggStreamPlayer() = default;
  bool OpenDecoder();
  void CloseDecoder();
  bool RewindDecoder();
  void StartOutput();
  int32_t AppliedVolume() const { return m_muted ? 0 : m_volume.load(); }

  struct Decoder;
  std::unique_ptr<ResourceReader> m_reader;
  std::mutex m_decoderMutex;
  std::unique_ptr<Decoder> m_decoder;  // guarded by m_decoderMutex
  uint32_t m_channels = 0;
  uint32_t m_rate = 0;
  std::atomic<bool> m_hasAudio{false};
  std::atomic<bool> m_loop{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_stopped{false};
  std::atomic<int32_t> m_volume{100};
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_volumeChanged{true};
  std::mutex m_outputMutex;
  std::unique_ptr<StreamOutput> m_output;  // guarded by m_outputMutex
};

}  // namespace Corvane
