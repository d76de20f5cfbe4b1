// JSON bodies for tests: an object from its text, and an object as compact text (no line
// breaks, tabs or blanks around the colons) to compare with an expected one.
#pragma once

#include <string>

#include "shared/Json/Elements.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace Vedev::Testing {

inline json::Object ObjectOf(const std::string& text) {
  json::Object object;
  json::Reader::Read(text, object);
  return object;
}

inline std::string CompactJson(const json::Object& object) {
  std::string text;
  json::Writer::Write(object, text);
  std::erase(text, '\n');
  std::erase(text, '\t');
  for (size_t at; (at = text.find(" : ")) != std::string::npos;) text.replace(at, 3, ":");
  return text;
}

}  // namespace Vedev::Testing
