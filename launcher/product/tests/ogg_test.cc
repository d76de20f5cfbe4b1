// Ogg Vorbis decoding: whole files into WAV images, and the stream player against the
// recording audio output on a fake clock. The files are made by the test with libvorbisenc.
#include "launcher/product/OggDecoding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "launcher/product/WavSound.h"
#include "shared/Ogg/OggEncoding.h"
#include "launcher/product/testing/ProductTestSupport.h"
#include "platform/MonotonicClock.h"
#include "platform/audio/AudioOutput.h"

namespace Corvane {
namespace {

using Quillmar::Platform::FakeChannelRecord;
using Shared::Ogg::EncodeOgg;

uint32_t Little(const std::string& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The stream player rounds x × 32767 where the converter's vorbisfile scales by 32768: the same
// audio within two steps.
bool SameAudio(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    const int x = static_cast<int16_t>(Little(a, i, 2));
    const int y = static_cast<int16_t>(Little(b, i, 2));
    if (std::abs(x - y) > 2) return false;
  }
  return true;
}

std::string Convert(const std::string& ogg) {
  std::string image = "left over";
  OggConverter::Convert(reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size(), &image);
  return image;
}

TEST(OggConverterTest, WritesTheWavImageOfMonoAndStereoFiles) {
  struct Case {
    int channels;
    long rate;
    long frames;
  };
  const Case cases[] = {{1, 22050, 5000}, {2, 44100, 3000}};
  for (const Case& c : cases) {
    const std::string image = Convert(EncodeOgg(c.channels, c.rate, c.frames));
    ASSERT_GT(image.size(), kWavHeaderSize) << c.channels;
    const uint32_t data = static_cast<uint32_t>(c.frames) * c.channels * 2;
    EXPECT_EQ(image.substr(0, 4), "RIFF");
    EXPECT_EQ(Little(image, 4, 4), data + 36);
    EXPECT_EQ(image.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Little(image, 16, 4), 16u);
    EXPECT_EQ(Little(image, 20, 2), 1u);
    EXPECT_EQ(Little(image, 22, 2), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(Little(image, 24, 4), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(Little(image, 28, 4), static_cast<uint32_t>(c.rate * c.channels * 2));
    EXPECT_EQ(Little(image, 32, 2), static_cast<uint32_t>(c.channels * 2));
    EXPECT_EQ(Little(image, 34, 2), 16u);
    EXPECT_EQ(image.substr(36, 4), "data");
    EXPECT_EQ(Little(image, 40, 4), data);
    EXPECT_EQ(image.size(), kWavHeaderSize + data);
    // The samples are the tone that was encoded, near enough for a lossy codec.
    double error = 0;
    for (long i = 100; i < c.frames - 100; ++i) {
      const int16_t sample = static_cast<int16_t>(Little(image, kWavHeaderSize + 2 * c.channels * i, 2));
      error = std::max(error, std::abs(sample / 32767.0 - 0.5 * std::sin(i * 0.05)));
    }
    EXPECT_LT(error, 0.1) << c.channels;
    WavSound sound;
    sound.bytes = image;
    ASSERT_TRUE(ParseWav(sound));
    EXPECT_EQ(sound.frames, static_cast<size_t>(c.frames));
  }
}

TEST(OggConverterTest, BrokenOrMixedInputGivesAnEmptyImage) {
  EXPECT_EQ(Convert(""), "");
  EXPECT_EQ(Convert("RIFF....WAVEfmt not ogg at all"), "");
  const std::string good = EncodeOgg(1, 22050, 4000);
  EXPECT_EQ(Convert(good.substr(0, good.size() / 3)).size() % 2, 0u);  // cut files decode what is there
  // A chained file: the parts must agree in rate and channels.
  EXPECT_EQ(Convert(good + EncodeOgg(1, 22050, 2000, 2)).size(),
            kWavHeaderSize + 6000u * 2);
  EXPECT_TRUE(Convert(good + EncodeOgg(1, 44100, 2000, 2)).empty());
  EXPECT_TRUE(Convert(good + EncodeOgg(2, 22050, 2000, 2)).empty());
}

TEST(WavSoundTest, ChunksAreWalkedAndCheckedBeforeTheSamplesAreUsed) {
  const std::string image = Convert(EncodeOgg(2, 8000, 1000));
  struct Case {
    std::string bytes;
    bool valid;
    size_t frames;
  };
  std::string extraChunk = image.substr(0, 36) + "LIST" + std::string("\x04\0\0\0abcd", 8) +
                           image.substr(36);
  std::string cutData = image.substr(0, image.size() - 400);
  std::string noChannels = image;
  noChannels[22] = 0;
  std::string fourBits = image;
  fourBits[34] = 4;
  std::string longChunk = image.substr(0, 36) + "JUNK" + std::string("\xff\xff\xff\x7f", 4);
  const Case cases[] = {
      {image, true, 1000},        {extraChunk, true, 1000}, {cutData, true, 900},
      {image.substr(0, 11), false, 0}, {"RIFX" + image.substr(4), false, 0},
      {noChannels, false, 0},     {fourBits, false, 0},     {longChunk, false, 0},
      {image.substr(0, 36), false, 0},  // no data chunk
  };
  for (const Case& c : cases) {
    WavSound sound;
    sound.bytes = c.bytes;
    EXPECT_EQ(ParseWav(sound), c.valid) << c.bytes.size();
    if (c.valid) {
      EXPECT_EQ(sound.frames, c.frames);
    }
  }
}

class StreamPlayerTest : public Testing::ProductTest {
 protected:
  void SetUp() override {
    m_resources.resources[":music.ogg"] = EncodeOgg(1, 8000, 12000);  // 1.5 s
    m_resources.resources[":short.ogg"] = EncodeOgg(1, 8000, 2000);   // 0.25 s
    m_resources.resources[":long.ogg"] = EncodeOgg(1, 8000, 240000);  // 30 s
    m_resources.resources[":broken.ogg"] = "OggS but nothing else";
  }
  // Runs the player the way a sound instance does until it reports finished.
  void RunToEnd(OggStreamPlayer& player) {
    for (int i = 0; i < 100000 && !player.Finished(); ++i) {
      player.Run();
      clock.AdvanceMilliseconds(10);
      std::this_thread::yield();
    }
    ASSERT_TRUE(player.Finished());
  }
  // Every sample the output queued, in order.
  std::string Played() {
    std::string pcm;
    for (const FakeChannelRecord& channel : output.Channels()) {
      for (const auto& buffer : channel.buffers) pcm += buffer.bytes;
    }
    return pcm;
  }
  std::string Decoded(const std::string& name) {
    return Convert(m_resources.resources[name]).substr(kWavHeaderSize);
  }

  Quillmar::Platform::FakeMonotonicClock clock;
  Quillmar::Platform::ScopedMonotonicClockForTesting scopedClock{&clock};
  Quillmar::Platform::FakeAudioOutput output;
  Quillmar::Platform::ScopedAudioOutputForTesting scopedOutput{&output};

 private:
  MemoryResourceSource m_resources;
  ScopedResourceSourceForTesting m_scopedResources{&m_resources};
};

TEST_F(StreamPlayerTest, AStreamPlaysWholeInOneSecondHalvesAndEnds) {
  std::unique_ptr<OggStreamPlayer> player = OggStreamPlayer::Create(":music.ogg");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Channels(), 1u);
  EXPECT_EQ(player->SampleRate(), 8000u);
  EXPECT_FALSE(player->Finished());
  RunToEnd(*player);
  const std::string decoded = Decoded(":music.ogg");
  const std::string played = Played();
  ASSERT_EQ(played.size(), 2u * 16000u);  // two halves of one second; the last one padded
  // The stream's end plays too: every decoded sample, then silence.
  EXPECT_TRUE(SameAudio(played.substr(0, decoded.size()), decoded));
  EXPECT_TRUE(played.substr(decoded.size()) ==
              std::string(played.size() - decoded.size(), '\0'));
  ASSERT_EQ(output.ChannelCount(), 1u);
  EXPECT_TRUE(output.Channels()[0].closed);
}

TEST_F(StreamPlayerTest, AShortStreamPlaysOnceAndALoopingOneStartsAgain) {
  std::unique_ptr<OggStreamPlayer> once = OggStreamPlayer::Create(":short.ogg");
  RunToEnd(*once);
  EXPECT_EQ(Played().size(), 16000u);
  const std::string decoded = Decoded(":short.ogg");
  EXPECT_TRUE(SameAudio(Played().substr(0, decoded.size()), decoded));

  std::unique_ptr<OggStreamPlayer> loop = OggStreamPlayer::Create(":short.ogg");
  loop->SetLoop(true);
  for (int i = 0; i < 100000 && output.ChannelCount() < 4; ++i) {
    loop->Run();
    clock.AdvanceMilliseconds(10);
    std::this_thread::yield();
  }
  ASSERT_GE(output.ChannelCount(), 4u);  // a new output per start, each from the beginning
  EXPECT_FALSE(loop->Finished());
  for (const FakeChannelRecord& channel : output.Channels()) {
    if (!channel.buffers.empty()) {
      EXPECT_TRUE(SameAudio(channel.buffers[0].bytes.substr(0, decoded.size()), decoded));
    }
  }
  loop->Stop();
  EXPECT_TRUE(loop->Finished());
}

TEST_F(StreamPlayerTest, VolumeAndMuteReachTheChannel) {
  // On the system clock: the output thread's event waits pass time on a fake clock as fast as
  // they spin, so a stream there could end before the test has changed its volume.
  Quillmar::Platform::SetMonotonicClockForTesting(nullptr);
  std::unique_ptr<OggStreamPlayer> player = OggStreamPlayer::Create(":long.ogg");
  player->SetLoop(true);
  player->SetVolume(50);
  player->Run();
  ASSERT_TRUE(output.WaitFor([](auto& c) { return !c.empty() && !c[0].volumes.empty(); }));
  player->Mute();
  player->SetVolume(80);  // kept for later, silent while muted
  player->Run();
  player->Unmute();
  player->Stop();
  EXPECT_TRUE(output.WaitFor([](auto& c) { return c[0].closed; }));
  std::vector<uint16_t> volumes;
  const FakeChannelRecord channel = output.Channels()[0];
  for (const auto& volume : channel.volumes) volumes.push_back(volume.left);
  EXPECT_EQ(volumes, (std::vector<uint16_t>{128, 0, 204}));
  EXPECT_TRUE(player->Finished());
}

TEST_F(StreamPlayerTest, MissingOrBrokenResourcesMakeNoPlayer) {
  EXPECT_EQ(OggStreamPlayer::Create(":none.ogg"), nullptr);
  EXPECT_EQ(OggStreamPlayer::Create(":broken.ogg"), nullptr);
}

}  // namespace
}  // namespace Corvane
