/*
 * Decodes Ogg Vorbis through vorbisfile in two ways: at once into a WAV image, or bit by bit while
 * a channel plays it. For a stream, OggStreamPlayer::Run starts a StreamOutput, whose thread pulls
 * PCM through OggStreamPlayer::Decode and queues it. The output reports back through an atomic
 * state, which Run and Finished poll. The output mutex may be held while the channel mutex is
 * taken, and the output thread itself does not take the output mutex, so an output can be
 * destroyed, and its thread joined, under it. The old output must be gone before the decoder is
 * rewound.
 */
#include "launcher/product/OggDecoding.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/Memory/MemoryStream.h"
#include "launcher/product/AudioChannels.h"

namespace Corvane {
namespace {

constexpr size_t kConvertReadBytes = 8192;
constexpr size_t kStreamChunkBytes = 262144;
constexpr uint32_t kHalfWaitMs = 20;

// Appends the low `bytes` bytes of the value, lowest first, whatever the machine's byte order:
// 176436 (0x2B134) in 4 bytes becomes 34 B1 02 00.
void PutLittle(std::string& out, uint32_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void OggConverter::Convert(const uint8_t* bytes, size_t size, std::string* image) {
  image->clear();
  if (bytes == nullptr || size == 0 || size > UINT32_MAX) return;
  Quillmar::Memory::MemoryStream source{bytes, size};
  OggVorbis_File file;
  const ov_callbacks callbacks{&Quillmar::Memory::MemoryStream::Read,
                               &Quillmar::Memory::MemoryStream::Seek,
                               &Quillmar::Memory::MemoryStream::Close,
                               &Quillmar::Memory::MemoryStream::Tell};
  // A failed open needs no ov_clear: vorbisfile has released its own state by then.
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return;
  // Opening a chained file leaves the decoder at its last part: start from the first.
  if (ov_seekable(&file) && ov_raw_seek(&file, 0) != 0) {
    ov_clear(&file);
    return;
  }
  std::string pcm;
  long rate = 0;
  int channels = 0;
  bool failed = false;
  std::vector<char> piece(kConvertReadBytes);
  for (;;) {
    const vorbis_info* info = ov_info(&file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2) {
      failed = true;
      break;
    }
    int section = 0;
    // Asks for little-endian, 2-byte, signed samples, the form the WAV header below declares. The
    // call may return less than the 8192 bytes offered, 0 at the end of the file, and a negative
    // code for a gap or damaged data, which here discards the whole conversion.
    const long got = ov_read(&file, piece.data(), static_cast<int>(piece.size()), 0, 2, 1,
                             &section);
    if (got == 0) break;
    if (got < 0) {
      failed = true;
      break;
    }
    // Every piece must match the first one's form; a chained part that differs fails it all.
    const vorbis_info* pieceInfo = ov_info(&file, section);
    if (pieceInfo == nullptr) {
      failed = true;
      break;
    }
    // An empty pcm marks the first piece, whose rate and channel count become those of the image.
    if (pcm.empty()) {
      rate = pieceInfo->rate;
      channels = pieceInfo->channels;
    } else if (pieceInfo->rate != rate || pieceInfo->channels != channels) {
      failed = true;
      break;
    }
    pcm.append(piece.data(), static_cast<size_t>(got));
  }
  ov_clear(&file);
  // The header's size fields are 32 bits wide, so PCM that would not fit is refused and the image
  // stays empty.
  if (failed || pcm.empty() || pcm.size() > UINT32_MAX - kWavHeaderSize) return;
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size());
  image->reserve(kWavHeaderSize + pcm.size());
  *image += "RIFF";
  // The RIFF size counts what follows its own 8 bytes: 44 - 8 = 36 header bytes plus the data. One
  // second of 44100 Hz stereo has 44100 * 2 * 2 = 176400 data bytes, so 176436 is written.
  PutLittle(*image, dataBytes + 36, 4);
  *image += "WAVEfmt ";
  PutLittle(*image, 16, 4);
  PutLittle(*image, 1, 2);
  PutLittle(*image, static_cast<uint32_t>(channels), 2);
  PutLittle(*image, static_cast<uint32_t>(rate), 4);
  PutLittle(*image, static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * 2, 4);
  PutLittle(*image, static_cast<uint32_t>(channels) * 2, 2);
  PutLittle(*image, 16, 2);
  *image += "data";
  PutLittle(*image, dataBytes, 4);
  *image += pcm;
}

// ---- The stream output ----

// One start of a stream player: a thread that keeps one second of audio queued ahead on its
// own channel. States: 3 playing, 1 draining (the stream ran out), 2 ended, 0 stopped.
class StreamOutput {
 public:
  static constexpr int kStopped = 0;
  static constexpr int kDraining = 1;
  static constexpr int kEnded = 2;
  static constexpr int kPlaying = 3;

