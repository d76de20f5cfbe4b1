/*
 * Compares two versions of a game folder and publishes their differences as a signed patch archive
 * with a torrent. ReadGameSide loads a folder into memory, PatchEntries turns two such sides into
 * named entries, and WriteArchive stores them. PublishDemoPatch then signs the archive, makes the
 * torrent and names it by a digest, an order that matters because the torrent has to cover the
 * signature. PublishBuildFiles writes a configuration and a manifest into the same web folder, and
 * DemoPublicKeyText gives out the public half of the signing key.
 */
#include "tools/maker/DemoPatch.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "archive/Packages/Kavex/Enumerator.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/Signature.h"
#include "archive/Packages/Util/Patch/LegacyWrite.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Hash/SHA1.h"
#include "tools/maker/DemoTorrent.h"

namespace Maker {
namespace {

namespace fs = std::filesystem;

// The demo's key pair, made once for the demo (2048 bits, little-endian bytes as hexadecimal
// digits, the lines of a key file): its private half is here for all to read.
constexpr const char* kDemoKeyText =
    "modulus "
    "39e143c62d2c2d9589017e21e403555c3feadd225b277ecece3a7efe948fcf4b938ecc38037211873ebd78ab06c15a28"
    "7439d66bb1ed435bc206c4c0bdd8245f4ea5b99bc040782796412f3eed1101f388dd18f8efb4db2421b63657e155e545"
    "10e178c9cc1b310e0bf725a5b8e3d21abd08355fa96c14a183ab2a4ce09238b8fb87061490592a111fdd47e5cfd30949"
    "4dc4f470e58f2a7aebecc946524aea1e221ab72fbb0ad16e08b7c12df2e7e2af6fbe944a206712251aa600f0af1cb1cd"
    "2f3e665faae034e88fa6bf8f7ebf867fb5359a563d60f1ca08f26cce9b5a99862c1e136332c1f6f724a47422baeb0f89"
    "67034d040d5a2fa7d38548b018da24ec"
    "\n"
    "exponent 01000100\n"
    "private "
    "61288b6d6fc74014a406d5f001abe8e7b01d255b37422ae3396cf17434306246289d36b60dcc17e1e62a970c1ba79ebb"
    "ddd02d31eab22b12733eb5b95fa0372bc4e9b37e5c91c4881a860cb424e3ce643815720a2395cc8fc53ea7e76922bf23"
    "a32d88203ddbf81d29c6305efd0c0e1e0691ea9b42a1a41c17973d7d2ebd04bf3855c181210ec7c6285f7ab79d3f4e4c"
    "167b06d92490f1479ebe8667f98718222715ff73e78d289edf903c08b340664f22f9ea35c3ade670a4fdb94aee9e62a2"
    "fe97b2447d7e8e4bed7bc8eea7f9e775f1aee9311a93adeb06cb0b678f7388dbc690330bd353ec4f00f0e390aded4537"
    "1f757040b55861a0837bcf80ed063606"
    "\n";

// The purpose text of the installer's patch key.
constexpr const char* kPatchPurpose = "QMPATCH";
// Used both as a disk path below `www` and as a URL path. It starts and ends with a slash, so the
// web seed put before it must not end in one.
constexpr const char* kPatchFolder = "/demo/patches/";
constexpr const char* kTables = "InstallCD\\ALL\\Global\\Unpack\\";

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The extension is compared with its dot and without regard to case, so "base.KVX" is an archive.
// "Base.Kv2Data" is not, and is therefore handled as one loose file.
bool IsArchive(const fs::path& path) {
  return strcasecmp(path.extension().string().c_str(), ".kvx") == 0;
}

// The named files of the archive at `path`.
bool ReadArchive(const std::string& path, std::map<std::string, std::string>* files,
                 std::string* error) {
  uint64_t archive = 0;
  if (!KFileOpenArchive(path.c_str(), 0, 0, &archive)) return Fail(error, "cannot open " + path);
  Quillmar::Kavex::Enumerator* names = nullptr;
  bool ok = KFileOpenArchiveEnumerator(
      archive, "", Quillmar::Kavex::kEnumerateRecursive | Quillmar::Kavex::kEnumerateFiles,
      &names);
  char name[1024];
  while (ok) {
    // Each step yields a file, a folder or the end. Folders are passed over, since the recursive
    // enumeration also reaches the files in them; another result ends the loop as a failure.
    const int step = KFileEnumerateArchive(names, name, sizeof name);
    if (step == Quillmar::Kavex::kEnumerateEnd) break;
    if (step != Quillmar::Kavex::kEnumerateFile) {
      ok = step == Quillmar::Kavex::kEnumerateFolder;
      continue;
    }
    KFileHandle file = nullptr;
    ok = KFileOpenFile(archive, name, 0, &file);
    // The size is -1 when the file did not open, which keeps the buffer empty and lets the check
    // below fail without a read.
    const int64_t size = ok ? KFileGetFileSize(file) : -1;
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    uint32_t done = 0;
    ok = ok && size >= 0 &&
         (bytes.empty() ||
          KFileReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &done));
    if (file != nullptr) KFileCloseFile(file);
    if (ok) (*files)[name] = std::move(bytes);
  }
  // Reached after success and failure alike, so the enumerator is closed before the archive it
  // walks in both cases.
  if (names != nullptr) KFileCloseArchiveEnumerator(names);
  KFileCloseArchive(archive);
  return ok || Fail(error, "cannot read the files of " + path);
}

// The patch data that makes `to` out of `from` (null: a new file): for files of one length a
// difference, else the new file whole.
std::string PatchData(const std::string* from, const std::string& to) {
  // A readme that goes from "version 1" to "version 2" keeps its length and gets a difference;
  // from "version 9" to "version 10" it grows by a byte and is stored whole.
  if (from == nullptr || from->size() != to.size()) return Quillmar::Patch::LegacyCopyPatch(to);
  return Quillmar::Patch::LegacyDifferencePatch(*from, to);
}

// What the patch archive holds, by name.
using Entries = std::map<std::string, std::string>;

// Builds everything the patch holds. In patch.lst a changed or new file has four fields: name,
// patch data entry, place of the old file, and name again. A file gone from the archives has a
// line starting with "D:". Loose files that are gone are listed in delete.lst instead.
Entries PatchEntries(const GameSide& from, const GameSide& to, const std::string& control) {
  Entries entries;
  std::string list, hdfiles, deletes;
  int data = 0;
  const auto addData = [&](const std::string* old, const std::string& fresh) {
    // The counter is raised first, so the entries run from data\1.patch upwards, shared by
    // archived and loose files. The returned name links the list line to its data.
    const std::string name = "data\\" + std::to_string(++data) + ".patch";
    entries[name] = PatchData(old, fresh);
    return name;
  };
  // Files inside archives: the new side's names against those of every old archive.
  std::map<std::string, std::pair<std::string, const std::string*>> old;  // name -> archive
  for (const auto& [archive, files] : from.archives) {
    // The map points at the bytes inside `from` instead of copying them, so `from` must stay
    // unchanged while it is in use. If two archives hold the same name, the one visited last
    // counts.
    for (const auto& [name, bytes] : files) old[name] = {archive, &bytes};
  }
  std::set<std::string> fresh;
  for (const auto& [archive, files] : to.archives) {
    for (const auto& [name, bytes] : files) {
      // Recorded before the check for unchanged content; otherwise each unchanged file would be
      // missing from `fresh` and get a deletion line below.
      fresh.insert(name);
      const auto was = old.find(name);
      if (was != old.end() && *was->second.second == bytes) continue;
      if (was != old.end()) {
        // The third field names the old archive the file came from. A changed Data\base-0.bin
        // could read: Data\base-0.bin;data\1.patch;base\Data\base.KVX;Data\base-0.bin.
        list += name + ";" + addData(was->second.second, bytes) + ";base\\" +
                Backslashed(was->second.first) + ";" + name + "\n";
      } else {
        // With no old file there is no archive to name, so the third field is just "base" and the
        // data is the whole file.
        list += name + ";" + addData(nullptr, bytes) + ";base;" + name + "\n";
      }
    }
  }
  for (const auto& [name, where] : old) {
    if (fresh.count(name) == 0) list += "D:" + name + ";base\n";
  }
  for (const auto& [path, bytes] : to.loose) {
    const auto was = from.loose.find(path);
    if (was != from.loose.end() && was->second == bytes) continue;
    const std::string name = Backslashed(path);
    list += name + ";" + addData(was != from.loose.end() ? &was->second : nullptr, bytes) +
            ";base;" + name + "\n";
    // A changed or new loose file is named here as well as in patch.lst, which sets it apart from
    // the files inside archives.
    hdfiles += name + ";base\n";
  }
  for (const auto& [path, bytes] : from.loose) {
    if (to.loose.count(path) == 0) deletes += Backslashed(path) + "\n";
  }
  const std::string tables = kTables;
  entries[tables + "Localization.xml"] =
      "<localization>\n"
      "InstallSuccessful The patch was applied.\n"
      "Installing%sInto%s Installing %s into %s\n"
      "Installing%s Installing %s\n"
      "Migrating%sInto%s Moving %s into %s\n"
      "UnknownExtension game data\n"
      "InstallationIsLocale%sButPatchIsForLocale%s The game is %s, the patch is for %s.\n"
      "</localization>\n";
  entries[tables + "ProductData.xml"] =
      "<product_data>\nProductName Tales of Emberfal Demo\n"
      "DisplayProductName Tales of Emberfal Demo\n</product_data>\n";
  entries["patch.cmd"] = control;
  entries["patch.lst"] = list;
  entries["hdfiles.lst"] = hdfiles;
  entries["delete.lst"] = deletes;
  entries["revert.lst"] = "";
  return entries;
}

bool WriteArchive(const std::string& path, const Entries& entries, std::string* error) {
  fs::create_directories(fs::path(path).parent_path());
  // An archive left by an earlier run under this name already has a signature block at its end, so
  // it is removed and the new one starts from nothing.
  fs::remove(path);
  uint64_t archive = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  if (!KFileCreateArchive(path.c_str(), &archive, &params)) {
    return Fail(error, "cannot create " + path);
  }
  bool ok = true;
  for (const auto& [name, bytes] : entries) {
    KFileHandle file = nullptr;
    // Once an entry fails, `ok` short-circuits the rest and `file` stays null, so nothing more is
    // created or closed. Empty entries, such as hdfiles.lst when no loose file changed, are
    // created without a write.
    ok = ok &&
         KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(bytes.size()), 0, &file) &&
         (bytes.empty() ||
          KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    if (file != nullptr) KFileCloseFile(file);
  }
  // The close call stands first so that it runs even after a failure, and its own result counts
  // towards success.
  ok = KFileCloseArchive(archive) && ok;
  return ok || Fail(error, "cannot write " + path);
}

// Appends the signature block over the archive's bytes and the purpose.
bool Sign(const std::string& path, bool damaged, std::string* error) {
  Quillmar::Kavex::SignatureKey key;
  std::vector<uint8_t> secret;
  if (!Quillmar::Kavex::ParseSignatureKeyText(kDemoKeyText, &key, &secret)) {
    return Fail(error, "the demo key does not read");
  }
  // The purpose text enters the digest but is not written to the file, so a checker has to append
  // the same text before hashing.
  const std::string bytes = ReadWhole(path) + kPatchPurpose;
  uint8_t digest[Quillmar::Util::kSHA1DigestSize];
  Quillmar::Util::SHA1(digest, bytes.data(), bytes.size());
  // The block is a tag followed by a signature as long as the modulus: 256 bytes for the 2048-bit
  // key, plus the tag.
  std::vector<uint8_t> block(key.modulus.size() + Quillmar::Kavex::kSignatureTagSize);
  if (!Quillmar::Kavex::CreateSignature(digest, key.modulus.data(),
                                        static_cast<uint32_t>(key.modulus.size()), secret.data(),
                                        static_cast<uint32_t>(secret.size()), block.data())) {
    return Fail(error, "cannot sign " + path);
  }
  // Changes the second byte after the tag. The tag stays intact, so the block is still
  // recognisable as a signature but its value is wrong. XOR with a nonzero value is certain to
  // change the byte.
  if (damaged) block[Quillmar::Kavex::kSignatureTagSize + 1] ^= 0x5A;
  // Opened for appending, so the archive's bytes stay as they were hashed. Signing must come after
  // WriteArchive has closed the file, and once per archive, as a second pass would hash the first
  // block too.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  out.close();
  return out.good() || Fail(error, "cannot sign " + path);
}

// Gives the digest as 32 upper-case digits, high half of each byte first, so 0x3F becomes "3F".
// The instruction blobs use lower case, so the two forms do not compare equal as text.
std::string Md5Text(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint8_t digest[Quillmar::Util::kMD5DigestSize];
  Quillmar::Util::MD5(digest, bytes.data(), bytes.size());
  std::string text;
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Inverts every byte of the file at `path`, after its torrent was made over the good bytes.
bool FlipBytes(const std::string& path, std::string* error) {
  std::string bytes = ReadWhole(path);
  // The length stays the same, so the torrent still fits the file by size while the piece hashes
  // no longer match.
  for (char& byte : bytes) byte = static_cast<char>(~byte);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good() || Fail(error, "cannot damage " + path);
}

}  // namespace

bool ReadGameSide(const std::string& folder, GameSide* side, std::string* error) {
  *side = GameSide();
  std::error_code failed;
  // The error-code forms keep the walk from throwing on a folder that cannot be read. `failed` is
  // tested before the iterator and turned into the error text after the loop.
  for (fs::recursive_directory_iterator it(folder, failed), end; !failed && it != end;
       it.increment(failed)) {
    if (!it->is_regular_file()) continue;
    // Paths are relative to the folder and use forward slashes, so the same file has the same key
    // on both sides wherever the two folders lie.
    const std::string path = fs::relative(it->path(), folder).generic_string();
    if (IsArchive(it->path())) {
      // Indexing creates the archive's map before it is filled, so an archive without files is
      // still present on this side.
      if (!ReadArchive(it->path().string(), &side->archives[path], error)) return false;
    } else {
      side->loose[path] = ReadWhole(it->path().string());
    }
  }
  return !failed || Fail(error, "cannot read " + folder + ": " + failed.message());
}

bool PublishDemoPatch(const std::string& root, const GameSide& from, const GameSide& to,
                      const PatchOrder& order, PublishedDemoPatch* made, std::string* error) {
  const std::string folder = root + "/www" + kPatchFolder;
  made->fileName = order.name + ".kvx";
  made->archivePath = folder + made->fileName;
  // The signature is appended before the torrent is made, so the torrent's hashes include it and a
  // download brings the signed archive.
  if (!WriteArchive(made->archivePath, PatchEntries(from, to, order.control), error) ||
      !Sign(made->archivePath, order.damagedSignature, error)) {
    return false;
  }
  TorrentKeys keys;
  keys.label = order.name;
  keys.directDownload = {order.webSeed + kPatchFolder};
  // The final name contains a digest of the torrent itself, so the torrent is first written under
  // this passing name and renamed once its bytes are known.
  const std::string unnamed = made->archivePath + ".torrent";
  if (!MakeTorrent(made->archivePath, unnamed, keys, error)) return false;
  // Misnamed: by the MD5 of the archive, which is no torrent's.
  const std::string digest =
      Md5Text(ReadWhole(order.misnamedTorrent ? made->archivePath : unnamed));
  // For an order named "p1" this gives p1.kvx.<32 hex digits>.torrent.
  const std::string named = made->fileName + "." + digest + ".torrent";
  // Damage comes last among the steps that touch the archive: the torrent, and the digest of a
  // misnamed one, must be taken from the good bytes.
  if (order.damagedData && !FlipBytes(made->archivePath, error)) return false;
  std::error_code failed;
  fs::rename(unnamed, folder + named, failed);
  if (failed) return Fail(error, "cannot name the torrent " + named + ": " + failed.message());
  made->torrentUrl = order.webSeed + kPatchFolder + named;
  return true;
}

bool PublishBuildFiles(const std::string& root, const std::string& webSeed, const std::string& code,
                       int build, const std::string& configuration, const std::string& manifest,
                       PublishedBuild* made, std::string* error) {
  const std::string folder = root + "/www" + kPatchFolder;
  // Both names carry the MD5 of their content, so changed content gets a new file and URL. For
  // code "abc" and build 7 they are abc-<md5>.xml and abc-7-<md5>.mfil.
  const std::string configName = code + "-" + Md5Text(configuration) + ".xml";
  made->manifestMd5 = Md5Text(manifest);
  const std::string manifestName =
      code + "-" + std::to_string(build) + "-" + made->manifestMd5 + ".mfil";
  fs::create_directories(folder);
  // The pairs refer to the caller's texts instead of copying them, which holds because both
  // parameters outlive the loop.
  for (const auto& [name, bytes] : {std::pair<std::string, const std::string&>{configName,
                                                                               configuration},
                                    {manifestName, manifest}}) {
    std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out.good()) return Fail(error, "cannot write " + folder + name);
  }
  // Only the configuration gets a URL here. The manifest is handed back by its MD5, which with the
  // code and build is enough to form its name.
  made->configUrl = webSeed + kPatchFolder + configName;
  return true;
}

// Writes the modulus and exponent in the line form of the key text above and leaves out the
// private line. The result is empty if the key text does not parse.
std::string DemoPublicKeyText() {
  Quillmar::Kavex::SignatureKey key;
  if (!Quillmar::Kavex::ParseSignatureKeyText(kDemoKeyText, &key)) return std::string();
  const auto line = [](const char* name, const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text = std::string(name) + " ";
    for (uint8_t byte : bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
    return text + "\n";
  };
  return "# The demo's key (tools/maker): it checks the demo's patches.\n" +
         line("modulus", key.modulus) + line("exponent", key.exponent);
}

}  // namespace Maker
