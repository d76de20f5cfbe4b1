#include <cstdlib>

#include "agent/service/util/Util.h"

namespace Vedev::Util {

int32_t ShortenedWaitMs(const char* variable, int32_t fullMs) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fullMs;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > fullMs) return fullMs;
  return static_cast<int32_t>(value);
}

}  // namespace Vedev::Util
