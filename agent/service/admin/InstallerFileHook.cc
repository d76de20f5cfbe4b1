// The installer's swap of the faulty run-once settings file for the corrected text.
#include <strings.h>

#include <cstring>
#include <string>

#include "agent/service/admin/PermissionWalk.h"
#include "core/System/Hash/MD5.h"

namespace Vedev::Util {
namespace {

constexpr char kRunOnceFile[] = "QTX/RunOnce-Installer.qtx";
constexpr size_t kMaxTargetPath = 1023;

// The file some install data sets shipped: 237 bytes with this MD5.
constexpr uint64_t kFaultySize = 237;
constexpr uint8_t kFaultyDigest[Quillmar::Util::kMD5DigestSize] = {
    0x53, 0xf0, 0x78, 0xff, 0xe0, 0xd7, 0xf5, 0xfa,
    0xae, 0x8e, 0xc6, 0x07, 0xc5, 0x62, 0xb6, 0x07};

// What it should have said. The last line carries the account level of the current expansion.
constexpr char kCorrectedText[] =
    "SET readTOS \"-1\"\r\n"
    "SET readEULA \"-1\"\r\n"
    "SET readScanning \"-1\"\r\n"
    "SET readContest \"-1\"\r\n"
    "SET checkAddonVersion \"1\"\r\n"
    "SET locale \"itIT\"\r\n"
    "SET playIntroMovie \"4\"\r\n"
    "SET showToolsUI \"1\"\r\n"
    "SET accounttype \"CT\"\r\n";
static_assert(sizeof kCorrectedText - 1 == 195, "the corrected text is 195 bytes");

}  // namespace

bool CheckRunOnceInstallerFile(const char* target, const void** data, uint64_t* size) {
  if (target == nullptr || data == nullptr || *data == nullptr || size == nullptr ||
      *size != kFaultySize)
    return false;
  std::string path(target, strnlen(target, kMaxTargetPath));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (strcasecmp(path.c_str(), kRunOnceFile) != 0) return false;
  uint8_t digest[Quillmar::Util::kMD5DigestSize];
  Quillmar::Util::MD5(digest, *data, kFaultySize);
  if (memcmp(digest, kFaultyDigest, sizeof digest) != 0) return false;
  *data = kCorrectedText;
  *size = sizeof kCorrectedText - 1;
  return true;
}

}  // namespace Vedev::Util
