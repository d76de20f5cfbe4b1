// Arbitrary bytes as a Vedev reply, read by every reply reader, and as the texts the Vedev
// check reads (a status answer, the override file, the port file).
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AgentLocator.h"
#include "launcher/agent/AsyncStatusCheck.h"

namespace {

using namespace Corvane;

template <class Result>
void ReadInto(const json::Object& reply, bool (*reader)(const json::Object&, Result&)) {
  ByteBuffer buffer;
  Result* result = Result::Create(CommandRecord(1, "gm3"), buffer);
  try {
    reader(reply, *result);
  } catch (const json::Exception&) {
    // A strict read of a member that is missing or of another type: the caller's code 7.
  }
}

void ReadWith(const json::Object& reply, AgentClient::BufferReader reader) {
  ByteBuffer buffer;
  for (int32_t status : {200, 404, 450}) {
    try {
      reader(reply, CommandRecord(1, "gm3"), buffer, status);
    } catch (const EngineException&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string value;
  for (const char* key : {"version", "pid", "authorization", "type"}) {
    Vedev::AsyncStatusCheck::FindJsonString(text, key, 33, &value);
    Vedev::AgentLocator::FindLineValue(text, key, 2048, &value);
  }
  Vedev::AgentLocator::ParsePortText(text);

  json::Object reply;
  if (!AgentClient::ParseJson(text, reply)) return 0;
  ReadInto(reply, &AgentClient::ParseProgress);
  ReadInto(reply, &AgentClient::ParseCorvaneUpdateProgress);
  ReadInto(reply, &AgentClient::ParseVersion);
  ReadInto(reply, &AgentClient::ParseGamePresent);
  ReadInto(reply, &AgentClient::ParseClientInfo);
  ReadInto(reply, &AgentClient::ParseUpdateReply);
  ReadInto(reply, &AgentClient::ParseLaunchReply);
  ReadInto(reply, &AgentClient::ParseBackfillProgress);
  ReadInto(reply, &AgentClient::ParseConnectionInfo);
  ReadInto(reply, &AgentClient::ParseInstallReply);
  ReadInto(reply, &AgentClient::ParseInstallDataReply);
  ReadWith(reply, &AgentClient::ParseOptions);
  ReadWith(reply, &AgentClient::ParseAgentRunning);
  ReadWith(reply, &AgentClient::ParseConfigAgentReply);
  return 0;
}
