/*
 * Finds a named resource and hands out a reader for its bytes. OpenResource expands the name into
 * candidates and asks the current source for each in turn, so opening doubles as the test for
 * existence; ReadResource drains the reader it gets into a string. The mutex on the folder list is
 * released before a source is called.
 */
#include "launcher/product/Resources.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Corvane {
namespace {

std::mutex g_foldersMutex;
std::vector<std::string>& Folders() {  // guarded by g_foldersMutex
  static std::vector<std::string> folders;
  return folders;
}

// Open must succeed before Read or Rewind is used; QtResourceSource hands out only opened readers.
// The file closes with the reader.
class QtResourceReader final : public ResourceReader {
 public:
  explicit QtResourceReader(const QString& name) : m_file(name) {}
  bool Open() { return m_file.open(QIODevice::ReadOnly); }
  int64_t Read(void* buffer, size_t size) override {
    return m_file.read(static_cast<char*>(buffer), static_cast<qint64>(size));
  }
  bool Rewind() override { return m_file.seek(0); }

 private:
  QFile m_file;
};

class QtResourceSource final : public ResourceSource {
 public:
  std::unique_ptr<ResourceReader> Open(const std::string& name) override {
    auto reader = std::make_unique<QtResourceReader>(QString::fromStdString(name));
    if (!reader->Open()) return nullptr;
    return reader;
  }
};

// Holds its own copy of the bytes, so the map may change meanwhile. The cursor never passes the
// end, which keeps the subtraction in Read from wrapping: 5 bytes read in fours give 4, 1, then 0.
class MemoryReader final : public ResourceReader {
 public:
  explicit MemoryReader(const std::string& bytes) : m_bytes(bytes) {}
  int64_t Read(void* buffer, size_t size) override {
    const size_t count = std::min(size, m_bytes.size() - m_cursor);
    std::memcpy(buffer, m_bytes.data() + m_cursor, count);
    m_cursor += count;
    return static_cast<int64_t>(count);
  }
  bool Rewind() override {
    m_cursor = 0;
    return true;
  }

 private:
  std::string m_bytes;
  size_t m_cursor = 0;
};

Quillmar::Platform::ServiceSlot<ResourceSource> g_sourceSlot;

}  // namespace

void AddResourceSearchFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_foldersMutex);
  Folders().push_back(folder);
}

void ClearResourceSearchFoldersForTesting() {
  std::lock_guard<std::mutex> lock(g_foldersMutex);
  Folders().clear();
}

std::vector<std::string> ResourceCandidates(const std::string& name) {
  std::vector<std::string> candidates;
  // A bare resource name (":Name", not ":/path") is looked for in the search folders first.
  if (name.size() > 1 && name[0] == ':' && name[1] != '/') {
    std::lock_guard<std::mutex> lock(g_foldersMutex);
    for (const std::string& folder : Folders()) {
      // The leading ':' makes back() valid even for an empty folder. "/qor" and "/qor/" give the
      // same path.
      std::string path = ":" + folder;
      if (path.back() != '/') path += '/';
      candidates.push_back(path + name.substr(1));
    }
  }
  candidates.push_back(name);
  return candidates;
}

ResourceSource& GetResourceSource() {
  return g_sourceSlot.GetOrSystem<QtResourceSource>();
}

ResourceSource* SetResourceSourceForTesting(ResourceSource* source) {
  return g_sourceSlot.Install(source);
}

std::unique_ptr<ResourceReader> OpenResource(const std::string& name) {
  for (const std::string& candidate : ResourceCandidates(name)) {
    if (std::unique_ptr<ResourceReader> reader = GetResourceSource().Open(candidate)) {
      return reader;
    }
  }
  return nullptr;
}

bool ReadResource(const std::string& name, std::string* bytes) {
  std::unique_ptr<ResourceReader> reader = OpenResource(name);
  if (reader == nullptr) return false;
  // Cleared only once the resource is open: a missing one leaves the caller's string as it was, a
  // read error leaves the part read so far.
  bytes->clear();
  char chunk[65536];
  for (;;) {
    const int64_t got = reader->Read(chunk, sizeof chunk);
    if (got < 0) return false;
    // Only 0 ends the loop; a short chunk is appended and reading goes on.
    if (got == 0) return true;
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

// Each call makes a new reader with its own cursor at 0.
std::unique_ptr<ResourceReader> MemoryResourceSource::Open(const std::string& name) {
  auto it = resources.find(name);
  if (it == resources.end()) return nullptr;
  return std::make_unique<MemoryReader>(it->second);
}

}  // namespace Corvane
