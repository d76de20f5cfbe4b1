// The fixture of the end-to-end tests of streamed archives: an archive made by the writer (zlib
// sectors with sector checksums, raw-data MD5s) whose bytes lie only on a cpp-httplib server on
// loopback, a manifest naming it, and streaming started for the game folder, so that the test
// opens and reads the archive through the public archive API as a game would.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/testing/TransportTestSupport.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/Log/Log.h"
#include "platform/Testing/TempFolder.h"

namespace Quillmar::Streaming::Testing {

using Bytes = std::string;

// One file of the archive.
struct ArchivedFile {
  std::string name;
  Bytes content;
  bool compressed = true;
};

// Little-endian fields of on-disk bytes.
inline uint32_t Le32(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
inline uint64_t Le64(const Bytes& bytes, size_t at) {
  return Le32(bytes, at) | uint64_t{Le32(bytes, at + 4)} << 32;
}

inline constexpr uint32_t kRawChunk = 4096;
inline constexpr int64_t kBlock = 16384;  // the streaming chunk size, the partial file's blocks
inline constexpr const char* kServerPath = "/root/files/game.kvx";

class StreamedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    File::ShutdownFileSystem();
    Kavex::ResetArchiveLibraryForTesting();
    TransportSettings::ResetForTesting();
    TransportSettings::SetServerSwitchTimeForTesting(50);
    TransportSettings::SetTimeout(2000);
    SetLoadRetryPauseForTesting(1);
    m_temp.emplace("quillmar-streamed-archive");
    m_dir = m_temp->Path();
    m_game = m_dir + "/game";
    ASSERT_EQ(mkdir(m_game.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_game + "/data").c_str(), 0755), 0);
    m_archivePath = m_game + "/data/game.kvx";
    Log::ResetForTesting();
    Log::SetChannelOption(0, Log::kOptionFolder, reinterpret_cast<uintptr_t>(m_dir.c_str()));
    Error::SetLastInfoObject(nullptr);
  }
  void TearDown() override {
    if (m_archive != 0) KFileCloseArchive(m_archive);
    ShutdownStreaming();
    Kavex::ResetArchiveLibraryForTesting();
    SetManifestReader(nullptr);
    DropManifestInfo();
    File::ShutdownFileSystem();
    TransportSettings::ResetForTesting();
    SetLoadRetryPauseForTesting(100);
    Log::ResetForTesting();
    m_temp.reset();
    Error::SetLastInfoObject(nullptr);
  }

  // Mixed bytes: runs that compress and runs that do not (whose sectors are stored raw and so
  // carry sector checksums).
  static Bytes Content(size_t size, uint32_t seed) {
    Bytes out(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
      state = state * 1103515245u + 12345u;
      out[i] = (i / 5000) % 2 == 0 ? "a streamed game's data "[i % 23] : static_cast<char>(state >> 16);
    }
    return out;
  }

  // Writes the archive with `files` (made up when empty) and puts its bytes on the server; the
  // manifest names it as data/game.kvx.
  void MakeArchive(std::vector<ArchivedFile> files = {}) {
    if (files.empty()) {
      for (int i = 0; i < 12; ++i) {
        files.push_back({"data\\file" + std::to_string(i) + ".bin",
                         Content(3000 + 9000 * static_cast<size_t>(i), 100 + i), i != 5});
      }
    }
    m_files = files;
    const std::string build = m_dir + "/build.kvx";
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    params.settings.forceVersion3 = 1;
    params.settings.rawChunkSize = kRawChunk;
    uint64_t writer = 0;
    ASSERT_TRUE(KFileCreateArchive(build.c_str(), &writer, &params));
    for (const ArchivedFile& f : files) {
      KFileHandle out = nullptr;
      const uint32_t flags = f.compressed ? kCreateCompressed : 0x80000000u;
      ASSERT_TRUE(
          KFileCreateFile(writer, f.name.c_str(), static_cast<uint32_t>(f.content.size()), flags,
                          &out));
      ASSERT_TRUE(KFileWriteFile(out, f.content.data(), static_cast<uint32_t>(f.content.size())));
      KFileCloseFile(out);
    }
    ASSERT_TRUE(KFileCloseArchive(writer));
    m_bytes = ReadAll(build);
    std::remove(build.c_str());
    m_server.Put(kServerPath, m_bytes);
    WriteAll(m_dir + "/manifest.txt",
             "version=2\r\nserver=main\r\n\tlocation=" + m_server.Base() +
                 "/root/\r\n\tmaxretry=2\r\nserverpath=sp\r\n\tpath=files/\r\n"
                 "file=data/game.kvx\r\n\tname=game.kvx\r\n\tsize=" +
                 std::to_string(m_bytes.size()) + "\r\n\tfileversion=7\r\n\tpath=sp\r\n");
  }

  bool Start() {
    return InitializeStreaming((m_dir + "/manifest.txt").c_str(), m_game.c_str(), nullptr,
                               nullptr);
  }
  bool OpenArchive() { return KFileOpenArchive(m_archivePath.c_str(), 0, 0, &m_archive); }
  void CloseArchive() {
    if (m_archive != 0) KFileCloseArchive(m_archive);
    m_archive = 0;
  }
  void Stop() {
    CloseArchive();
    ShutdownStreaming();
  }

  // The whole file through KFileReadFile; empty when the read fails.
  Bytes ReadFile(const ArchivedFile& f) {
    KFileHandle file = nullptr;
    Bytes out(f.content.size(), '\0');
    uint32_t read = 0;
    if (!KFileOpenFile(m_archive, f.name.c_str(), 0, &file) ||
        !KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read) ||
        read != out.size()) {
      out.clear();
    }
    KFileCloseFile(file);
    return out;
  }

  // The stored place of a file: data position and stored size.
  std::pair<int64_t, int64_t> StoredPlace(const ArchivedFile& f) {
    KFileHandle file = nullptr;
    std::pair<int64_t, int64_t> place{-1, -1};
    if (KFileOpenFile(m_archive, f.name.c_str(), 0, &file)) {
      place = {KFileGetFileDataPosition(file), KFileGetFileCompressedSize(file)};
    }
    KFileCloseFile(file);
    return place;
  }

  // The partial-file blocks the server was asked for.
  std::set<int64_t> RequestedBlocks() {
    std::set<int64_t> blocks;
    for (const std::string& seen : m_server.Seen()) {
      long long first = 0;
      long long last = 0;
      if (std::sscanf(seen.c_str(), "/root/files/game.kvx bytes=%lld-%lld", &first, &last) != 2)
        continue;
      for (long long b = first / kBlock; b <= last / kBlock; ++b) blocks.insert(b);
    }
    return blocks;
  }

  // The blocks whose bits are set in the partial file's bitfield on disk.
  std::set<int64_t> PresentBlocksOnDisk() {
    const Bytes disk = ReadAll(m_archivePath);
    std::set<int64_t> blocks;
    const int64_t n = (static_cast<int64_t>(m_bytes.size()) + kBlock - 1) / kBlock;
    if (disk.size() < m_bytes.size() + static_cast<size_t>((n + 7) / 8)) return blocks;
    for (int64_t b = 0; b < n; ++b) {
      if ((static_cast<uint8_t>(disk[m_bytes.size() + b / 8]) >> (b % 8)) & 1) blocks.insert(b);
    }
    return blocks;
  }

  std::string RepairLog() const { return ReadAll(m_dir + "/" + Log::kRepairLogName); }

  // Whether the calling thread's error details hold the text with the code.
  static bool HasDetail(int32_t code, const std::string& text) {
    for (const Error::Detail* d = Error::GetLastInfo(); d != nullptr; d = d->next) {
      if (d->code == code && d->text != nullptr && text == d->text) return true;
    }
    return false;
  }

  static Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string m_dir;
  std::optional<Quillmar::Testing::TempFolder> m_temp;  // holds m_dir
  std::string m_game;
  std::string m_archivePath;
  std::vector<ArchivedFile> m_files;
  Bytes m_bytes;  // the archive as the server has it
  FileServer m_server;
  uint64_t m_archive = 0;
};

}  // namespace Quillmar::Streaming::Testing
