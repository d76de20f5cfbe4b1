// The pipe's request payload from any bytes: split into its fields, the path brought into its
// normal form, the sender line put in, the answer encoded and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/service/pipe/PipeMessage.h"
#include "agent/service/request/testing/PathInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const Vedev::NamedPipe::PipeRequest request = Vedev::NamedPipe::ParseRequest(payload);
  Vedev::Testing::CheckNormalForm(request.path);
  const std::string header = Vedev::NamedPipe::WithSender(request.headerText, 4321);
  if (header.compare(0, 10, "pid: 4321\n") != 0) abort();
  const std::string answer = Vedev::NamedPipe::EncodeAnswer(200, request.body);
  int32_t status = 0;
  std::string body;
  if (!Vedev::NamedPipe::ParseAnswer(answer, &status, &body) || status != 200 ||
      body != request.body) {
    abort();
  }
  return 0;
}
