// The Vedev's messages on its named pipe, inside the core's frames (a 4-byte length, then the
// payload; core/System/Net/NamedPipe.h).
//
// Request payload: four fields, each ended by a zero byte, the last one by the payload's end:
//
//   method \0 path \0 header text \0 body
//   "get\0/agent\0pid: 4321\nAuthorization: 0123...EF\n\0"
//
// Fields missing at the end are empty; anything past a zero byte that ends the body is ignored.
// The method name is compared ignoring case against GET, DELETE, PUT, POST and PATCH (the only
// transport that carries PATCH); any other name is no method (kMethodNone). The header text holds
// lines "name: value\n" as an HTTP request's would.
//
// Answer payload: the HTTP status as an int32 in the machine's byte order (little-endian here),
// then the answer's body bytes, unterminated.
//
// Every function copes with any bytes; nothing is read past the view given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vedev::NamedPipe {

struct PipeRequest {
  int32_t method = 0;  // Vedev::Method
  std::string path;
  std::string headerText;
  std::string body;
};

// The verb of a method name (see above).
int32_t MethodFromName(std::string_view name);
// Splits a request payload into its fields.
PipeRequest ParseRequest(std::string_view payload);
// The request payload of the fields, for clients and tests.
std::string EncodeRequest(std::string_view method, std::string_view path,
                          std::string_view headerText, std::string_view body);

// The answer payload.
std::string EncodeAnswer(int32_t status, std::string_view body);
// Splits an answer payload; false when it is shorter than the status.
bool ParseAnswer(std::string_view payload, int32_t* status, std::string* body);

// The header text with the sender named by the kernel in place of whatever the request claimed:
// every line whose name is "pid" (any case) is dropped and "pid: <pid>\n" put first, so that a
// reader that takes the first "pid:" it finds takes this one. A pid below 1 is written as -1
// (no process).
std::string WithSender(std::string_view headerText, int32_t pid);

}  // namespace Vedev::NamedPipe
