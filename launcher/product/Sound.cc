#include "launcher/product/Sound.h"

#include <strings.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/Thread/Sleep.h"
#include "launcher/product/AudioChannels.h"
#include "launcher/product/OggDecoding.h"
#include "launcher/product/Resources.h"
#include "launcher/product/WavSound.h"

namespace Corvane {

using Quillmar::Platform::AudioChannel;

std::unique_ptr<AudioChannel> OpenOutputChannel(AudioChannel::Callback callback) {
  Quillmar::Platform::AudioOutput& output = Quillmar::Platform::GetAudioOutput();
  for (size_t device = output.DeviceCount(); device-- > 0;) {
    if (std::unique_ptr<AudioChannel> channel = output.OpenChannel(device, callback)) {
      return channel;
    }
  }
  return nullptr;
}

namespace {

constexpr int kKindStreamed = 0;
constexpr int kKindInMemory = 1;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kStopWaitMs = 50;
constexpr int kStopWaitTries = 10;
constexpr int kIdleChecks = 10;

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Volumes are kept one less than given when above 0 (100 is kept as 99).
int32_t Stored(int32_t volume) {
  return volume > 0 ? volume - 1 : volume;
}

int Kind(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (strcasecmp(extension.c_str(), "ogg") == 0 || strcasecmp(extension.c_str(), "oga") == 0) {
    return kKindStreamed;
  }
  if (strcasecmp(extension.c_str(), "wav") == 0) return kKindInMemory;
  return -1;
}

bool IsMutedNow();

// One sound in a slot. Deleted only when it is not running; its destructor joins its thread.
struct SoundInstanceData {
  explicit SoundInstanceData(int kind_) : kind(kind_) {}
  virtual ~SoundInstanceData() {
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(stopMutex);
    if (hasStopEvent) Quillmar::Lock::EventDestroy(&stopEvent);
  }
  virtual void SetVolume(int32_t percent) = 0;

  // A fresh stop event for a new play.
  void RenewStopEvent() {
    std::lock_guard<std::mutex> lock(stopMutex);
    if (hasStopEvent) Quillmar::Lock::EventDestroy(&stopEvent);
    Quillmar::Lock::EventCreate(&stopEvent);
    hasStopEvent = true;
  }
  void CloseStopEvent() {
    std::lock_guard<std::mutex> lock(stopMutex);
    if (hasStopEvent) Quillmar::Lock::EventDestroy(&stopEvent);
    hasStopEvent = false;
  }
  // False when there is no stop event (yet).
  bool SetStop() {
    std::lock_guard<std::mutex> lock(stopMutex);
    if (!hasStopEvent) return false;
    Quillmar::Lock::EventSet(&stopEvent);
    return true;
  }
  void StoreTimes(bool loop_, int32_t startDelay_, int32_t fadeIn_, int32_t endDelay_,
                  int32_t fadeOut_, int32_t start, int32_t play, int32_t end) {
    loop = loop_;
    startDelay = startDelay_;
    fadeIn = fadeIn_;
    endDelay = endDelay_;
    fadeOut = fadeOut_;
    startVolume = Stored(start);
    playVolume = Stored(play);
    endVolume = Stored(end);
  }
  // From one volume to another in 101 steps over `time` ms (the stream variant steps every
  // 10 ms), each step set only when it changes the volume; stops when the play is ended.
  void Fade(int32_t from, int32_t to, int64_t time) {
    int32_t last = from;
    for (int i = 0; i <= 100 && running; ++i) {
      Quillmar::Thread::Sleep(static_cast<uint32_t>(time / 100));
      const int32_t volume = from + i * (to - from) / 100;
      if (volume != last) SetVolume(volume);
      last = volume;
    }
  }

