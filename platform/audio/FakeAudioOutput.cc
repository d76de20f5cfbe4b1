/*
 * Each fake channel owns one worker thread that drains a queue of commands, and callers only push
 * commands, set flags or read state. What happened goes into a record that the channel shares with
 * the output, so it can still be read after the channel is gone. The queue and play state are
 * guarded by the channel's mutex and the records by the output's mutex. No path here holds both at
 * once, so there is no lock order to keep.
 */
#include <algorithm>
#include <chrono>

#include "platform/audio/AudioOutput.h"

namespace Quillmar::Platform {

// Plays nothing: a thread takes the commands in order; a buffer "plays" until the monotonic
// clock has passed its duration (or Quiet ends it), a marker runs the callback.
class FakeAudioChannel final : public AudioChannel {
 public:
  // The thread starts in the constructor body, after the other members are initialised, because
  // Run uses them at once.
  FakeAudioChannel(FakeAudioOutput* output, std::shared_ptr<FakeChannelRecord> record,
                   Callback callback)
      : m_output(output), m_record(std::move(record)), m_callback(std::move(callback)) {
    m_thread = std::thread([this] { Run(); });
  }

  ~FakeAudioChannel() override {
    {
      // The stop flag is set under the mutex so that the worker cannot miss it between testing its
      // wait condition and going to sleep.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_queue.clear();
    }
    m_wake.notify_all();
    // Joining waits for a callback that is still running, so the record is marked closed only
    // after the worker's last write to it.
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_output->m_mutex);
    m_record->closed = true;
  }

  bool QueueBuffer(const PcmFormat& format, const uint8_t* frames, size_t frameCount) override {
    if (format.channels == 0 || format.sampleRate == 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
      return false;
    }
    Command command;
    command.frames = frameCount;
    command.rate = format.sampleRate;
    command.queuedAtMs = AudioClockMilliseconds();
    {
      // The buffer is recorded before it is pushed, so a marker that follows it cannot show up in
      // the record first.
      std::lock_guard<std::mutex> lock(m_output->m_mutex);
      m_record->buffers.push_back(
          {format, std::string(reinterpret_cast<const char*>(frames), frameCount * format.FrameBytes()),
           AudioClockMilliseconds()});
    }
    Push(command);
    return true;
  }

  bool QueueCallback(uint32_t parameter) override {
    Command command;
    command.marker = true;
    command.parameter = parameter;
    Push(command);
    return true;
  }

  void Quiet() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // There is no wake-up here: the worker sees the flag at its next poll. On an idle channel
      // the flag has no effect, since Run clears it when a buffer starts.
      m_quiet = true;
    }
    std::lock_guard<std::mutex> lock(m_output->m_mutex);
    ++m_record->quiets;
  }

  void Flush() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.clear();
    }
    std::lock_guard<std::mutex> lock(m_output->m_mutex);
    ++m_record->flushes;
  }

  void SetVolume(uint16_t left, uint16_t right) override {
    std::lock_guard<std::mutex> lock(m_output->m_mutex);
    m_record->volumes.push_back({left, right, AudioClockMilliseconds()});
  }

  bool IsBusy() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A marker leaves the queue before its callback runs, so the callback alone does not make the
    // channel busy.
    return m_playing || !m_queue.empty();
  }

 private:
  struct Command {
    bool marker = false;
    uint32_t parameter = 0;
    size_t frames = 0;
    uint32_t rate = 1;
    uint64_t queuedAtMs = 0;
  };

  void Push(const Command& command) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queue.push_back(command);
    }
    m_wake.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;
      const Command command = m_queue.front();
      m_queue.pop_front();
      if (command.marker) {
        // The mutex is released so that the callback can queue more or call IsBusy on this channel
        // without deadlock.
        lock.unlock();
        if (m_callback) m_callback(command.parameter);
        {
          std::lock_guard<std::mutex> recordLock(m_output->m_mutex);
          // Recorded after the callback returns, so a test that sees the parameter here also sees
          // what the callback did.
          m_record->callbacks.push_back(command.parameter);
        }
        lock.lock();
        continue;
      }
      m_playing = true;
      m_quiet = false;
      // Buffers play back to back in the clock's time, from when the first was queued, however
      // late this thread takes them.
      const uint64_t start = std::max(command.queuedAtMs, m_lastEndMs);
      // 8000 frames at 8000 Hz last 1000 ms; fractions of a millisecond are dropped. Two such
      // buffers queued at 0 end at 1000 and 2000. The rate is never zero because QueueBuffer
      // refuses that.
      const uint64_t end = start + command.frames * 1000 / command.rate;
      // A fake clock that advances does not signal m_wake, hence the short polls. The wait also
      // releases the mutex, which lets Quiet, Flush and the destructor in.
      while (!m_stop && !m_quiet && AudioClockMilliseconds() < end) {
        m_wake.wait_for(lock, std::chrono::microseconds(200));
      }
      m_lastEndMs = m_quiet ? AudioClockMilliseconds() : end;
      m_playing = false;
    }
  }

  FakeAudioOutput* m_output;
  std::shared_ptr<FakeChannelRecord> m_record;  // its fields guarded by m_output->m_mutex
  Callback m_callback;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Command> m_queue;  // guarded by m_mutex
  bool m_playing = false;       // guarded by m_mutex
  bool m_quiet = false;         // guarded by m_mutex
  bool m_stop = false;          // guarded by m_mutex
  uint64_t m_lastEndMs = 0;     // guarded by m_mutex
  std::thread m_thread;
};

std::unique_ptr<AudioChannel> FakeAudioOutput::OpenChannel(size_t device,
                                                           AudioChannel::Callback callback) {
  if (device >= devices ||
      std::find(failingDevices.begin(), failingDevices.end(), device) != failingDevices.end()) {
    return nullptr;
  }
  auto record = std::make_shared<FakeChannelRecord>();
  record->device = device;
  record->hasCallback = static_cast<bool>(callback);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(record);
  }
  return std::make_unique<FakeAudioChannel>(this, record, std::move(callback));
}

std::vector<FakeChannelRecord> FakeAudioOutput::Channels() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<FakeChannelRecord> copies;
  for (const auto& record : m_records) copies.push_back(*record);
  return copies;
}

size_t FakeAudioOutput::ChannelCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records.size();
}

// The timeout uses real time, since the platform clock may be a fake that stands still. The
// predicate gets copies and runs without the mutex held, so it may call channel methods. It is
// tried once more after the deadline, so even a timeout of 0 tests it once.
bool FakeAudioOutput::WaitFor(
    const std::function<bool(const std::vector<FakeChannelRecord>&)>& done, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(Channels())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done(Channels());
}

}  // namespace Quillmar::Platform
