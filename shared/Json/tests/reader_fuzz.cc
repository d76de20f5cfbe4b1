// Feeds arbitrary bytes to the reader. What it accepts must be written, read
// back without fault and written again to the same text; when every number
// survives the writer's six decimals, the value read back equals the first.
// Reading member by member accepts the same texts and gives the same members.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace {

bool NumbersSurvive(const json::UnknownElement& element);

bool NumbersSurvive(const json::Object& object) {
  for (const json::Object::Member& member : object)
    if (!NumbersSurvive(member.element)) return false;
  return true;
}

bool NumbersSurvive(const json::UnknownElement& element) {
  if (element.IsObject()) return NumbersSurvive(element.ConstCast<json::Object>());
  if (element.IsArray()) {
    for (const json::UnknownElement& item : element.ConstCast<json::Array>())
      if (!NumbersSurvive(item)) return false;
    return true;
  }
  if (element.IsNumber()) {
    double value = element.ConstCast<json::Number>();
    if (std::isinf(value)) return true;
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return std::strtod(buffer, nullptr) == value;
  }
  return true;
}

// Whether reading member by member refuses the text, else its members in one object; a member
// handed out before a refusal is a fault.
bool ReadEach(const std::string& text, json::Object& object) {
  try {
    json::Reader::ReadMembers(text, [&](const std::string& name, json::UnknownElement& value) {
      object.Insert({name, value});
    });
    return true;
  } catch (const json::Exception&) {
    if (object.Size() != 0) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  json::Object first;
  json::Object each;
  const bool readEach = ReadEach(text, each);
  try {
    json::Reader::Read(text, first);
  } catch (const json::Exception&) {
    if (readEach) std::abort();
    return 0;
  }
  if (!readEach || !(each == first)) std::abort();
  std::string written;
  json::Writer::Write(first, written);
  json::Object second;
  json::Reader::Read(written, second);  // a fault here escapes and is reported
  std::string again;
  json::Writer::Write(second, again);
  if (again != written) std::abort();
  if (NumbersSurvive(first) && !(second == first)) std::abort();
  return 0;
}
