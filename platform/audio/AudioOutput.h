// The audio output service: channels that play queued PCM buffers one after the other, with
// callback markers between them, a volume per side and a busy status.
//
// A channel plays what is queued in order on a thread of the output's own; QueueCallback puts a
// marker in the queue whose callback runs on that thread once everything queued before it has
// been played. Buffers are copied when queued, so the caller may reuse its memory at once.
//
// The system output plays through ALSA ("default" device); tests install FakeAudioOutput, which
// plays nothing: it records the PCM it is given and lets each buffer "play" for its duration on
// the platform's monotonic clock (a fake clock makes that instant).
//
// Threads: any thread may open channels and call a channel. The callback must not block long and
// must not destroy its channel.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// Interleaved PCM: 16-bit signed little-endian, or 8-bit unsigned samples.
struct PcmFormat {
  uint32_t channels = 2;
  uint32_t sampleRate = 44100;
  uint32_t bitsPerSample = 16;
  size_t FrameBytes() const { return channels * (bitsPerSample / 8); }
  bool operator==(const PcmFormat&) const = default;
};

// Full volume of one side.
inline constexpr uint16_t kFullVolume = 256;

class AudioChannel {
 public:
  using Callback = std::function<void(uint32_t parameter)>;

  // Stops at once and drops what is queued; no callback runs after it returns.
  virtual ~AudioChannel() = default;

  // Queues `frameCount` frames (copied). False when the format cannot be played.
  virtual bool QueueBuffer(const PcmFormat& format, const uint8_t* frames, size_t frameCount) = 0;
  // Queues a marker: the channel's callback runs with `parameter` when it is reached.
  virtual bool QueueCallback(uint32_t parameter) = 0;
  // Stops the buffer that plays now; the queue goes on.
  virtual void Quiet() = 0;
  // Drops everything queued (buffers and markers) that has not started.
  virtual void Flush() = 0;
  // Per side, kFullVolume is full volume; applies at once.
  virtual void SetVolume(uint16_t left, uint16_t right) = 0;
  // True while a buffer plays or anything is queued.
  virtual bool IsBusy() = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The output devices, in the system's order.
  virtual size_t DeviceCount() = 0;
  // A new channel on the device, or null when it cannot be opened.
  virtual std::unique_ptr<AudioChannel> OpenChannel(size_t device,
                                                    AudioChannel::Callback callback) = 0;
};

AudioOutput& GetAudioOutput();
AudioOutput* SetAudioOutputForTesting(AudioOutput* output);
using ScopedAudioOutputForTesting =
    ScopedServiceForTesting<AudioOutput, &SetAudioOutputForTesting>;

// The monotonic clock in milliseconds (the platform clock, fake or not).
uint64_t AudioClockMilliseconds();

// ---- The test output ----

// What happened on one fake channel, kept after the channel is gone.
struct FakeChannelRecord {
  struct Buffer {
    PcmFormat format;
    std::string bytes;
    uint64_t queuedAtMs = 0;
  };
  struct Volume {
    uint16_t left = 0;
    uint16_t right = 0;
    uint64_t atMs = 0;
  };
  size_t device = 0;
  bool hasCallback = false;
  std::vector<Buffer> buffers;    // every buffer queued, in order
  std::vector<Volume> volumes;    // every volume set, in order
  std::vector<uint32_t> callbacks;  // parameters of the callbacks run, in order
  int quiets = 0;
  int flushes = 0;
  bool closed = false;
};

class FakeAudioOutput final : public AudioOutput {
 public:
  size_t DeviceCount() override { return devices; }
  std::unique_ptr<AudioChannel> OpenChannel(size_t device,
                                            AudioChannel::Callback callback) override;

  // Copies of the records of every channel opened so far, in opening order.
  std::vector<FakeChannelRecord> Channels() const;
  size_t ChannelCount() const;
  // Waits (real time, at most `timeoutMs`) until `done` answers true for the records.
  bool WaitFor(const std::function<bool(const std::vector<FakeChannelRecord>&)>& done,
               int timeoutMs = 5000) const;

  size_t devices = 2;
  // Devices whose channels cannot be opened.
  std::vector<size_t> failingDevices;

 private:
  friend class FakeAudioChannel;
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<FakeChannelRecord>> m_records;  // guarded by m_mutex
};

}  // namespace Quillmar::Platform
