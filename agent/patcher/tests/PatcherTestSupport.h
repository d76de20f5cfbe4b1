// Test support of the patcher: archives written with the archive library's writer (plain files,
// patch files, names marked deleted, patch metadata), a product of settings, a manifest of
// archive entries, a listener that records what it hears, and a scripted download that brings
// the pieces of its files to disk in any order and tells a piece listener.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/UpdateComponent.h"
#include "agent/patcher/PatchProduct.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"
#include "core/System/File/Paths.h"
#include "core/System/Log/Log.h"
#include "platform/Testing/TempFolder.h"

namespace Vedev::Testing {

using Bytes = std::vector<uint8_t>;
using Quillmar::Patch::Testing::MD5Of;
using Quillmar::Patch::Testing::PatchOf;

// Version k of the file `seed`: sizes and bytes differ from version to version and file to file.
inline Bytes Contents(int seed, int k, size_t size = 0) {
  Bytes bytes(size != 0 ? size : static_cast<size_t>(1500 + 211 * seed + 97 * k));
  uint32_t x = static_cast<uint32_t>(seed * 7919 + k * 104729 + 1);
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  Quillmar::File::CreateParentDirectories(path.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One file of an archive a test writes.
struct Entry {
  enum Kind { kPlain, kPatch, kDeleted };
  std::string name;
  Bytes bytes;  // the contents; for a patch, the patch itself (PatchOf)
  Kind kind = kPlain;
  Bytes md5;  // when not empty: the digest recorded for a plain file instead of its own
};

inline Entry Plain(std::string name, Bytes bytes) {
  return {std::move(name), std::move(bytes), Entry::kPlain, {}};
}
inline Entry Patch(std::string name, const Bytes& from, const Bytes& to) {
  return {std::move(name), PatchOf(from, to), Entry::kPatch, {}};
}
inline Entry Deleted(std::string name) {
  return {std::move(name), {}, Entry::kDeleted, {}};
}

// Writes a new archive at `path` holding the entries and, when given, "(patch_metadata)".
inline void WriteArchive(const std::string& path, const std::vector<Entry>& entries,
                         const std::string& metadata = "") {
  Quillmar::File::CreateParentDirectories(path.c_str());
  uint64_t archive = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  ASSERT_TRUE(KFileCreateArchive(path.c_str(), &archive, &params)) << path;
  auto add = [&](const std::string& name, const Bytes& bytes, uint32_t flags, const Bytes& md5) {
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(bytes.size()), flags,
                                &file))
        << name;
    if (!bytes.empty()) {
      ASSERT_TRUE(KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()))) << name;
    }
    if (!md5.empty()) {
      ASSERT_TRUE(KFileSetFileMD5(file, md5.data())) << name;
    }
    KFileCloseFile(file);
  };
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case Entry::kPlain:
        add(entry.name, entry.bytes, kCreateCompressed, entry.md5);
        break;
      case Entry::kPatch:
        add(entry.name, entry.bytes, kCreatePatch, {});
        break;
      case Entry::kDeleted:
        ASSERT_TRUE(KFileCreateFileReplacing(archive, entry.name.c_str())) << entry.name;
        break;
    }
  }
  if (!metadata.empty()) add("(patch_metadata)", Bytes(metadata.begin(), metadata.end()), 0, {});
  ASSERT_TRUE(KFileCloseArchive(archive)) << path;
}

// The contents of a file of an open archive, or {0xEE} when it cannot be read.
inline Bytes ReadArchiveFile(uint64_t archive, const std::string& name) {
  KFileHandle file = nullptr;
  if (!KFileOpenFile(archive, name.c_str(), 0, &file)) return {0xEE};
  Quillmar::Kavex::OwnedFileHandle owned(file);
  const int64_t size = KFileGetFileSize(file);
  if (size < 0) return {0xEE};
  Bytes bytes(static_cast<size_t>(size));
  uint32_t read = 0;
  if (size > 0 && (!KFileReadFileAt(file, bytes.data(), 0, static_cast<uint32_t>(size), &read) ||
                   read != size)) {
    return {0xEE};
  }
  return bytes;
}

