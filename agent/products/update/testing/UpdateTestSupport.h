// Support of the update tests: a patch server on loopback (cpp-httplib) that plays the version
// service, the CDN of torrent files and the web seed of the patch data; a torrent of one patch
// file; and an installer engine that records its runs and "applies" a patch by writing the new
// build into the target's bundle.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/testing/TorrentTestSupport.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/products/update/InstallerRun.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "core/Testing/LoopbackServer.h"

namespace Vedev::Testing {

inline std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Quillmar::Util::MD5(digest, text.data(), text.size());
  return Quillmar::String::BytesToHexText(digest, 16, Quillmar::String::HexCase::kUpper);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One published patch: its data, the torrent with the patch server as web seed, and the names.
struct PublishedPatch {
  std::string data;
  std::string torrent;       // the torrent file's bytes
  std::string torrentPath;   // below the CDN: "torrents/<name>.kvx.<MD5>.torrent"
  std::string fileName;      // the patch file in the torrent
};

class PatchServer {
 public:
  PatchServer()
      : m_server([this](httplib::Server& server) {
          server.Post("/patch", [this](const httplib::Request& request, httplib::Response& reply) {
            std::lock_guard<std::mutex> lock(m_mutex);
            queries.push_back(request.body);
            if (versionDown) {
              reply.status = 503;
              return;
            }
            reply.set_content(versionAnswer, "text/xml");
          });
          server.Get(".*", [this](const httplib::Request& request, httplib::Response& reply) {
            std::lock_guard<std::mutex> lock(m_mutex);
            requests.push_back(request.path);
            auto found = m_files.find(request.path);
            if (found == m_files.end()) {
              reply.status = 404;
              return;
            }
            reply.set_content(found->second, "application/octet-stream");
          });
        }) {}

  // "127.0.0.1:<port>", the CDN host the version answer names.
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }
  std::string Url(const std::string& path) const { return m_server.URL(path); }

  // A patch of `size` bytes published as "<name>" with its torrent; `damaged` serves the data
  // with flipped bytes (every piece fails its check).
  PublishedPatch Publish(const std::string& name, size_t size, uint32_t seed,
                         bool damaged = false) {
    using namespace Shared::BitTorrent::Testing;
    PublishedPatch patch;
    patch.fileName = name;
    patch.data = Content(size, seed);
    const BuiltTorrent built =
        TorrentBuilder().PieceLength(16384).File(name, patch.data).WebSeed(Url("/seed/")).Build();
    patch.torrent = built.bytes;
    patch.torrentPath = "torrents/" + name + "." + Md5Hex(built.bytes) + ".torrent";
    std::string served = patch.data;
    if (damaged) {
      for (char& byte : served) byte = static_cast<char>(~byte);
    }
    Serve("/" + patch.torrentPath, patch.torrent);
    Serve("/seed/" + name, served);
    return patch;
  }
  void Serve(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = content;
  }
  // The answer of the version service for `key`: the CDN, the two patches and the builds.
  void Answer(const std::string& key, const std::string& incremental, const std::string& full,
              int32_t first, int32_t from, int32_t critical) {
    std::lock_guard<std::mutex> lock(m_mutex);
    versionAnswer = "<version><record program=\"Daza\" component=\"cdn\">" + Host() +
                    "</record><record program=\"" + key + "\" component=\"Mac\">" + incremental +
                    ";" + full + ";" + std::to_string(first) + ";" + std::to_string(from) + ";" +
                    std::to_string(critical) + "</record></version>";
  }
  int Requested(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const std::string& request : requests) count += request == path ? 1 : 0;
    return count;
  }

  std::mutex m_mutex;
  std::string versionAnswer;
  bool versionDown = false;
  std::vector<std::string> queries;   // guarded by m_mutex
  std::vector<std::string> requests;  // guarded by m_mutex

 private:
  std::map<std::string, std::string> m_files;  // guarded by m_mutex
  Quillmar::Testing::LoopbackServer m_server;
};

// An installer engine that records each run: its product type, the slots, and the bytes of the
// file in slot 1 at that moment. A run answers `result`; a run that succeeds writes `newBuild`
// into "<slot 30>/<bundle>".
class RecordingInstaller final : public InstallerEngine {
 public:
  struct Record {
    std::string productType;
    std::map<int, std::string> slots;
    std::string data;
  };

  void Reset(std::function<void(double)> progress, std::function<void(int32_t)> impediment)
      override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress = std::move(progress);
    m_impediment = std::move(impediment);
    ++resets;
  }
  int32_t Run(const std::string& productType, const std::vector<std::string>&,
              const std::string&) override {
    Record run;
    run.productType = productType;
    for (int slot = 0; slot < ::Installer::kInstallerParameterCount; ++slot) {
      if (::Installer::IsInstallerParameterSet(slot)) {
        run.slots[slot] = ::Installer::GetInstallerParameter(slot);
      }
    }
    run.data = ReadFile(::Installer::GetInstallerParameter(::Installer::kParamInstallDataFile));
    std::function<void(double)> progress;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      runs.push_back(run);
      progress = m_progress;
    }
    if (progress) progress(0.5);
    if (result == 0 && !bundle.empty()) {
      const std::string plist =
          ::Installer::GetInstallerParameter(::Installer::kParamInstalledProductFolder) + "/" +
          bundle + "/Contents/Info.plist";
      std::ofstream(plist) << "<plist><dict><key>QuillmarFileVersion</key><string>1.2.3."
                           << newBuild << "</string></dict></plist>";
    }
    return result;
  }
  void StopAll() override { ++stops; }
  std::string Message(int32_t kind) override { return kind == 0 ? message : std::string(); }
  int32_t LastErrorCode() override { return lastError; }
  int64_t TotalBytesWritten() override { return 0; }

  std::vector<Record> Runs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return runs;
  }

  std::atomic<int32_t> result{0};
  std::string bundle = "Game.app";
  int32_t newBuild = 200;
  std::string message;
  int32_t lastError = 0;
  std::atomic<int> resets{0};
  std::atomic<int> stops{0};

 private:
  std::mutex m_mutex;
  std::vector<Record> runs;  // guarded by m_mutex
  std::function<void(double)> m_progress;
  std::function<void(int32_t)> m_impediment;
};

}  // namespace Vedev::Testing