  const int kind;
  std::atomic<bool> running{false};
  std::atomic<bool> channelInUse{false};
  std::atomic<bool> active{false};
  std::atomic<bool> loop{false};
  int64_t startDelay = 0;
  int64_t endDelay = 0;
  int64_t fadeIn = 0;
  int64_t fadeOut = 0;
  int32_t startVolume = 0;
  int32_t playVolume = 0;
  int32_t endVolume = 0;
  std::mutex stopMutex;
  Quillmar::Lock::Event stopEvent;  // guarded by stopMutex
  bool hasStopEvent = false;        // guarded by stopMutex
  std::thread thread;
};

struct WAVInstanceData final : SoundInstanceData {
  explicit WAVInstanceData(const WavSound* sound_) : SoundInstanceData(kKindInMemory), sound(sound_) {}
  void SetVolume(int32_t percent) override {
    left = right = percent;
    Apply();
  }
  void Apply() {
    AudioChannel* target = channel.load();
    if (target == nullptr) return;
    const uint16_t volume = IsMutedNow() ? 0 : ChannelVolume(left);
    target->SetVolume(volume, IsMutedNow() ? 0 : ChannelVolume(right));
  }
  void QueueSound() {
    if (AudioChannel* target = channel.load()) {
      target->QueueBuffer(sound->format, sound->Samples(), sound->frames);
    }
  }
  void Silence() {
    if (AudioChannel* target = channel.load()) {
      target->Quiet();
      target->Flush();
    }
  }
  bool ChannelBusy() {
    AudioChannel* target = channel.load();
    return target != nullptr && target->IsBusy();
  }

  const WavSound* sound;
  std::atomic<AudioChannel*> channel{nullptr};  // owned by the player's channel list
  std::atomic<int32_t> left{0};
  std::atomic<int32_t> right{0};
};

struct OGGInstanceData final : SoundInstanceData {
  explicit OGGInstanceData(std::unique_ptr<OggStreamPlayer> player_)
      : SoundInstanceData(kKindStreamed), player(std::move(player_)) {}
  void SetVolume(int32_t percent) override { player->SetVolume(percent); }

