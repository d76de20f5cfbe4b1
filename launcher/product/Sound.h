// The Launcher's sound player: short interface sounds and the looped install music.
//
// Sounds are named by resource path (Resources.h). A ".wav" name is a one-shot sound loaded
// whole into memory (an ".ogg" resource of the same name is converted for it when there is no
// ".wav"); an ".ogg" or ".oga" name is streamed and decoded while it plays. Up to sixteen sounds
// have a slot at once. Each timed or looped sound runs on a thread of its own; a plain one-shot
// sound is queued on a fresh channel without one. A global mute switch silences everything.
//
// All operations are static: the player is process-wide (Shutdown empties it; it can be used
// again afterwards). Callers are the GUI thread and the flow's state handlers; every public
// operation takes the player's lock, so they may come from either. Playback threads never take
// it. Times are in milliseconds on the core clock, volumes in percent.
//
// Failures: an unknown extension, a missing or broken resource, no free slot or no channel make
// PlaySound answer false and nothing plays; nothing is reported.
#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

class Sound {
 public:
  Sound() = delete;

  // Starts a sound; true when it started or already loops. `flag` is accepted and ignored.
  static bool PlaySound(const std::string& name, bool flag, bool loop, int32_t startDelay,
                        int32_t fadeIn, int32_t endDelay, int32_t fadeOut, int32_t startVolume,
                        int32_t playVolume, int32_t endVolume);
  // PlaySound with no loop, no times and the three volumes equal.
  static bool Play(const std::string& name, int32_t volume);
  // Stops the sound of that name: true when there was one (and for a name of unknown type).
  // A looped sound fades out on its own thread after this returns.
  static bool StopSound(const std::string& name);

  static void MuteAll();
  static void UnmuteAll();
  static void ToggleMute();
  static bool IsMuted();

  static void Initialize();
  // Stops everything, waits for the playback threads and frees every sound and channel.
  static void Shutdown();

  // The number of slots.
  static constexpr int kSlotCount = 16;
};

}  // namespace Corvane
