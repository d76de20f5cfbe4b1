// The writer tests' fixture: a fresh library and folder per test, archives created with the
// installer's settings, files added in pieces, read back and decoded byte by byte, and a child
// process that changes an archive and dies without closing it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/testing/ArchiveDecoder.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"

namespace KavexFixture {

namespace K = Quillmar::Kavex;

// Bytes that compress a little: a 25-byte text with one random bit per byte.
inline Bytes Content(size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("the writer packs sectors "[i % 25] + ((x >> 29) & 1));
  }
  return b;
}

class WriteTest : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
  }

  uint64_t Create(const std::string& name, K::KFileCreateParams* settings = nullptr,
                  uint32_t userData = 0) {
    uint64_t handle = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    if (settings != nullptr) params.settings = *settings;
    params.userDataSize = userData;
    EXPECT_TRUE(KFileCreateArchive(Path(name).c_str(), &handle, &params));
    return handle;
  }

  // Writes `bytes` through a new file in pieces of `piece` bytes.
  static bool Add(uint64_t archive, const std::string& name, const Bytes& bytes, uint32_t flags,
                  size_t piece = 1000) {
    KFileHandle file = nullptr;
    if (!KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(bytes.size()), flags,
                         &file)) {
      return false;
    }
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok; at += piece) {
      const size_t n = std::min(piece, bytes.size() - at);
      ok = KFileWriteFile(file, bytes.data() + at, static_cast<uint32_t>(n));
    }
    KFileCloseFile(file);
    return ok;
  }

  static Bytes ReadBack(uint64_t archive, const std::string& name) {
    KFileHandle file = nullptr;
    if (!KFileOpenFile(archive, name.c_str(), 0, &file)) return {};
    const int64_t size = KFileGetFileSize(file);
    Bytes out(static_cast<size_t>(size > 0 ? size : 0));
    uint32_t read = 0;
    if (!out.empty() &&
        !KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read)) {
      out.assign({0xEE});
    }
    KFileCloseFile(file);
    return out;
  }

  uint64_t Open(const std::string& name, uint32_t flags = 0) {
    uint64_t handle = 0;
    EXPECT_TRUE(KFileOpenArchive(Path(name).c_str(), 0, flags, &handle));
    return handle;
  }

  // In a child process: opens the archive writable, adds a file and ends without closing the
  // archive, as a crash would. Answers the child's exit code.
  int DieAfterAdding(const std::string& archive, const std::string& name, const Bytes& bytes,
                     uint32_t flags) {
    const pid_t child = fork();
    if (child == 0) {
      uint64_t w = 0;
      if (!KFileOpenArchive(Path(archive).c_str(), 0, K::kOpenWritable, &w)) _exit(2);
      _exit(Add(w, name, bytes, flags) ? 0 : 3);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  KavexFixture::Decoded DecodeFile(const std::string& name) {
    return KavexFixture::Decode(Read(Path(name)));
  }
};

}  // namespace KavexFixture
