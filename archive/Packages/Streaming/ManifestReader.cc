// Reading manifest text: the line loop, the top-level tags, the entry factory and the nested
// manifests handed to the installed ManifestReader.
#include <atomic>
#include <mutex>
#include <string_view>
#include <vector>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/internal/ManifestText.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/String/String.h"
#include "core/System/URL/ServerList.h"
#include "core/System/URL/ServerURL.h"

namespace Quillmar::Streaming {

namespace {

using Error::kAreaStreaming;

constexpr const char kReadBuffer[] = "ManifestInfo::ReadDirectFileFromBuffer";

// Not owned: whoever installs a reader keeps it alive for as long as manifests may be read.
std::atomic<ManifestReader*> g_reader{nullptr};

// Where the text went wrong, recorded below the system's message.
void RecordPlace(const TextPlace& place, const char* what, const char* text) {
  // At most 64 characters of the offending text are quoted, so a very long line cannot swell the
  // detail.
  Error::SetLastInfoFormat(0, kAreaStreaming, "%s - line %u (byte %u): %s \"%.64s\"", kReadBuffer,
                           static_cast<unsigned>(place.line), static_cast<unsigned>(place.offset),
                           what, text != nullptr ? text : "");
}

void RecordFailure(const char* message) {
  Error::SetLastInfo(0, message, kAreaStreaming);
}

// Line breaks in [begin, end): LF, and CR not followed by LF.
size_t CountBreaks(const char* begin, const char* end) {
  size_t breaks = 0;
  for (const char* at = begin; at < end; ++at) {
    // "a\r\nb\rc" counts two: the CR before the LF is passed over, the LF and the lone CR count.
    // The test against the end comes first so that at[1] is not read beyond the range.
    if (*at == '\n' || (*at == '\r' && (at + 1 == end || at[1] != '\n'))) ++breaks;
  }
  return breaks;
}

// True when the name stays below the folder it is resolved against: not absolute and without a
// ".." component.
bool StaysInBaseFolder(const char* name) {
  if (File::IsAbsolutePath(name) || name[0] == '/' || name[0] == '\\') return false;
  std::string_view rest(name);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("/\\");
    // Only a component that is exactly ".." is refused: "a/../b" fails, "a/..b" passes.
    if (rest.substr(0, end) == "..") return false;
    // Must stop here: npos + 1 wraps to 0, and removing nothing would repeat the last component
    // forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The installed reader; while none is installed, a detail naming the operation and null.
ManifestReader* InstalledReader(const char* operation, const char* what) {
  ManifestReader* reader = g_reader.load();
  if (reader == nullptr) {
    Error::SetLastInfoFormat(0, kAreaStreaming, "%s - no manifest reader - %s", operation,
                             what != nullptr ? what : "");
  }
  return reader;
}

// Counts one open text for the life of a scope, so each early return of ReadDirectFileFromBuffer
// lowers the depth again.
class NestingGuard {
 public:
  explicit NestingGuard(int32_t& depth) : m_depth(depth) { ++m_depth; }
  ~NestingGuard() { --m_depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int32_t& m_depth;
};

}  // namespace

void SetManifestReader(ManifestReader* reader) {
  g_reader.store(reader);
}

// Serves the first load as well as "manifest" lines. The reader fetches the text and hands it to
// ReadDirectFileFromBuffer of the same manifest, so nested reading is a recursion through this
// method.
bool ManifestInfo::ReadFile(const char* pathOrUrl) {
  ManifestReader* reader = InstalledReader("ManifestInfo::ReadFile", pathOrUrl);
  return reader != nullptr && reader->ReadFile(*this, pathOrUrl);
}

bool ManifestInfo::ReadIndirectFile(URL::ServerList* servers, const char* urlPath) {
  ManifestReader* reader = InstalledReader("FileManifest::ReadIndirectFile", urlPath);
  return reader != nullptr && reader->ReadIndirectFile(*this, servers, urlPath);
}

bool ManifestInfo::ReadIndirectFileByURL(const char* url) {
  ManifestReader* reader = InstalledReader("ManifestInfo::ReadIndirectFileByURL", url);
  return reader != nullptr && reader->ReadIndirectFileByURL(*this, url);
}

// Adds the text's entries to those already held, line by line. On failure the entries read so far
// stay; ReadManifestFile is what resets the manifest.
bool ManifestInfo::ReadDirectFileFromBuffer(const char* text, size_t length) {
  if (text == nullptr) {
    text = "";
    length = 0;
  }
  // Checked before hashing and copying, so a text over the limit costs neither.
  if (length > kMaxManifestTextBytes) {
    Error::SetLastInfoFormat(0, kAreaStreaming, "%s - text of %llu bytes is over the limit of %llu",
                             kReadBuffer, static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(kMaxManifestTextBytes));
    return false;
  }
  // Tested before the guard raises the depth, so at most kMaxManifestNesting texts are open at
  // once. A manifest that names itself ends here instead of using up the stack.
  if (m_nesting >= kMaxManifestNesting) {
    Error::SetLastInfoFormat(0, kAreaStreaming, "%s - manifests nested deeper than %d", kReadBuffer,
                             kMaxManifestNesting);
    return false;
  }
  NestingGuard nesting(m_nesting);

  std::array<uint8_t, Util::kMD5DigestSize> digest{};
  Util::MD5(digest.data(), text, length);
  // Added before any line is read, so an outer text's digest stands before those of its nested
  // parts.
  m_digests.push_back(digest);
  // GetDigestText builds its text only when this is empty; without the clearing it would go on
  // giving the list without the new digest.
  m_digestText.clear();

  // A terminated copy to split in place; the caller's text stays as it was.
  std::vector<char> copy(length + 1, '\0');
  if (length > 0) std::copy(text, text + length, copy.begin());

  // The entry that attribute lines apply to. Each text starts with none, so a nested part cannot
  // set attributes on an entry of the outer text.
  Manifests::ManifestItem* current = nullptr;
  TextPlace place;
  char* const begin = copy.data();
  char* const end = begin + length;
  // A zero byte inside the text ends the reading without an error; GetItemTag would report an
  // empty rest as a failure.
  for (char* at = begin; at < end && *at != '\0';) {
    ItemTag item;
    place.offset = static_cast<size_t>(at - begin);
    if (!GetItemTag(at, &item)) {
      RecordPlace(place, "no '=' in line", item.value);
      RecordFailure("ManifestInfo::ReadDirectFileFromBuffer - GetItemTag failed");
      return false;
    }
    // A blank line comes back with a null tag and is passed over. The place moves on only after
    // this call, so details name the line where the item starts.
    if (item.tag != nullptr && !ReadLine(item.tag, item.value, place, current)) return false;
    // Counted in the caller's text, because GetItemTag has overwritten the line ends in the copy
    // with zeros.
    place.line += CountBreaks(text + place.offset, text + place.offset + item.consumed);
    at += item.consumed;
  }
  return true;
}

// The tags for the whole manifest are tested first, then the current entry's attributes, and only
// then is a new entry made. A tag the current entry accepts therefore never starts an entry.
bool ManifestInfo::ReadLine(const char* tag, const char* value, const TextPlace& place,
                            Manifests::ManifestItem*& current) {
  if (String::EqualsNoCase(tag, "version")) {
    m_version = Manifests::ParseInt32(value);
    return m_version != 1;
  }
  // After a nested manifest no entry is current: the nested read may have replaced it.
  if (String::EqualsNoCase(tag, "manifest")) {
    current = nullptr;
    if (ReadFile(value)) return true;
    RecordPlace(place, "cannot read manifest", value);
    RecordFailure("ManifestInfo::ReadDirectFileFromBuffer - manifest tag failed");
    return false;
  }
  if (String::EqualsNoCase(tag, "manifest_partial")) {
    current = nullptr;
    if (ReadPartial(value)) return true;
    RecordPlace(place, "cannot read manifest part", value);
    RecordFailure("ManifestInfo::ReadDirectFileFromBuffer - manifest_partial tag failed");
    return false;
  }
  if (current != nullptr && current->SetAttribute(tag, value)) return true;
  if (m_entriesRead >= m_entryLimit) {
    // Without this the attribute lines of the skipped entry would land on the entry before it.
    current = nullptr;
    RecordPlace(place, "entry past the limit of entries skipped:", tag);
    return true;
  }
  current = CreateItem(tag, value);
  // An unknown tag is recorded but does not end the reading. A file name that leaves the base
  // folder arrives here too, and its attribute lines then find no entry to change.
  if (current == nullptr) {
    RecordPlace(place, "unknown tag", tag);
    RecordFailure("ManifestInfo::ReadDirectFileFromBuffer - Tag Parsing failed");
    return true;
  }
  ++m_entriesRead;
  return true;
}

// Chooses where the part comes from: the server list, filled from the "server" entries read so far
// when it is empty, otherwise the text as a whole URL, and last an empty list. Server lines must
// therefore stand before the partial line that relies on them.
bool ManifestInfo::ReadPartial(const char* urlPath) {
  // The list is locked only for the look at it, not during the download that follows.
  auto hasServers = [this] {
    URL::ScopedServerListLock lock(m_serverList.Get());
    return !m_serverList->Servers().empty();
  };
  if (!hasServers()) {
    URL::ServerURLMap locations;
    for (const auto& [name, server] : m_servers) locations.urls[name] = server.location;
    locations.list = m_serverList;
    locations.AddAll();
  }
  if (hasServers()) return ReadIndirectFile(m_serverList.Get(), urlPath);
  if (ReadIndirectFileByURL(urlPath)) return true;
  Jobs::RefPtr<URL::ServerList> none(new URL::ServerList);
  return ReadIndirectFile(none.Get(), urlPath);
}

Manifests::ManifestItem* ManifestInfo::CreateItem(const char* kind, const char* name) {
  if (kind == nullptr || name == nullptr) return nullptr;
  // A second entry with the same key replaces the first whole; attributes given to the first are
  // not carried over.
  auto store = [name](auto& map, auto item) {
    return &map.insert_or_assign(name, std::move(item)).first->second;
  };
  if (String::EqualsNoCase(kind, "server")) return store(m_servers, Manifests::ServerItem(name));
  if (String::EqualsNoCase(kind, "timeslot")) {
    return store(m_timeslots, Manifests::TimeslotItem(name));
  }
  if (String::EqualsNoCase(kind, "serverpath")) {
    return store(m_serverPaths, Manifests::ServerPathItem(name));
  }
  if (String::EqualsNoCase(kind, "transport")) {
    return store(m_transports, Manifests::TransportItem(name));
  }
  if (String::EqualsNoCase(kind, "parameter")) {
    return store(m_parameters, Manifests::ParameterItem(name));
  }
  if (!String::EqualsNoCase(kind, "file")) return nullptr;

  // A file name from the text becomes a local path that streamed data are written to, so it
  // must stay below the base folder.
  if (!StaysInBaseFolder(name)) {
    Error::SetLastInfoFormat(0, kAreaStreaming,
                             "ManifestInfo::CreateItem - file name leaves the base folder - %s",
                             name);
    return nullptr;
  }
  Manifests::FileItem item(name);
  item.resolvedPath = ResolvePath(name);
  // Names that resolve to the same path share one id, so the later file entry replaces the earlier
  // one. The table's own lock is released again before m_filesMutex is taken.
  const int32_t id = m_pathTable.Register(name, item.resolvedPath.c_str());
  std::unique_lock lock(m_filesMutex);
  return &m_files.insert_or_assign(id, std::move(item)).first->second;
}

}  // namespace Quillmar::Streaming