  explicit StreamOutput(OggStreamPlayer* player) : m_player(player) {
    Quillmar::Lock::EventCreate(&m_halfPlayed);
    // One half is one second of 16-bit PCM, 176400 bytes at 44100 Hz stereo. The decoder must have
    // been opened before, as that sets the player's rate and channels.
    m_halfBytes = static_cast<size_t>(player->SampleRate()) * player->Channels() * 2;
  }
  ~StreamOutput() {
    Stop();
    // The thread and the channel's callback use the event, so the thread is joined, having
    // released the channel, before the event is destroyed.
    if (m_thread.joinable()) m_thread.join();
    Quillmar::Lock::EventDestroy(&m_halfPlayed);
  }

  void Start() {
    m_state = kPlaying;
    m_thread = std::thread([this] { Run(); });
  }
  int State() const { return m_state; }
  void Stop() {
    int playing = kPlaying;
    int draining = kDraining;
    // The state goes from playing to draining and not back, so trying them in this order misses
    // neither. An output that has ended keeps kEnded.
    if (m_state.compare_exchange_strong(playing, kStopped) ||
        m_state.compare_exchange_strong(draining, kStopped)) {
      std::lock_guard<std::mutex> lock(m_channelMutex);
      if (m_channel != nullptr) {
        m_channel->Quiet();
        m_channel->Flush();
      }
      // Wakes the thread, which would otherwise sit out its wait of up to 20 ms.
      Quillmar::Lock::EventSet(&m_halfPlayed);
    }
  }
  void SetVolume(int32_t percent) {
    // Stored first, so that a call made before the channel exists still counts: Run applies the
    // stored value when it opens the channel.
    m_volume = percent;
    std::lock_guard<std::mutex> lock(m_channelMutex);
    if (m_channel != nullptr) {
      m_channel->SetVolume(ChannelVolume(percent), ChannelVolume(percent));
    }
  }

 private:
  // Decodes one half and queues it with a marker behind it; false when nothing real was left.
  bool QueueHalf(std::vector<uint8_t>& half) {
    const size_t real = m_player->Decode(m_halfBytes, half.data());
    if (real < m_halfBytes) {
      // A short decode means the stream ran out. The exchange keeps a kStopped that Stop set
      // meanwhile, which a plain store would overwrite.
      int playing = kPlaying;
      m_state.compare_exchange_strong(playing, kDraining);
    }
    if (real == 0) return false;
    const Quillmar::Platform::PcmFormat format{m_player->Channels(), m_player->SampleRate(), 16};
    std::lock_guard<std::mutex> lock(m_channelMutex);
    // A last, short half is queued whole (its tail is silence) so that the stream's end plays.
    m_channel->QueueBuffer(format, half.data(), m_halfBytes / format.FrameBytes());
    m_channel->QueueCallback(0);
    ++m_queued;
    return true;
  }

  void Run() {
    std::unique_ptr<Quillmar::Platform::AudioChannel> channel =
        OpenOutputChannel([this](uint32_t) {
          // Reached once the half in front of the marker has played. It takes no lock; it counts
          // the half and wakes the output thread.
          m_played.fetch_add(1);
          Quillmar::Lock::EventSet(&m_halfPlayed);
        });
    if (channel == nullptr) {
      m_state = kEnded;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_channelMutex);
      m_channel = std::move(channel);
      m_channel->SetVolume(ChannelVolume(m_volume), ChannelVolume(m_volume));
    }
    // Two halves stay queued: one plays while the other waits. Each time one has played the
    // next is decoded, until the stream ran out and everything queued has played.
    std::vector<uint8_t> half(m_halfBytes);
    while (m_state != kStopped) {
      // With 2.5 seconds of audio, two halves are queued at once. When the first has played, the
      // third decode finds half a second, queues it padded and sets kDraining; the loop then
      // leaves when m_played reaches 3.
      if (m_state == kPlaying && m_queued - m_played.load() < 2) {
        QueueHalf(half);
        continue;
      }
      if (m_state != kPlaying && m_played.load() >= m_queued) break;
      Quillmar::Lock::EventWaitTimeout(kHalfWaitMs, &m_halfPlayed);
    }
    {
      std::lock_guard<std::mutex> lock(m_channelMutex);
      m_channel.reset();
    }
    int playing = kPlaying;
    int draining = kDraining;
    // kStopped matches neither exchange and stays, so Finished can tell a stopped loop from one
    // that merely ran out.
    if (!m_state.compare_exchange_strong(draining, kEnded)) {
      m_state.compare_exchange_strong(playing, kEnded);
    }
  }

