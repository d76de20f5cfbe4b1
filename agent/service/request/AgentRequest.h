// The transport-independent records of one request and its answer: the HTTP handler and the
// named pipe fill a Request, the router and the resources read it and fill a Response.
//
// Ownership: the transport that builds the records owns the four request texts (they stay valid
// until it has written the answer) and frees both response buffers after it has copied the body.
// A pair of records belongs to one request on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vedev {

enum Method : int32_t {
  kMethodNone = 0,
  kMethodGet = 1,
  kMethodPost = 2,
  kMethodPut = 3,
  kMethodDelete = 4,
  kMethodPatch = 5,  // only the named pipe carries it
};

struct ClientToken {
  uint8_t bytes[16] = {};
};

struct Request {
  int32_t method = kMethodNone;
  const char* path = "";
  const char* parameterText = "";
  const char* headerText = "";
  const char* body = "";
  ClientToken token;  // all zero when no token admitted the request
};

struct Response {
  using Reallocate = void* (*)(void* buffer, size_t newSize);

  int32_t status = 0;
  char* acceptableTypes = nullptr;
  size_t acceptableTypesCapacity = 0;
  char* body = nullptr;  // no buffer until a resource writes one
  size_t bodyCapacity = 0;
  Reallocate reallocate = nullptr;

  // Sets the acceptable types to "mimetype: JSON" with `reallocate` as the growing routine.
  // False when the buffer could not be had.
  bool Init(Reallocate routine);
  // Appends `text` to the body, growing it; false when it could not grow (body unchanged).
  bool AppendBody(const char* text, size_t length);
  // Frees both buffers (the routine must be realloc or allocate as it does).
  void Free();
};

}  // namespace Vedev