  std::unique_ptr<OggStreamPlayer> player;
  std::string name;
};

// The player's process-wide state.
struct State {
  std::recursive_mutex api;
  std::atomic<bool> muted{false};
  std::array<std::shared_ptr<SoundInstanceData>, Sound::kSlotCount> slots;   // guarded by api
  std::map<std::string, std::unique_ptr<WavSound>, NoCaseLess> wavCache;     // guarded by api
  std::mutex streamMutex;
  std::map<std::string, OggStreamPlayer*, NoCaseLess> streamCache;  // guarded by streamMutex
  std::mutex channelMutex;
  std::vector<std::unique_ptr<AudioChannel>> channels;  // guarded by channelMutex
};

State& S() {
  static State* const state = new State();
  return *state;
}

bool IsMutedNow() {
  return S().muted.load();
}

void RemoveStream(const std::string& name) {
  std::lock_guard<std::mutex> lock(S().streamMutex);
  S().streamCache.erase(name);
}

// Opens a channel for the instance (with the loop callback when asked) and keeps it in the
// channel list.
AudioChannel* OpenChannelFor(const std::shared_ptr<WAVInstanceData>& instance, bool withLoop) {
  AudioChannel::Callback callback;
  auto holder = std::make_shared<std::atomic<AudioChannel*>>(nullptr);
  if (withLoop) {
    std::weak_ptr<WAVInstanceData> weak = instance;
    callback = [weak, holder](uint32_t) {
      std::shared_ptr<WAVInstanceData> owner = weak.lock();
      AudioChannel* channel = holder->load();
      if (owner == nullptr || channel == nullptr || !owner->loop || !owner->running) return;
      channel->QueueBuffer(owner->sound->format, owner->sound->Samples(), owner->sound->frames);
      channel->QueueCallback(0);
    };
  }
  std::unique_ptr<AudioChannel> channel = OpenOutputChannel(std::move(callback));
  if (channel == nullptr) return nullptr;
  AudioChannel* raw = channel.get();
  holder->store(raw);
  {
    std::lock_guard<std::mutex> lock(S().channelMutex);
    S().channels.push_back(std::move(channel));
  }
  instance->channel = raw;
  instance->channelInUse = true;
  return raw;
}

const WavSound* LoadWav(const std::string& name) {
  auto found = S().wavCache.find(name);
  if (found != S().wavCache.end()) return found->second.get();
  auto sound = std::make_unique<WavSound>();
  if (!ReadResource(name, &sound->bytes)) {
    sound->bytes.clear();
    const std::string oggName = name.substr(0, name.find(".wav")) + ".ogg";
    std::string ogg;
    if (ReadResource(oggName, &ogg)) {
      OggConverter::Convert(reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size(),
                            &sound->bytes);
    }
  }
  // A name that failed stays failed until Shutdown.
  if (sound->bytes.empty() || !ParseWav(*sound)) sound.reset();
  const WavSound* answer = sound.get();
  S().wavCache.emplace(name, std::move(sound));
  return answer;
}

// The first slot that is empty or whose instance no longer plays.
int FreeSlot() {
  for (int i = 0; i < Sound::kSlotCount; ++i) {
    if (S().slots[i] == nullptr || !S().slots[i]->active) return i;
  }
  return -1;
}

void EndPlay(SoundInstanceData* instance) {
  instance->CloseStopEvent();
  instance->running = false;
  instance->active = false;
}

void WavThread(WAVInstanceData* instance) {
  instance->RenewStopEvent();
  if (instance->startDelay > 0) Quillmar::Thread::Sleep(static_cast<uint32_t>(instance->startDelay));
  instance->SetVolume(instance->startVolume);
  instance->QueueSound();
  if (instance->loop) {
    if (AudioChannel* channel = instance->channel.load()) channel->QueueCallback(0);
  }
  if (instance->fadeIn > 0 && instance->startVolume != instance->playVolume) {
    instance->Fade(instance->startVolume, instance->playVolume, instance->fadeIn);
  } else if (instance->startVolume != instance->playVolume) {
    instance->SetVolume(instance->playVolume);
  }
  if (!instance->loop) {
    while (instance->running && instance->ChannelBusy()) Quillmar::Thread::Sleep(kPollMs);
  } else {
    Quillmar::Lock::EventWait(&instance->stopEvent);
  }
  if (instance->endDelay > 0) Quillmar::Thread::Sleep(static_cast<uint32_t>(instance->endDelay));
  if (instance->fadeOut > 0) {
    instance->Fade(instance->playVolume, instance->endVolume, instance->fadeOut);
  }
  instance->Silence();
  instance->channelInUse = false;
  EndPlay(instance);
}

void StreamFade(OGGInstanceData* instance, int32_t from, int32_t to, int64_t time) {
  const int64_t steps = std::max<int64_t>(time / 10, 1);
  int32_t last = from;
  for (int64_t i = 0; i <= steps && instance->running; ++i) {
    instance->player->Run();
    const int32_t volume = static_cast<int32_t>(from + i * (to - from) / steps);
    if (volume != last) instance->SetVolume(volume);
    last = volume;
    Quillmar::Thread::Sleep(kPollMs);
  }
}

void StreamThread(OGGInstanceData* instance) {
  instance->RenewStopEvent();
  if (instance->startDelay > 0) Quillmar::Thread::Sleep(static_cast<uint32_t>(instance->startDelay));
  instance->SetVolume(instance->startVolume);
  if (instance->fadeIn > 0) {
    StreamFade(instance, instance->startVolume, instance->playVolume, instance->fadeIn);
  } else if (instance->startVolume != instance->playVolume) {
    instance->SetVolume(instance->playVolume);
  }
  while (!instance->player->Finished()) {
    instance->player->Run();
    if (Quillmar::Lock::EventWaitTimeout(kPollMs, &instance->stopEvent) != nullptr) break;
  }
  if (instance->endDelay > 0) Quillmar::Thread::Sleep(static_cast<uint32_t>(instance->endDelay));
  if (instance->fadeOut > 0) {
    StreamFade(instance, instance->playVolume, instance->endVolume, instance->fadeOut);
  }
  // Once faded out, the stream ends rather than going on silently.
  if (!instance->player->Finished()) instance->player->Stop();
  instance->channelInUse = false;
  const std::string name = instance->name;
  EndPlay(instance);
  RemoveStream(name);
}

template <class Instance>
void StartThread(Instance* instance, void (*body)(Instance*)) {
  if (instance->thread.joinable()) instance->thread.join();
  try {
    instance->thread = std::thread(body, instance);
  } catch (const std::system_error&) {
    // No thread: the play cannot go on, and a running flag left set would hold Shutdown.
    EndPlay(instance);
  }
}

bool PlayWav(const std::string& name, bool loop, int32_t startDelay, int32_t fadeIn,
             int32_t endDelay, int32_t fadeOut, int32_t startVolume, int32_t playVolume,
             int32_t endVolume) {
  const WavSound* sound = LoadWav(name);
  if (sound == nullptr) return false;
  const bool needThread = loop || startDelay != 0 || fadeIn != 0 || endDelay != 0 || fadeOut != 0;
  std::shared_ptr<WAVInstanceData> instance;
  for (const auto& slot : S().slots) {
    if (slot != nullptr && slot->kind == kKindInMemory &&
        static_cast<WAVInstanceData*>(slot.get())->sound == sound) {
      instance = std::static_pointer_cast<WAVInstanceData>(slot);
      break;
    }
  }
  if (instance != nullptr) {
    if (!needThread) {
      // A one-shot sound plays again on a new channel, also while it still sounds.
      if (OpenChannelFor(instance, false) == nullptr) return false;
      instance->running = true;
      instance->SetVolume(playVolume);
      instance->QueueSound();
      instance->running = false;
      return true;
    }
    if (instance->running) return false;
    // The thread plays on the instance's own channel: wait for it to fall idle.
    int checks = 0;
    while (instance->ChannelBusy() && ++checks < kIdleChecks) Quillmar::Thread::Sleep(kPollMs);
    if (instance->ChannelBusy()) return false;
    instance->running = true;
    instance->active = true;
  } else {
    const int slot = FreeSlot();
    if (slot < 0) return false;
    instance = std::make_shared<WAVInstanceData>(sound);
    instance->running = true;
    if (OpenChannelFor(instance, needThread) == nullptr) return false;
    instance->active = true;
    S().slots[slot] = instance;  // the instance there before is not running: deleted here
    if (!needThread) {
      instance->SetVolume(playVolume);
      instance->QueueSound();
      instance->running = false;
      return true;
    }
  }
  instance->StoreTimes(loop, startDelay, fadeIn, endDelay, fadeOut, startVolume, playVolume,
                       endVolume);
  StartThread<WAVInstanceData>(instance.get(), &WavThread);
  return true;
}

bool PlayStream(const std::string& name, bool loop, int32_t startDelay, int32_t fadeIn,
                int32_t endDelay, int32_t fadeOut, int32_t startVolume, int32_t playVolume,
                int32_t endVolume) {
  OggStreamPlayer* player = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().streamMutex);
    auto found = S().streamCache.find(name);
    if (found != S().streamCache.end()) player = found->second;
  }
  std::unique_ptr<OggStreamPlayer> created;
  if (player == nullptr) {
    created = OggStreamPlayer::Create(name);
    if (created == nullptr) return false;
    player = created.get();
  }
  std::shared_ptr<OGGInstanceData> instance;
  for (const auto& slot : S().slots) {
    if (slot != nullptr && slot->kind == kKindStreamed &&
        static_cast<OGGInstanceData*>(slot.get())->player.get() == player) {
      instance = std::static_pointer_cast<OGGInstanceData>(slot);
      break;
    }
  }
  if (instance != nullptr) {
    // Still playing: a looping sound goes on unchanged; so does any other, rather than a
    // second thread starting on the same player.
    if (instance->running) return true;
    if (player->Finished()) player->Rewind();
  } else {
    const int slot = FreeSlot();
    if (slot < 0) return false;
    instance = std::make_shared<OGGInstanceData>(std::move(created));
    S().slots[slot] = instance;
  }
  {
    std::lock_guard<std::mutex> lock(S().streamMutex);
    S().streamCache[name] = player;
  }
  instance->name = name;
  player->SetLoop(loop);
  if (S().muted) player->Mute();
  instance->active = true;
  instance->running = true;
  instance->StoreTimes(loop, startDelay, fadeIn, endDelay, fadeOut, startVolume, playVolume,
                       endVolume);
  StartThread<OGGInstanceData>(instance.get(), &StreamThread);
  return true;
}

