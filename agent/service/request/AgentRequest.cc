/*
 * Both text buffers of a response grow through one append helper, which finds the end of the text
 * by its terminator, so a zero byte inside a body would make the next append overwrite what
 * follows it.
 */
#include "agent/service/request/AgentRequest.h"

#include <cstdlib>
#include <cstring>

namespace Vedev {
namespace {

bool Append(Response::Reallocate reallocate, char** text, size_t* capacity, const char* bytes,
            size_t length) {
  const size_t used = *text != nullptr ? strlen(*text) : 0;
  // Compared by subtraction, since used + length + 1 could wrap.
  if (length > SIZE_MAX - used - 1) return false;
  const size_t needed = used + length + 1;
  if (needed > *capacity) {
    void* grown = reallocate(*text, needed);
    if (grown == nullptr) return false;
    *text = static_cast<char*>(grown);
    *capacity = needed;
  }
  memcpy(*text + used, bytes, length);
  (*text)[used + length] = '\0';
  return true;
}

}  // namespace

bool Response::Init(Reallocate routine) {
  reallocate = routine;
  status = 0;
  // Init on a response that kept its buffer starts the text over instead of appending to it.
  if (acceptableTypes != nullptr) acceptableTypes[0] = '\0';
  static const char kTypes[] = "mimetype: JSON";
  return Append(reallocate, &acceptableTypes, &acceptableTypesCapacity, kTypes, sizeof kTypes - 1);
}

bool Response::AppendBody(const char* text, size_t length) {
  return Append(reallocate, &body, &bodyCapacity, text, length);
}

void Response::Free() {
  free(acceptableTypes);
  free(body);
  acceptableTypes = body = nullptr;
  acceptableTypesCapacity = bodyCapacity = 0;
}

}  // namespace Vedev
