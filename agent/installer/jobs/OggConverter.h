// Ogg Vorbis to WAV: game sounds ship as Ogg Vorbis and are installed as 16-bit PCM WAV files
// (a 44-byte header, then the samples as the decoder delivers them, interleaved, little-endian).
//
//   OggConverter::Convert          a whole Ogg image in memory to a WAV image in memory
//   InstallerDecompressOgg         the same, with a status that says what failed
//   OggFileIO::ConvertFileToArchive  an Ogg file read through an archive-library handle into a
//                                  new file of an archive, header first, then piece by piece
//
// A chained stream is one WAV whose header takes the largest rate and channel count met; a part
// with another rate or channel count fails the conversion. Pure functions of their inputs; any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "agent/installer/jobs/JobBytes.h"
#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Installer {

inline constexpr uint32_t kWavHeaderSize = 44;

// The 44-byte header for `dataSize` bytes of 16-bit PCM (the low 32 bits go into both sizes).
std::vector<uint8_t> WavHeader(uint64_t dataSize, uint16_t channels, uint32_t sampleRate);

class OggConverter {
 public:
  // Decodes `data` into `out` (resized to the WAV image); false on any failure, `out` then
  // holding nothing useful.
  static bool Convert(const uint8_t* data, uint32_t size, JobBytes* out);
};

// Convert, with the failure's own error (code 3, detail 108).
InstallerStatus InstallerDecompressOgg(const uint8_t* data, uint32_t size, JobBytes* out);

class OggFileIO {
 public:
  // Asked after each piece; false stops the conversion.
  using Continue = std::function<bool()>;

  // Decodes the file open at `source` into a new file `name` of `archive`, sized from the
  // stream's sample count, in pieces of `pieceSize` bytes. False on any failure; a file created
  // before the failure stays, incomplete, for the caller to deal with.
  static bool ConvertFileToArchive(KFileHandle source, uint64_t archive, const std::string& name,
                                   const Continue& keepGoing, uint32_t pieceSize);
  static bool ConvertToArchive(KFileHandle source, uint64_t archive, const std::string& name,
                               uint32_t pieceSize) {
    return ConvertFileToArchive(source, archive, name, nullptr, pieceSize);
  }
  static bool WriteWavHeader(KFileHandle file, uint64_t dataSize, uint16_t channels,
                             uint32_t sampleRate);
};

}  // namespace Installer