std::shared_ptr<SoundInstanceData> FindStreamInstance(const std::string& name) {
  OggStreamPlayer* player = nullptr;
  {
    std::lock_guard<std::mutex> lock(S().streamMutex);
    auto found = S().streamCache.find(name);
    if (found == S().streamCache.end()) return nullptr;
    player = found->second;
  }
  for (const auto& slot : S().slots) {
    if (slot != nullptr && slot->kind == kKindStreamed &&
        static_cast<OGGInstanceData*>(slot.get())->player.get() == player) {
      return slot;
    }
  }
  return nullptr;
}

}  // namespace

bool Sound::PlaySound(const std::string& name, bool flag, bool loop, int32_t startDelay,
                      int32_t fadeIn, int32_t endDelay, int32_t fadeOut, int32_t startVolume,
                      int32_t playVolume, int32_t endVolume) {
  std::lock_guard<std::recursive_mutex> lock(S().api);
  switch (Kind(name)) {
    case kKindInMemory:
      return PlayWav(name, loop, startDelay, fadeIn, endDelay, fadeOut, startVolume, playVolume,
                     endVolume);
    case kKindStreamed:
      return PlayStream(name, loop, startDelay, fadeIn, endDelay, fadeOut, startVolume,
                        playVolume, endVolume);
    default:
      return false;
  }
}

