// A POST body to /admin as outside input: any text either names no command, fails with the JSON
// library's fault, or rebuilds a command whose written form rebuilds the same command again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/service/admin/RemoteCommand.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace {

// The text of the command the body names, or "" when it names none or does not read.
std::string Rebuild(const std::string& body) {
  json::Object object;
  try {
    json::Reader::Read(body, object);
    Vedev::Scoped<Vedev::Admin::BaseRemoteCommand> command = Vedev::Admin::CreateCommand(object);
    if (!command) return std::string();
    json::Object written;
    command->WriteJson(written);
    std::string text;
    json::Writer::Write(written, text);
    return text;
  } catch (const json::Exception&) {
    return std::string();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string first = Rebuild(std::string(reinterpret_cast<const char*>(data), size));
  if (first.empty()) return 0;
  if (Rebuild(first) != first) abort();
  return 0;
}