  OggStreamPlayer* m_player;
  size_t m_halfBytes = 0;
  std::atomic<int> m_state{kPlaying};
  std::atomic<int32_t> m_volume{100};
  std::atomic<uint64_t> m_played{0};
  uint64_t m_queued = 0;  // the output thread's only
  Quillmar::Lock::Event m_halfPlayed;
  std::mutex m_channelMutex;
  std::unique_ptr<Quillmar::Platform::AudioChannel> m_channel;  // guarded by m_channelMutex
  std::thread m_thread;
};

// ---- The stream player ----

struct OggStreamPlayer::Decoder {
  OggVorbis_File file;
  bool ended = false;
  std::vector<uint8_t> queue;  // decoded PCM not handed on yet
  std::vector<uint8_t> chunk;  // the file, read in 256 KiB pieces
  // Equal to the chunk's size when a new piece must be read, as at the start, when both are 0.
  size_t chunkUsed = 0;
  // Borrowed from the player's m_reader, which is kept when the decoder is closed and reopened.
  ResourceReader* reader = nullptr;
};

std::unique_ptr<OggStreamPlayer> OggStreamPlayer::Create(const std::string& name) {
  std::unique_ptr<OggStreamPlayer> player(new OggStreamPlayer());
  player->m_reader = OpenResource(name);
  if (player->m_reader == nullptr || !player->OpenDecoder()) return nullptr;
  return player;
}

OggStreamPlayer::~OggStreamPlayer() {
  {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_output.reset();
  }
  CloseDecoder();
}

bool OggStreamPlayer::OpenDecoder() {
  std::lock_guard<std::mutex> lock(m_decoderMutex);
  // vorbisfile keeps this address as its data source, so the decoder lives on the heap; moving the
  // unique_ptr later does not move the object.
  auto decoder = std::make_unique<Decoder>();
  decoder->reader = m_reader.get();
  // The file is read through a 256 KiB piece of memory rather than in vorbisfile's small reads.
  const ov_callbacks callbacks{
      [](void* out, size_t size, size_t count, void* source) -> size_t {
        auto* d = static_cast<Decoder*>(source);
        const size_t wanted = size * count;
        size_t given = 0;
        while (given < wanted) {
          if (d->chunkUsed == d->chunk.size()) {
            d->chunk.resize(kStreamChunkBytes);
            const int64_t got = d->reader->Read(d->chunk.data(), d->chunk.size());
            d->chunk.resize(got > 0 ? static_cast<size_t>(got) : 0);
            d->chunkUsed = 0;
            // A read error and the end of the file look alike: the chunk is left empty and the
            // bytes gathered so far are handed over.
            if (got <= 0) break;
          }
          const size_t take = std::min(wanted - given, d->chunk.size() - d->chunkUsed);
          std::memcpy(static_cast<uint8_t*>(out) + given, d->chunk.data() + d->chunkUsed, take);
          d->chunkUsed += take;
          given += take;
        }
        return size == 0 ? 0 : given / size;
      },
      nullptr, nullptr, nullptr};
  // Without a seek function vorbisfile treats the source as a plain stream, so going back means
  // rewinding the reader and opening a new decoder.
  if (ov_open_callbacks(decoder.get(), &decoder->file, nullptr, 0, callbacks) != 0) return false;
  const vorbis_info* info = ov_info(&decoder->file, -1);
  if (info == nullptr || info->channels < 1 || info->rate <= 0) {
    ov_clear(&decoder->file);
    return false;
  }
  m_channels = static_cast<uint32_t>(info->channels);
  m_rate = static_cast<uint32_t>(info->rate);
  m_decoder = std::move(decoder);
  m_hasAudio = true;
  return true;
}

void OggStreamPlayer::CloseDecoder() {
  std::lock_guard<std::mutex> lock(m_decoderMutex);
  if (m_decoder != nullptr) ov_clear(&m_decoder->file);
  m_decoder.reset();
}

size_t OggStreamPlayer::Decode(size_t bytes, uint8_t* out) {
  std::lock_guard<std::mutex> lock(m_decoderMutex);
  size_t real = 0;
  if (m_decoder != nullptr) {
    Decoder& d = *m_decoder;
    // Decoding yields runs of up to 1024 frames, which rarely add up to the request; the surplus
    // stays in the queue for the next call.
    while (d.queue.size() < bytes && !d.ended) {
      float** samples = nullptr;
      int section = 0;
      const long frames = ov_read_float(&d.file, &samples, 1024, &section);
      const vorbis_info* info = ov_info(&d.file, section);
      if (frames <= 0 || info == nullptr || static_cast<uint32_t>(info->channels) != m_channels) {
        d.ended = true;  // the end, a broken packet or a part of another form ends the stream
        break;
      }
      for (long f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < m_channels; ++c) {
          const float x = samples[c][f];
          // Rounds to the nearest value and clips: 0.5 gives floor(16384.0) = 16384, stored as 00
          // 40, while 1.2 would give 39320 and becomes 32767.
          const int32_t value = std::clamp<int32_t>(
              static_cast<int32_t>(std::floor(x * 32767.0f + 0.5f)), -32768, 32767);
          d.queue.push_back(static_cast<uint8_t>(value & 0xFF));
          d.queue.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
      }
    }
    real = std::min(bytes, d.queue.size());
    std::memcpy(out, d.queue.data(), real);
    d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(real));
  }
  std::memset(out + real, 0, bytes - real);
  return real;
}

