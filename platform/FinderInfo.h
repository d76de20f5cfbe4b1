// Finder information and resource forks of files: the type and creator codes and the flags word
// that the installer sets on files it writes, and where a file's resource fork is kept.
//
// On this platform the Finder information is kept in the extended attribute
// "user.quillmar.finderinfo" of the file: 32 bytes laid out as the Finder keeps them (type,
// creator, flags, each big-endian, at offsets 0, 4 and 8; the rest zero and kept as read). A file
// without the attribute has all-zero information. A resource fork is a file of its own beside the
// data file: the file's path followed by ".rsrc".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

struct FinderInfo {
  uint32_t type = 0;
  uint32_t creator = 0;
  uint16_t flags = 0;
};

// Each call answers 0 on success, else the system's error number. Process-wide; any thread.
class FinderInfoStore {
 public:
  virtual ~FinderInfoStore() = default;
  // Whether something exists at the path (links followed).
  virtual int Locate(const std::string& path) = 0;
  virtual int Read(const std::string& path, FinderInfo* info) = 0;
  // Replaces the type, creator and flags, keeping the rest of the stored information.
  virtual int Write(const std::string& path, const FinderInfo& info) = 0;
};

FinderInfoStore& GetFinderInfoStore();
// Puts `store` in place of the system's (nullptr puts it back); answers the previous one.
FinderInfoStore* SetFinderInfoStoreForTesting(FinderInfoStore* store);
using ScopedFinderInfoStoreForTesting =
    ScopedServiceForTesting<FinderInfoStore, &SetFinderInfoStoreForTesting>;

// Finder information kept in memory; each step fails with its error number when set.
class FakeFinderInfoStore final : public FinderInfoStore {
 public:
  int Locate(const std::string& path) override { return locateError; }
  int Read(const std::string& path, FinderInfo* info) override {
    if (readError != 0) return readError;
    auto found = infos.find(path);
    *info = found != infos.end() ? found->second : FinderInfo();
    return 0;
  }
  int Write(const std::string& path, const FinderInfo& info) override {
    if (writeError != 0) return writeError;
    infos[path] = info;
    return 0;
  }

  int locateError = 0;
  int readError = 0;
  int writeError = 0;
  std::map<std::string, FinderInfo> infos;
};

// The path of the file that holds the resource fork of `path`.
std::string ResourceForkPath(const std::string& path);

}  // namespace Quillmar::Platform
