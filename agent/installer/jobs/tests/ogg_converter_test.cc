// Ogg Vorbis to WAV: the header, the decoded data, and each way a stream is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "agent/installer/archives/testing/ArchiveWriting.h"
#include "agent/installer/jobs/OggConverter.h"
#include "shared/Ogg/OggEncoding.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"

namespace Installer::Testing {
namespace {

using Shared::Ogg::EncodeOgg;
using ::testing::HasSubstr;

uint32_t U32(const JobBytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const JobBytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(OggConverterTest, MonoStreamBecomesA16BitWavImage) {
  const std::string ogg = EncodeOgg(1, 22050, 1000);
  ASSERT_FALSE(ogg.empty());
  JobBytes wav;
  ASSERT_TRUE(OggConverter::Convert(Bytes(ogg), static_cast<uint32_t>(ogg.size()), &wav));
  ASSERT_EQ(wav.size(), 2044u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(U32(wav, 4), 2036u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32(wav, 16), 16u);
  EXPECT_EQ(U16(wav, 20), 1);
  EXPECT_EQ(U16(wav, 22), 1);
  EXPECT_EQ(U32(wav, 24), 22050u);
  EXPECT_EQ(U32(wav, 28), 44100u);
  EXPECT_EQ(U16(wav, 32), 2);
  EXPECT_EQ(U16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(U32(wav, 40), 2000u);
}

TEST(OggConverterTest, RefusedStreamsSayWhy) {
  struct Case {
    const char* name;
    std::string ogg;
    const char* message;
  } cases[] = {
      {"not ogg", std::string(200, 'x'), "ov_open_callbacks="},
      {"three channels", EncodeOgg(3, 22050, 500), "channels=3."},
      {"rate changes in the chain", EncodeOgg(1, 44100, 500, 1) + EncodeOgg(1, 22050, 500, 2),
       "sample rate not constant, 22050:44100."},
      {"channels change in the chain", EncodeOgg(2, 22050, 500, 1) + EncodeOgg(1, 22050, 500, 2),
       "channel count not constant, 1:2."},
  };
  for (const Case& c : cases) {
    JobBytes wav;
    const InstallerStatus status =
        InstallerDecompressOgg(Bytes(c.ogg), static_cast<uint32_t>(c.ogg.size()), &wav);
    EXPECT_EQ(status.Code(), kStatusError) << c.name;
    EXPECT_EQ(status.DetailCode(), kDetailFileProblem) << c.name;
    EXPECT_THAT(status.Message(), HasSubstr(c.message)) << c.name;
    EXPECT_THAT(status.Message(), HasSubstr("(InstallerDecompressOgg)")) << c.name;
    EXPECT_TRUE(wav.empty()) << c.name;
    EXPECT_FALSE(OggConverter::Convert(Bytes(c.ogg), static_cast<uint32_t>(c.ogg.size()), &wav));
  }
}

class OggArchiveTest : public ArchiveTest {};

TEST_F(OggArchiveTest, ConversionIntoAnArchiveStopsWhenAsked) {
  const std::string ogg = EncodeOgg(1, 22050, 5000);
  const std::string source = WriteFile("sound.ogg", ogg);
  for (bool stop : {false, true}) {
    const std::string path = Path(stop ? "stopped.kvx" : "whole.kvx");
    uint64_t archive = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    ASSERT_TRUE(KFileCreateArchive(path.c_str(), &archive, &params));
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileOpenIOFile(source.c_str(), 0x1005, nullptr, 0, &file));
    int asked = 0;
    const bool done = OggFileIO::ConvertFileToArchive(
        file, archive, "sound.wav", [&] { return ++asked, !stop; }, 4096);
    KFileCloseFile(file);
    ASSERT_TRUE(KFileCloseArchive(archive));
    EXPECT_EQ(done, !stop);

    ASSERT_TRUE(KFileOpenArchive(path.c_str(), 0, 0, &archive));
    KFileHandle stored = nullptr;
    ASSERT_TRUE(KFileOpenFile(archive, "sound.wav", 0, &stored));
    if (stop) {
      // The header and the one piece decoded before the callback said no.
      EXPECT_EQ(asked, 1);
      EXPECT_GT(KFileGetFileSize(stored), 44);
      EXPECT_LE(KFileGetFileSize(stored), 44 + 4096);
    } else {
      EXPECT_EQ(KFileGetFileSize(stored), 44 + 5000 * 2);
    }
    KFileCloseFile(stored);
    KFileCloseArchive(archive);
  }
}

}  // namespace
}  // namespace Installer::Testing
