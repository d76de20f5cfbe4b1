#include "platform/audio/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>

#include "platform/MonotonicClock.h"

namespace Quillmar::Platform {
namespace {

constexpr const char* kDevice = "default";
constexpr unsigned int kLatencyMicroseconds = 100000;
constexpr size_t kWriteFrames = 1024;  // Quiet and the volume take effect within one piece

// One ALSA playback handle fed by the channel's thread.
class AlsaChannel final : public AudioChannel {
 public:
  explicit AlsaChannel(Callback callback) : m_callback(std::move(callback)) {}

  bool Open() {
    if (snd_pcm_open(&m_pcm, kDevice, SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      m_pcm = nullptr;
      return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
  }

  ~AlsaChannel() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_pcm != nullptr) {
      snd_pcm_drop(m_pcm);
      snd_pcm_close(m_pcm);
    }
  }

  bool QueueBuffer(const PcmFormat& format, const uint8_t* frames, size_t frameCount) override {
    if (format.channels == 0 || format.sampleRate == 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
      return false;
    }
    Command command;
    command.format = format;
    command.bytes.assign(frames, frames + frameCount * format.FrameBytes());
    Push(std::move(command));
    return true;
  }

  bool QueueCallback(uint32_t parameter) override {
    Command command;
    command.marker = true;
    command.parameter = parameter;
    Push(std::move(command));
    return true;
  }

  void Quiet() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quiet = true;
  }

  void Flush() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
  }

  void SetVolume(uint16_t left, uint16_t right) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_left = left;
    m_right = right;
  }

  bool IsBusy() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_playing || !m_queue.empty()) return true;
    }
    snd_pcm_sframes_t delay = 0;
    return snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0 &&
           snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING;
  }

 private:
  struct Command {
    bool marker = false;
    uint32_t parameter = 0;
    PcmFormat format;
    std::vector<uint8_t> bytes;
  };

  void Push(Command command) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(std::move(command));
    }
    m_wake.notify_all();
  }

  bool Configure(const PcmFormat& format) {
    if (m_configured && format == m_format) return true;
    snd_pcm_drain(m_pcm);
    const snd_pcm_format_t sample =
        format.bitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
    m_configured = snd_pcm_set_params(m_pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED,
                                      format.channels, format.sampleRate, 1,
                                      kLatencyMicroseconds) == 0;
    m_format = format;
    return m_configured;
  }

  // Scales the samples of one piece by the volume of their side (even channels left).
  static void ApplyVolume(std::vector<uint8_t>& piece, const PcmFormat& format, uint16_t left,
                          uint16_t right) {
    if (left == kFullVolume && right == kFullVolume) return;
    const size_t sampleBytes = format.bitsPerSample / 8;
    const size_t samples = piece.size() / sampleBytes;
    for (size_t i = 0; i < samples; ++i) {
      const uint32_t volume = (i % format.channels) % 2 == 0 ? left : right;
      if (sampleBytes == 2) {
        int16_t value;
        std::memcpy(&value, &piece[2 * i], 2);
        value = static_cast<int16_t>(std::clamp<int32_t>(value * static_cast<int32_t>(volume) / 256,
                                                         -32768, 32767));
        std::memcpy(&piece[2 * i], &value, 2);
      } else {
        const int32_t centred = static_cast<int32_t>(piece[i]) - 128;
        piece[i] = static_cast<uint8_t>(
            std::clamp<int32_t>(centred * static_cast<int32_t>(volume) / 256 + 128, 0, 255));
      }
    }
  }

  void Play(const Command& command) {
    if (!Configure(command.format)) return;
    const size_t frameBytes = command.format.FrameBytes();
    const size_t frames = command.bytes.size() / frameBytes;
    for (size_t at = 0; at < frames;) {
      uint16_t left;
      uint16_t right;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_quiet) {
          snd_pcm_drop(m_pcm);
          snd_pcm_prepare(m_pcm);
          return;
        }
        left = m_left;
        right = m_right;
      }
      const size_t count = std::min(kWriteFrames, frames - at);
      std::vector<uint8_t> piece(command.bytes.begin() + at * frameBytes,
                                 command.bytes.begin() + (at + count) * frameBytes);
      ApplyVolume(piece, command.format, left, right);
      snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, piece.data(), count);
      if (written < 0) written = snd_pcm_recover(m_pcm, static_cast<int>(written), 1);
      if (written < 0) return;
      at += static_cast<size_t>(written);
    }
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      Command command = std::move(m_queue.front());
      m_queue.pop_front();
      m_playing = !command.marker;
      m_quiet = false;
      lock.unlock();
      if (command.marker) {
        if (m_callback) m_callback(command.parameter);
      } else {
        Play(command);
      }
      lock.lock();
      m_playing = false;
    }
  }

  Callback m_callback;
  snd_pcm_t* m_pcm = nullptr;
  PcmFormat m_format;           // used by the channel's thread only
  bool m_configured = false;    // used by the channel's thread only
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Command> m_queue;  // guarded by m_mutex
  bool m_playing = false;       // guarded by m_mutex
  bool m_quiet = false;         // guarded by m_mutex
  bool m_stop = false;          // guarded by m_mutex
  uint16_t m_left = kFullVolume;   // guarded by m_mutex
  uint16_t m_right = kFullVolume;  // guarded by m_mutex
  std::thread m_thread;
};

class AlsaOutput final : public AudioOutput {
 public:
  size_t DeviceCount() override { return 1; }
  std::unique_ptr<AudioChannel> OpenChannel(size_t device,
                                            AudioChannel::Callback callback) override {
    if (device != 0) return nullptr;
    auto channel = std::make_unique<AlsaChannel>(std::move(callback));
    if (!channel->Open()) return nullptr;
    return channel;
  }
};

ServiceSlot<AudioOutput> g_slot;

}  // namespace

AudioOutput& GetAudioOutput() {
  return g_slot.GetOrSystem<AlsaOutput>();
}

AudioOutput* SetAudioOutputForTesting(AudioOutput* output) {
  return g_slot.Install(output);
}

uint64_t AudioClockMilliseconds() {
  MonotonicClock& clock = GetMonotonicClock();
  const MonotonicClock::TimeBase base = clock.GetTimeBase();
  const unsigned __int128 nanoseconds =
      static_cast<unsigned __int128>(clock.Ticks()) * base.numer / base.denom;
  return static_cast<uint64_t>(nanoseconds / 1000000);
}

}  // namespace Quillmar::Platform