// The contents of a file of the archive at `path`, opened for the call.
inline Bytes ReadFromArchive(const std::string& path, const std::string& name) {
  uint64_t archive = 0;
  if (!KFileOpenArchive(path.c_str(), 0, 0, &archive)) return {0xEF};
  const Bytes bytes = ReadArchiveFile(archive, name);
  KFileCloseArchive(archive);
  return bytes;
}

// A product made of settings.
class FakeProduct final : public IPatchProduct {
 public:
  PatchSettings GetPatchSettings() const override { return settings; }
  std::string ResolvePath(const std::string& entryName) const override {
    std::string name = entryName;
    std::replace(name.begin(), name.end(), '\\', '/');
    return settings.installDir + "/" + name;
  }
  std::string GetBinaryLaunchPath() const override { return launchPath; }
  bool RunUpdateEvents() override {
    ++updateEventRuns;
    return updateEventsSucceed;
  }

  PatchSettings settings;
  std::string launchPath;
  std::atomic<int> updateEventRuns{0};
  bool updateEventsSucceed = true;
};

// Puts file entries (name relative to `baseFolder`, manifest flags) into the current manifest.
inline void SetManifest(const std::string& baseFolder,
                        const std::vector<std::pair<std::string, int64_t>>& files) {
  std::string text = "version=2\n";
  for (const auto& [name, flags] : files) {
    text += "file=" + name + "\n\tname=" + name + "\n\tsize=1\n\tflags=" + std::to_string(flags) +
            "\n";
  }
  auto manifest = Quillmar::Streaming::GetManifestInfo();
  manifest->SetBaseFolder(baseFolder);
  ASSERT_TRUE(manifest->ReadDirectFileFromBuffer(text.c_str(), text.size()));
}

// What an update listener heard, in order, with a wait for a condition.
class RecordingListener final : public UpdateListener {
 public:
  struct Event {
    std::string kind;  // "error", "impediment", "progress", "init", "section", "complete"
    int32_t source = 0;
    int64_t a = 0;  // code, section
    int64_t b = 0;  // amount
    std::vector<int64_t> totals;
  };

  void OnError(int32_t source, int32_t code) override { Add({"error", source, code, 0, {}}); }
  void OnImpediment(int32_t source, int32_t code) override {
    Add({"impediment", source, code, 0, {}});
  }
  void OnProgress(int32_t source, int32_t section, int64_t amount) override {
    Add({"progress", source, section, amount, {}});
  }
  void OnInitialized(int32_t source, const std::vector<int64_t>& totals, double) override {
    Add({"init", source, 0, 0, totals});
  }
  void OnSectionComplete(int32_t source, int32_t section) override {
    Add({"section", source, section, 0, {}});
  }
  void OnComplete(int32_t source) override { Add({"complete", source, 0, 0, {}}); }

  // Waits up to `seconds` for an event of the kind; false on time-out.
  bool WaitFor(const std::string& kind, double seconds = 10) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return CountLocked(kind) > 0; });
  }
  bool WaitForEnd(double seconds = 10) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      return CountLocked("complete") + CountLocked("error") > 0;
    });
  }
  int Count(const std::string& kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(kind);
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  std::vector<int64_t> SectionsComplete() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int64_t> sections;
    for (const Event& e : m_events) {
      if (e.kind == "section") sections.push_back(e.a);
    }
    return sections;
  }
  std::vector<int64_t> LastTotals() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
      if (it->kind == "init") return it->totals;
    }
    return {};
  }

 private:
  void Add(Event event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(event));
    m_changed.notify_all();
  }
  int CountLocked(const std::string& kind) const {
    return static_cast<int>(
        std::count_if(m_events.begin(), m_events.end(), [&](const Event& e) { return e.kind == kind; }));
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Event> m_events;  // guarded by m_mutex
};

