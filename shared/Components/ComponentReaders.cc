// The readers of the locator kinds.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "shared/Components/BundleVersion.h"
#include "shared/Components/ComponentRecords.h"
#include "shared/Components/ExecutableSection.h"
#include "shared/Version/VersionPath.h"

namespace Version {

namespace {

// Closes a C stream when the scope ends.
struct StreamCloser {
  void operator()(FILE* file) const { fclose(file); }
};

// Reads `count` bytes at `offset` of the file into *text; false when it cannot be opened or the
// bytes do not come whole.
bool ReadFileBytes(const std::string& path, int64_t offset, uint32_t count, std::string* text) {
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path.c_str(),
                            Quillmar::File::kModeRead | Quillmar::File::kModeExistingOnly, &handle))
    return false;
  text->assign(count, '\0');
  // A count of 0 succeeds once the file has opened, without a read.
  const bool read =
      count == 0 || Quillmar::File::ReadAtExact(handle, text->data(), offset, count, 0);
  Quillmar::File::Close(handle);
  return read;
}

// Where "<archive>#<folder>" splits: at the first '#', unless the archive's own path holds one
// ("/Games/C#/Base.KVX#Sub"): then at the first '#' before which an archive file exists. A
// path that names a file whole has no folder.
size_t ArchiveSplit(const std::string& path) {
  const size_t first = path.find('#');
  // For "/Games/C#/Base.KVX#Sub" the first '#' is at 8, but "/Games/C" is no file, so the loop
  // goes on to the one at 18, where "/Games/C#/Base.KVX" is. The folder is then "Sub".
  for (size_t hash = first; hash != std::string::npos; hash = path.find('#', hash + 1)) {
    if (Quillmar::File::GetFileType(path.substr(0, hash).c_str()) == Quillmar::File::kKindFile)
      return hash;
  }
  // No prefix named a file, so the '#' may belong to the archive's own path, as in
  // "/Games/C#/Base.KVX". If the whole path is no file either, the first '#' is the split.
  if (first != std::string::npos &&
      Quillmar::File::GetFileType(path.c_str()) == Quillmar::File::kKindFile)
    return std::string::npos;
  return first;
}

}  // namespace

bool ReadComponentFile(const std::string& bundlePath, std::vector<VersionRecord>& records) {
  records.clear();
  std::string path;
  JoinPath(path, bundlePath, "Contents");
  JoinPath(path, path, "Resources");
  JoinPath(path, path, kComponentFileName);
  // The size is bounded here, before the cast to 32 bits and before memory is set aside for the
  // text.
  Quillmar::File::FileInfo info;
  if (!Quillmar::File::GetFileInfoByName(path.c_str(), &info) || info.regularFlag == 0 ||
      info.size < 0 || info.size > kMaxComponentXmlBytes)
    return false;
  std::string xml;
  return ReadFileBytes(path, 0, static_cast<uint32_t>(info.size), &xml) &&
         ReadComponentXml(records, bundlePath, xml);
}

bool ReadArchiveComponentFile(const std::string& path, std::vector<VersionRecord>& records) {
  records.clear();
  if (path.empty()) return false;
  const size_t hash = ArchiveSplit(path);
  // With npos as the split, substr takes the whole path as the archive.
  const std::string archivePath = path.substr(0, hash);
  const std::string folder = hash == std::string::npos ? std::string() : path.substr(hash + 1);
  std::string name = kComponentFileName;
  // An empty folder, from a path without a split or one ending in '#', looks for the bare file
  // name at the archive's top.
  if (!folder.empty()) JoinPath(name, folder, kComponentFileName);
  uint64_t archive = 0;
  if (!KFileOpenArchive(archivePath.c_str(), 0, 0, &archive)) return false;
  std::string xml;
  void* buffer = nullptr;
  uint32_t size = 0;
  // One zero byte after the contents: the text ends at the first zero byte either way.
  if (KFileLoadFile(archive, name.c_str(), &buffer, &size, 1, 0)) {
    // The text is copied out before the buffer is released, and the copy stops at the first zero
    // byte.
    xml = static_cast<const char*>(buffer);
    KFileUnloadFile(buffer);
  }
  // Reached whether or not the load worked. A failed load leaves the text empty, which is not
  // well-formed XML, so the result is false.
  KFileCloseArchive(archive);
  return ReadComponentXml(records, path, xml);
}

bool ReadComponentSection(const std::string& executablePath, std::vector<VersionRecord>& records) {
  records.clear();
  // unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
  std::unique_ptr<FILE, StreamCloser> file(fopen(executablePath.c_str(), "rb"));
  if (file == nullptr) return false;
  std::string xml;
  return ReadExecutableSection(xml, file.get(), kComponentSegment, kComponentSection) &&
         ReadComponentXml(records, executablePath, xml);
}

bool ReadComponentAtOffset(const std::string& path, std::vector<VersionRecord>& records) {
  records.clear();
  Quillmar::File::FileInfo info;
  std::string word;
  // The file must hold at least the four bytes of the offset word.
  if (!Quillmar::File::GetFileInfoByName(path.c_str(), &info) || info.size < 4 ||
      !ReadFileBytes(path, 0, 4, &word))
    return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  // The bytes are widened to unsigned before shifting, so a high byte of 0x80 or more does not
  // shift into the sign bit of an int. Bytes 10 01 00 00 in hex give 0x110, or 272.
  const uint32_t offset =
      uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
  // Keeps the subtraction below from going negative. An offset equal to the size passes and gives
  // an empty text, which the XML reader refuses.
  if (offset > info.size) return false;
  // Offset 272 in a file of 1000 bytes gives 728; a longer remainder is cut to the limit.
  const uint32_t count =
      static_cast<uint32_t>(std::min<int64_t>(info.size - offset, kMaxComponentXmlBytes));
  std::string xml;
  if (!ReadFileBytes(path, offset, count, &xml)) return false;
  // Cuts the text at its first zero byte. The string's own terminator bounds the scan, so a text
  // without one keeps its full length.
  xml.resize(std::strlen(xml.c_str()));
  return ReadComponentXml(records, path, xml);
}

bool ReadBundleRecord(const std::string& bundlePath, std::vector<VersionRecord>& records) {
  records.clear();
  int32_t parts[4];
  if (!ReadBundleVersion(bundlePath, parts)) return false;
  records.emplace_back(ProgramCode::FromText(parts[0] != 0 ? "Qor" : "QorT"),
                       ProgramCode::FromText("Game"), bundlePath, std::to_string(parts[3]));
  return true;
}

bool LocateComponents(int32_t kind, const std::string& path, std::vector<VersionRecord>& records) {
  // The readers clear the list themselves, but an empty path or an unknown kind returns without
  // reaching one.
  records.clear();
  if (path.empty()) return false;
  switch (kind) {
    case kLocatorBundleFile:
    case kLocatorServiceBundleFile:
      return ReadComponentFile(path, records);
    case kLocatorBundleVersion:
      return ReadBundleRecord(path, records);
    case kLocatorArchiveFile:
      return ReadArchiveComponentFile(path, records);
    case kLocatorExecutableSection:
      return ReadComponentSection(path, records);
    case kLocatorFileAtOffset:
      return ReadComponentAtOffset(path, records);
    // Kind 1 ends here too, along with numbers that have no reader.
    default:
      return false;
  }
}

}  // namespace Version
