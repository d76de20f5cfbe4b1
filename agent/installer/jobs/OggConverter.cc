/*
 * Decodes Ogg Vorbis through vorbisfile into 16-bit WAV by two separate paths. The memory path
 * collects the whole decoded stream first, since its header needs the final size and the largest
 * format met; Convert and InstallerDecompressOgg are thin fronts over it. The archive path works
 * out the size from the sample count instead, writes the header, then decodes and writes in turn.
 * Both paths build their header with WavHeader and clear the decoder once it has been opened.
 */
#include "agent/installer/jobs/OggConverter.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "agent/installer/text/Messages.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "core/System/Memory/MemoryStream.h"

namespace Installer {

namespace {

constexpr int kDecodeChunk = 8192;

// ---- The archive-file source ----

size_t FileRead(void* buffer, size_t itemSize, size_t count, void* source) {
  // vorbisfile reads with an item size of 1, so the byte count returned here is also the item
  // count it expects. It starts at 0, so a read that delivers nothing reports no items.
  uint32_t read = 0;
  KFileReadFile(static_cast<KFileHandle>(source), buffer, static_cast<uint32_t>(itemSize * count),
                &read);
  return read;
}

int FileSeek(void* source, ogg_int64_t offset, int origin) {
  // The origin goes through unchanged, so the archive library has to number start, current and end
  // as the C library does.
  KFileSetFilePointer(static_cast<KFileHandle>(source), offset, static_cast<uint32_t>(origin));
  return 0;
}

long FileTell(void* source) {
  return static_cast<long>(KFileGetFilePosition(static_cast<KFileHandle>(source)));
}

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Low half first, for little-endian order: 44100 (0x0000AC44) is stored as 44 AC 00 00.
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

// The result of one ov_read with the format asked for just before it, kept so that it can be
// compared with the final maxima.
struct Piece {
  long rate;
  int channels;
  std::vector<char> bytes;
};

// The six ways the in-memory conversion fails, as numbered in the messages.
enum Failure {
  kOk = 0,
  kOpen = 1,
  kChannels = 2,
  kRead = 3,
  kRate = 4,
  kChannelCount = 5,
  kInfo = 6
};

// How a decode ended; `first` and `second` fill the number places of the failure's message, in
// that order.
struct Outcome {
  Failure failure = kOk;
  long first = 0;
  long second = 0;
};

Outcome Decode(const uint8_t* data, uint32_t size, JobBytes* out) {
  Quillmar::Memory::MemoryStream source{data, size};
  OggVorbis_File decoder;
  const ov_callbacks callbacks{&Quillmar::Memory::MemoryStream::Read,
                               &Quillmar::Memory::MemoryStream::Seek,
                               &Quillmar::Memory::MemoryStream::Close,
                               &Quillmar::Memory::MemoryStream::Tell};
  const int opened = ov_open_callbacks(&source, &decoder, nullptr, 0, callbacks);
  // This return leaves `out` as it was, unlike the later failures, which empty it.
  if (opened != 0) return {kOpen, opened, 0};
  Outcome outcome;
  std::vector<Piece> pieces;
  long maxRate = 0;
  int maxChannels = 0;
  uint64_t total = 0;
  char chunk[kDecodeChunk];
  for (;;) {
    // -1 asks for the link being decoded. The question is repeated on each turn because a chained
    // stream can change its format between links.
    const vorbis_info* info = ov_info(&decoder, -1);
    if (info == nullptr) {
      outcome = {kInfo, 0, 0};
      break;
    }
    if (info->channels != 1 && info->channels != 2) {
      outcome = {kChannels, info->channels, 0};
      break;
    }
    maxRate = std::max(maxRate, info->rate);
    maxChannels = std::max(maxChannels, info->channels);
    int section = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, which is the format the
    // header declares. The result is a byte count, 0 at the end and negative on an error.
    const long n = ov_read(&decoder, chunk, kDecodeChunk, 0, 2, 1, &section);
    if (n < 0) {
      outcome = {kRead, n, 0};
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    pieces.push_back({info->rate, info->channels, std::vector<char>(chunk, chunk + n)});
  }
  // The WAV sizes have 32 bits, so at most 4294967295 - 44 = 4294967251 data bytes are accepted.
  // More is reported as a read failure with the value -1.
  if (outcome.failure == kOk && total > UINT32_MAX - kWavHeaderSize) outcome = {kRead, -1, 0};
  if (outcome.failure == kOk) {
    const std::vector<uint8_t> header =
        WavHeader(total, static_cast<uint16_t>(maxChannels), static_cast<uint32_t>(maxRate));
    out->reserve(header.size() + total);
    out->assign(header.begin(), header.end());
    for (const Piece& piece : pieces) {
      // Nothing is resampled: with parts at 22050 and 44100 Hz maxRate is 44100, and the first
      // 22050 piece fails with the pair 22050:44100.
      if (piece.rate != maxRate) {
        outcome = {kRate, piece.rate, maxRate};
        break;
      }
      if (piece.channels != maxChannels) {
        outcome = {kChannelCount, piece.channels, maxChannels};
        break;
      }
      out->insert(out->end(), piece.bytes.begin(), piece.bytes.end());
    }
  }
  ov_clear(&decoder);
  // A format mismatch shows up when the header and perhaps some pieces are already in `out`, so
  // the partial image is dropped.
  if (outcome.failure != kOk) out->clear();
  return outcome;
}

}  // namespace

std::vector<uint8_t> WavHeader(uint64_t dataSize, uint16_t channels, uint32_t sampleRate) {
  std::vector<uint8_t> header(kWavHeaderSize);
  uint8_t* h = header.data();
  const uint32_t size = static_cast<uint32_t>(dataSize);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts what follows its own 8 bytes: 44 - 8 = 36 header bytes plus the data, so
  // 1000 data bytes give 1036.
  Put32(h + 4, size + 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, channels);
  Put32(h + 24, sampleRate);
  // Bytes per second, then bytes per sample frame, at 2 bytes a sample: 44100 Hz stereo gives
  // 176400 and 4.
  Put32(h + 28, sampleRate * channels * 2);
  Put16(h + 32, channels * 2u);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, size);
  return header;
}

bool OggConverter::Convert(const uint8_t* data, uint32_t size, JobBytes* out) {
  return Decode(data, size, out).failure == kOk;
}

InstallerStatus InstallerDecompressOgg(const uint8_t* data, uint32_t size, JobBytes* out) {
  const Outcome outcome = Decode(data, size, out);
  // Each failure has to set this in the switch, since a std::string cannot be built from null; a
  // new Failure value needs its own case.
  const char* format = nullptr;
  switch (outcome.failure) {
    case kOk:
      return InstallerStatus();
    case kOpen:
      format = "Couldn't decompress Ogg data: ov_open_callbacks=%d.";
      break;
    case kChannels:
      format = "Couldn't decompress Ogg data: channels=%d.";
      break;
    case kRead:
      format = "Couldn't decompress Ogg data: ov_read=%d.";
      break;
    case kRate:
      format = "Couldn't decompress Ogg data: sample rate not constant, %d:%d.";
      break;
    case kChannelCount:
      format = "Couldn't decompress Ogg data: channel count not constant, %d:%d.";
      break;
    case kInfo:
      format = "Couldn't decompress Ogg data: ov_info=NULL.";
      break;
  }
  const std::string text = std::string(format) + " {ContactTechSupport} (InstallerDecompressOgg)";
  return InstallerStatus::ErrorWithDetail(LocalizeFormat(text, static_cast<int32_t>(outcome.first),
                                                         static_cast<int32_t>(outcome.second)),
                                          StatusDetail{kDetailFileProblem, {}});
}

bool OggFileIO::WriteWavHeader(KFileHandle file, uint64_t dataSize, uint16_t channels,
                               uint32_t sampleRate) {
  const std::vector<uint8_t> header = WavHeader(dataSize, channels, sampleRate);
  return KFileWriteFile(file, header.data(), kWavHeaderSize);
}

bool OggFileIO::ConvertFileToArchive(KFileHandle source, uint64_t archive, const std::string& name,
                                     const Continue& keepGoing, uint32_t pieceSize) {
  OggVorbis_File decoder;
  // Without a close callback ov_clear leaves `source` open, so the handle stays the caller's.
  const ov_callbacks callbacks{FileRead, FileSeek, nullptr, FileTell};
  if (ov_open_callbacks(source, &decoder, nullptr, 0, callbacks) != 0) return false;
  bool result = false;
  const vorbis_info* info = ov_info(&decoder, -1);
  KFileHandle file = nullptr;
  if (info != nullptr && (info->channels == 1 || info->channels == 2) && pieceSize > 0) {
    // The total covers all links and counts samples per channel; a negative error code becomes 0.
    // Ten seconds of 44100 Hz stereo are 441000 * 2 * 2 = 1764000 data bytes, in a file of
    // 1764044.
    const int64_t samples = ov_pcm_total(&decoder, -1);
    const uint64_t dataSize = static_cast<uint64_t>(std::max<int64_t>(samples, 0)) *
                              static_cast<uint64_t>(info->channels) * 2;
    // The entry is created with a 32-bit size, so the sum is checked in 64 bits before the cast.
    if (dataSize + kWavHeaderSize <= UINT32_MAX &&
        KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(dataSize + kWavHeaderSize), 0,
                        &file)) {
      result = WriteWavHeader(file, dataSize, static_cast<uint16_t>(info->channels),
                              static_cast<uint32_t>(info->rate));
      std::vector<char> piece(pieceSize);
      while (result) {
        int section = 0;
        const long n =
            ov_read(&decoder, piece.data(), static_cast<int>(pieceSize), 0, 2, 1, &section);
        if (n == 0) break;
        // keepGoing is asked after the piece is written, so a stop falls between pieces; an empty
        // function lets the conversion run to its end.
        if (n < 0 || !KFileWriteFile(file, piece.data(), static_cast<uint32_t>(n)) ||
            (keepGoing && !keepGoing())) {
          result = false;
        }
      }
      KFileCloseFile(file);
    }
  }
  ov_clear(&decoder);
  return result;
}

}  // namespace Installer