// A torrent whose files are archives on disk. Each file starts at a piece boundary. The pieces
// that hold no archive header or table (the file data between them) start missing: their bytes
// on disk are garbage until Deliver writes the right ones and tells the listener.
class ScriptedDownload {
 public:
  explicit ScriptedDownload(int32_t pieceSize) : m_pieceSize(pieceSize) {}

  // Adds the archive at `path` (already written) as the torrent's next file. With `missing`,
  // its data pieces start missing.
  void AddFile(const std::string& path, bool missing = true) {
    const Bytes bytes = ReadBytes(path);
    File file{path, bytes, m_end};
    const int64_t first = m_end / m_pieceSize;
    const int64_t count = (static_cast<int64_t>(bytes.size()) + m_pieceSize - 1) / m_pieceSize;
    // The data lie between the header and the tables: find them through the archive library.
    int64_t dataStart = static_cast<int64_t>(bytes.size());
    int64_t dataEnd = 0;
    uint64_t archive = 0;
    if (KFileOpenArchive(path.c_str(), 0, 0, &archive)) {
      Quillmar::Kavex::Enumerator* enumerator = nullptr;
      char name[1024];
      if (KFileOpenArchiveEnumerator(archive, "", 3, &enumerator)) {
        while (KFileEnumerateArchive(enumerator, name, sizeof name) == 2) {
          KFileHandle handle = nullptr;
          if (!KFileOpenFile(archive, name, 0, &handle)) continue;
          KFileStoredBlock block;
          KFileGetStoredBlock(handle, &block);
          if (block.storedSize > 0 && std::string(name) != "(patch_metadata)") {
            dataStart = std::min<int64_t>(dataStart, static_cast<int64_t>(block.position));
            dataEnd = std::max<int64_t>(dataEnd,
                                        static_cast<int64_t>(block.position + block.storedSize));
          }
          KFileCloseFile(handle);
        }
        KFileCloseArchiveEnumerator(enumerator);
      }
      KFileCloseArchive(archive);
    }
    for (int64_t p = 0; p < count; ++p) {
      const int64_t from = p * m_pieceSize;
      const int64_t to = from + m_pieceSize;
      const bool data = missing && from >= dataStart && to <= dataEnd;
      m_present.push_back(!data);
      m_level.push_back(0);
      m_owner.push_back(static_cast<int32_t>(m_files.size()));
    }
    m_infos.push_back({static_cast<int32_t>(first),
                       static_cast<int32_t>((m_end + static_cast<int64_t>(bytes.size())) / m_pieceSize),
                       path});
    m_files.push_back(file);
    m_end += count * m_pieceSize;
    for (int64_t p = first; p < first + count; ++p) {
      if (!m_present[static_cast<size_t>(p)]) Scribble(static_cast<int32_t>(p));
    }
  }

  void SetLevel(int32_t piece, int32_t level) { m_level[static_cast<size_t>(piece)] = level; }
  int32_t PieceCount() const { return static_cast<int32_t>(m_present.size()); }
  const std::vector<Shared::BitTorrent::FileInfo>& Files() const { return m_infos; }
  int32_t PieceSize() const { return m_pieceSize; }

  std::vector<int32_t> MissingPieces() const {
    std::vector<int32_t> pieces;
    for (int32_t p = 0; p < PieceCount(); ++p) {
      if (!m_present[static_cast<size_t>(p)]) pieces.push_back(p);
    }
    return pieces;
  }

  Scoped<PriorityInfo> Priorities() const {
    auto table = std::make_unique<Shared::BitTorrent::PieceLevelInfo>();
    for (int32_t p = 0; p < PieceCount(); ++p) {
      const int32_t level = m_level[static_cast<size_t>(p)];
      table->entries.push_back((level << 1) | (m_present[static_cast<size_t>(p)] ? 1 : 0));
      table->highestLevel = std::max(table->highestLevel, level);
    }
    return MakeScoped<PriorityInfo>(std::move(table));
  }