void OggStreamPlayer::StartOutput() {
  auto output = std::make_unique<StreamOutput>(this);
  // Set before the thread starts, so the channel gets this volume as soon as it opens. The caller
  // holds m_outputMutex.
  output->SetVolume(AppliedVolume());
  m_volumeChanged = false;
  output->Start();
  m_output = std::move(output);
}

void OggStreamPlayer::Run() {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (!m_started) {
    if (m_stopped) return;
    StartOutput();
    m_started = true;
    return;
  }
  if (m_output == nullptr) return;
  if (m_volumeChanged.exchange(false)) m_output->SetVolume(AppliedVolume());
  if (m_loop && !m_stopped && m_output->State() == StreamOutput::kEnded) {
    // Joins the finished thread first, so nothing decodes during the rewind. If the rewind fails,
    // m_output stays null and m_hasAudio is false, which makes Finished true.
    m_output.reset();
    if (!RewindDecoder()) return;
    StartOutput();
  }
}

bool OggStreamPlayer::Finished() {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (!m_hasAudio || m_stopped) return true;
  // Not started yet, which does not count as finished.
  if (m_output == nullptr) return false;
  const int state = m_output->State();
  if (m_loop) return state == StreamOutput::kStopped;
  return state == StreamOutput::kEnded || state == StreamOutput::kStopped;
}

void OggStreamPlayer::Stop() {
  // Set before waiting for the lock: a Run that comes later starts nothing, and an output that a
  // concurrent Run has just started is stopped below.
  m_stopped = true;
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (m_output != nullptr) m_output->Stop();
}

bool OggStreamPlayer::Rewind() {
  {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_output.reset();
  }
  // Cleared after the old output is gone; the next Run then starts a new one.
  m_stopped = false;
  m_started = false;
  return RewindDecoder();
}

bool OggStreamPlayer::RewindDecoder() {
  // Closing and opening each take the non-recursive decoder mutex, so they follow one another and
  // the caller must not hold it.
  CloseDecoder();
  m_hasAudio = m_reader->Rewind() && OpenDecoder();
  return m_hasAudio;
}

void OggStreamPlayer::SetVolume(int32_t percent) {
  m_volume = percent;
  // The next Run passes the change on. While muted the value is just stored, and Unmute applies
  // it.
  if (!m_muted) m_volumeChanged = true;
}

void OggStreamPlayer::Mute() {
  m_muted = true;
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (m_output != nullptr) m_output->SetVolume(0);
}

void OggStreamPlayer::Unmute() {
  m_muted = false;
  std::lock_guard<std::mutex> lock(m_outputMutex);
  if (m_output != nullptr) m_output->SetVolume(m_volume);
}

}  // namespace Corvane