bool Sound::Play(const std::string& name, int32_t volume) {
  return PlaySound(name, true, false, 0, 0, 0, 0, volume, volume, volume);
}

bool Sound::StopSound(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(S().api);
  const int kind = Kind(name);
  if (kind == kKindInMemory) {
    auto cached = S().wavCache.find(name);
    if (cached == S().wavCache.end() || cached->second == nullptr) return false;
    for (const auto& slot : S().slots) {
      if (slot == nullptr || slot->kind != kKindInMemory) continue;
      auto* instance = static_cast<WAVInstanceData*>(slot.get());
      if (instance->sound != cached->second.get()) continue;
      if (!instance->loop) {
        instance->Silence();
      } else {
        for (int i = 0; i < kStopWaitTries && instance->running && !instance->SetStop(); ++i) {
          Quillmar::Thread::Sleep(kStopWaitMs);
        }
      }
      return true;
    }
    return false;
  }
  if (kind == kKindStreamed) {
    std::shared_ptr<SoundInstanceData> instance = FindStreamInstance(name);
    if (instance == nullptr) return false;
    for (int i = 0; i < kStopWaitTries && instance->running; ++i) {
      Quillmar::Thread::Sleep(kStopWaitMs);
    }
    if (!instance->SetStop()) {
      instance->running = false;
      instance->channelInUse = false;
      RemoveStream(name);
    }
    return true;
  }
  return true;
}

void Sound::MuteAll() {
  std::lock_guard<std::recursive_mutex> lock(S().api);
  if (S().muted) return;
  S().muted = true;
  for (const auto& slot : S().slots) {
    if (slot == nullptr) continue;
    if (slot->kind == kKindInMemory) {
      static_cast<WAVInstanceData*>(slot.get())->Apply();
    } else {
      static_cast<OGGInstanceData*>(slot.get())->player->Mute();
    }
  }
}

void Sound::UnmuteAll() {
  std::lock_guard<std::recursive_mutex> lock(S().api);
  if (!S().muted) return;
  S().muted = false;
  for (const auto& slot : S().slots) {
    if (slot == nullptr) continue;
    if (slot->kind == kKindInMemory) {
      static_cast<WAVInstanceData*>(slot.get())->Apply();
    } else {
      static_cast<OGGInstanceData*>(slot.get())->player->Unmute();
    }
  }
}

void Sound::ToggleMute() {
  std::lock_guard<std::recursive_mutex> lock(S().api);
  if (S().muted) {
    UnmuteAll();
  } else {
    MuteAll();
  }
}

bool Sound::IsMuted() {
  return S().muted;
}

void Sound::Initialize() {}

void Sound::Shutdown() {
  std::lock_guard<std::recursive_mutex> lock(S().api);
  for (const auto& slot : S().slots) {
    if (slot == nullptr) continue;
    if (slot->kind == kKindStreamed) {
      OggStreamPlayer* player = static_cast<OGGInstanceData*>(slot.get())->player.get();
      player->SetLoop(false);
      if (!player->Finished()) player->Stop();
      slot->SetStop();
    } else if (!slot->loop) {
      static_cast<WAVInstanceData*>(slot.get())->Silence();
    } else {
      // A loop that is only starting has no stop event yet: keep asking until it has one.
      while (slot->running && !slot->SetStop()) Quillmar::Thread::Sleep(kPollMs);
    }
  }
  for (auto& slot : S().slots) {
    if (slot == nullptr) continue;
    while (slot->running) Quillmar::Thread::Sleep(kPollMs);
    slot.reset();
  }
  {
    std::lock_guard<std::mutex> streamLock(S().streamMutex);
    S().streamCache.clear();
  }
  S().wavCache.clear();
  {
    std::lock_guard<std::mutex> channelLock(S().channelMutex);
    S().channels.clear();
  }
  S().muted = false;
}

}  // namespace Corvane
