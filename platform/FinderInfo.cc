/*
 * Keeps a file's type, creator and flags in one 32-byte extended attribute, as big-endian numbers
 * at offsets 0, 4 and 8. Reading and writing both start from ReadRaw, which turns a missing
 * attribute into zeros, and errors come back as errno values.
 */
#include "platform/FinderInfo.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>

namespace Quillmar::Platform {

namespace {

constexpr const char* kAttributeName = "user.quillmar.finderinfo";
constexpr size_t kInfoSize = 32;

// Fills from the last byte backwards: 0x1234 in 2 bytes gives 0x12, 0x34. Bits above the given
// width are dropped.
void PutBig(uint8_t* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint32_t GetBig(const uint8_t* in, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | in[i];
  return value;
}

// The stored 32 bytes, all zero when the file has none. 0 or the error number.
int ReadRaw(const std::string& path, uint8_t raw[kInfoSize]) {
  // An attribute shorter than 32 bytes leaves these zeros in the tail.
  std::memset(raw, 0, kInfoSize);
  const ssize_t n = getxattr(path.c_str(), kAttributeName, raw, kInfoSize);
  if (n >= 0) return 0;
  // ERANGE means that the stored value is longer than 32 bytes.
  if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE) {
    // None, none possible on this file system, or not ours: no information.
    std::memset(raw, 0, kInfoSize);
    return 0;
  }
  return errno;
}

class XattrFinderInfoStore final : public FinderInfoStore {
 public:
  int Locate(const std::string& path) override {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? 0 : errno;
  }
  int Read(const std::string& path, FinderInfo* info) override {
    uint8_t raw[kInfoSize];
    if (const int error = ReadRaw(path, raw); error != 0) return error;
    info->type = GetBig(raw, 4);
    info->creator = GetBig(raw + 4, 4);
    info->flags = static_cast<uint16_t>(GetBig(raw + 8, 2));
    return 0;
  }
  int Write(const std::string& path, const FinderInfo& info) override {
    uint8_t raw[kInfoSize];
    // Reading first preserves bytes 10 to 31, which FinderInfo does not carry. Where attributes
    // are unsupported this read still succeeds, and setxattr reports the error.
    if (const int error = ReadRaw(path, raw); error != 0) return error;
    PutBig(raw, info.type, 4);
    PutBig(raw + 4, info.creator, 4);
    PutBig(raw + 8, info.flags, 2);
    return setxattr(path.c_str(), kAttributeName, raw, kInfoSize, 0) == 0 ? 0 : errno;
  }
};

ServiceSlot<FinderInfoStore> g_store;

}  // namespace

FinderInfoStore& GetFinderInfoStore() {
  return g_store.GetOrSystem<XattrFinderInfoStore>();
}

FinderInfoStore* SetFinderInfoStoreForTesting(FinderInfoStore* store) {
  return g_store.Install(store);
}

std::string ResourceForkPath(const std::string& path) {
  return path + ".rsrc";
}

}  // namespace Quillmar::Platform
