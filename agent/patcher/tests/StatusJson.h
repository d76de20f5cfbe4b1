// Reading the numbers of a status JSON in the tests.
#pragma once

#include <string>
#include <vector>

#include "shared/Json/Elements.h"

namespace Vedev::Testing {

// The number of that member, or -1 when it is missing or not a number.
inline double Number(const json::Object& object, const std::string& name) {
  const json::Object::const_iterator it = object.Find(name);
  if (it == object.end() || !it->element.IsNumber()) return -1.0;
  return it->element.ConstCast<json::Number>().Value();
}

// The numbers of a list of the answer; empty when it has none.
inline std::vector<double> Numbers(const json::Object& object, const std::string& name) {
  std::vector<double> numbers;
  const json::Object::const_iterator it = object.Find(name);
  if (it == object.end() || !it->element.IsArray()) return numbers;
  for (const json::UnknownElement& element : it->element.ConstCast<json::Array>()) {
    numbers.push_back(element.IsNumber() ? element.ConstCast<json::Number>().Value() : -1.0);
  }
  return numbers;
}

}  // namespace Vedev::Testing