  // The download's first calls: the file list, then the piece priorities.
  void Begin(PieceListener& listener) const {
    listener.OnFilesReady(m_infos, m_pieceSize);
    listener.OnPriorityInfo(Priorities());
  }

  // The piece's bytes on disk, then the notice.
  void Deliver(PieceListener& listener, int32_t piece) {
    Put(piece, false);
    m_present[static_cast<size_t>(piece)] = true;
    listener.OnPieceFinished(piece, false);
  }
  // Bad bytes that failed their check: written, and no notice.
  void Damage(int32_t piece) { Put(piece, true); }
  void Finish(PieceListener& listener) { listener.OnPieceFinished(0, true); }

 private:
  struct File {
    std::string path;
    Bytes bytes;
    int64_t start;
  };

  void Scribble(int32_t piece) { Put(piece, true); }

  void Put(int32_t piece, bool garbage) {
    const File& file = m_files[static_cast<size_t>(m_owner[static_cast<size_t>(piece)])];
    const int64_t from = static_cast<int64_t>(piece) * m_pieceSize - file.start;
    const int64_t to = std::min<int64_t>(from + m_pieceSize, static_cast<int64_t>(file.bytes.size()));
    if (to <= from) return;
    Bytes bytes(static_cast<size_t>(to - from));
    for (int64_t i = from; i < to; ++i) {
      bytes[static_cast<size_t>(i - from)] =
          garbage ? static_cast<uint8_t>(0xA5 ^ i) : file.bytes[static_cast<size_t>(i)];
    }
    // In place, as a download writes: the patcher may be reading the file's other pieces.
    std::fstream out(file.path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(from);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const int32_t m_pieceSize;
  int64_t m_end = 0;
  std::vector<File> m_files;
  std::vector<Shared::BitTorrent::FileInfo> m_infos;
  std::vector<bool> m_present;
  std::vector<int32_t> m_level;
  std::vector<int32_t> m_owner;
};

// A fresh archive library, delta hooks, log folder and manifest per test, in a temporary folder.
class PatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    Quillmar::Patch::InstallDeltaHooks();
    Quillmar::Log::ResetForTesting();
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_folder.Path().c_str()));
  }
  void TearDown() override {
    Quillmar::Streaming::DropManifestInfo();
    Quillmar::Kavex::ResetArchiveLibraryForTesting();
    Quillmar::Log::ResetForTesting();
  }

  std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }

  // A game installed in "game", its data in "game/Data", at build 101, in enUS, with versioned
  // archives named "<dataset>/<prefix>-<build>.KVX".
  Scoped<FakeProduct> MakeGame() const {
    auto product = MakeScoped<FakeProduct>();
    PatchSettings& s = product->settings;
    s.installDir = Path("game");
    s.dataDir = Path("game/Data");
    s.selectedLocale = "enUS";
    s.targetBuild = 101;
    s.updateRegex = "(?P<dataset>\\w+)/(?P<prefix>\\w+)-(?P<build>\\d+)\\.KVX$";
    return product;
  }
  std::string GameData(const std::string& name) const { return Path("game/Data/" + name); }

  // Everything written to a log of the Vedev so far ("Logs/ZozuvEzaroz.log", ...).
  std::string LogText(const char* log) {
    Quillmar::Log::Flush(0);
    std::string stem(log);
    stem = stem.substr(0, stem.rfind('.'));
    std::string text;
    const std::string command = "cat " + Path(stem) + "-*.log 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
      pclose(pipe);
    }
    return text;
  }

  Quillmar::Testing::TempFolder m_folder{"patcher"};
};

}  // namespace Vedev::Testing
