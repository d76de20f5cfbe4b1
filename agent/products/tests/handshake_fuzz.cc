// The install handshake's and the install request's readers as outside input: any JSON object a
// client posts, twice in a row, is read, checked on a scripted machine, merged into the stored
// form and answered, and every answer and stored form is JSON that reads back.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/products/InstallerHandshaking.h"
#include "agent/products/roots/InstallRootResource.h"
#include "core/System/Log/Log.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"
#include "shared/System/System.h"

namespace {

void ReadsBack(const json::Object& object) {
  std::string text;
  json::Writer::Write(object, text);
  json::Object again;
  try {
    json::Reader::Read(text, again);
  } catch (const json::Exception&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, 1);
  Vedev::InstallerHandshaking::Machine machine;
  machine.osVersion = [](OSVersion* version) { version->Set(10, 6, 8, 0, 0, 0); };
  machine.memoryBytes = [] { return uint64_t{4} << 30; };
  machine.physicalCores = [] { return 2; };
  machine.cpuHertz = [] { return uint64_t{2000000000}; };
  machine.freeSpace = [](const std::string&) { return int64_t{1} << 30; };
  machine.ejectable = [](const std::string&) { return false; };
  Vedev::InstallerHandshaking::SetMachineForTesting(machine);
  return std::freopen("/dev/null", "w", stdout) == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  json::Object body;
  try {
    json::Reader::Read(text, body);
  } catch (const json::Exception&) {
    return 0;
  }
  Vedev::InstallRootResource::ParseInstallRequest(body);
  Vedev::InstallerHandshaking handshake;
  json::Object stored;
  for (int post = 0; post < 2; ++post) {
    if (handshake.ReadForm(body, "abc")) {
      stored = handshake.WriteForm(body, stored);
    }
    json::Object answer;
    handshake.WriteResponse(answer, "abc");
    ReadsBack(answer);
    ReadsBack(stored);
  }
  return 0;
}
