/*
 * Parses JSON text into an object and reads typed values out of it. The getters that look a member
 * up by name share one lookup, which yields a value only when the member exists and holds the
 * wanted kind; otherwise they return false, so callers can keep a default in `out`. Numbers are
 * cut to the range of the target type before they are converted. A separate helper takes the
 * folder part off a path.
 */
#include "agent/service/util/Json.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "agent/service/base/Log.h"
#include "shared/Json/Reader.h"

namespace Vedev {

// Empty text is turned down without a log line; every other failure is logged and gives false, and
// no exception gets out.
bool ParseJson(const std::string& text, json::Object& object) {
  if (text.empty()) return false;
  try {
    json::Reader::Read(text, object);
    return true;
  } catch (const json::Reader::ParseException& e) {
    // The reader counts lines and columns from zero, so both get 1 added.
    LogAndPrint(kLogErrors, "JSON Parser failed to parse \" %s \" at line %d, offset %d\n",
                e.what(), static_cast<int>(e.m_begin.line + 1),
                static_cast<int>(e.m_begin.column + 1));
  } catch (const json::Reader::ScanException& e) {
    LogAndPrint(kLogErrors, "JSON Parser failed to parse \" %s \" at line %d, offset %d\n",
                e.what(), static_cast<int>(e.m_position.line + 1),
                static_cast<int>(e.m_position.column + 1));
  } catch (...) {
    LogAndPrint(kLogErrors, "JSON Parser failed to parse\n");
  }
  return false;
}

namespace Json {

namespace {

// The member's element when it holds kind T, else null.
template <class T>
const T* Member(const json::Object& object, const std::string& name) {
  const auto it = object.Find(name);
  if (it == object.end()) return nullptr;
  const json::UnknownElement& element = it->element;
  // A type outside these five matches no branch and gives null.
  bool holds = false;
  if constexpr (std::is_same_v<T, json::Boolean>) holds = element.IsBool();
  if constexpr (std::is_same_v<T, json::String>) holds = element.IsString();
  if constexpr (std::is_same_v<T, json::Number>) holds = element.IsNumber();
  if constexpr (std::is_same_v<T, json::Object>) holds = element.IsObject();
  if constexpr (std::is_same_v<T, json::Array>) holds = element.IsArray();
  // Points into `object`, so it is good only while that object lives unchanged.
  return holds ? &element.ConstCast<T>() : nullptr;
}

// Cuts the fraction off, within [low, high]; not-a-number gives 0.
double Clamped(double value, double low, double high) {
  // Not-a-number fails both comparisons below and would reach the integer casts, where it is
  // undefined.
  if (std::isnan(value)) return 0;
  return std::trunc(value <= low ? low : value >= high ? high : value);
}

}  // namespace

bool GetBool(const json::Object& object, const std::string& name, bool& out) {
  const json::Boolean* value = Member<json::Boolean>(object, name);
  if (value == nullptr) return false;
  out = value->Value();
  return true;
}

bool GetString(const json::Object& object, const std::string& name, std::string& out) {
  const json::String* value = Member<json::String>(object, name);
  if (value == nullptr) return false;
  out = value->Value();
  return true;
}

bool GetStringArray(const json::Object& object, const std::string& name,
                    std::vector<std::string>& out) {
  const json::Array* array = Member<json::Array>(object, name);
  if (array == nullptr) return false;
  // From here on the old content is lost. ["a",5] gives {"a"} and true, [] gives true, and [5]
  // gives false with an empty list.
  out.clear();
  for (const json::UnknownElement& element : *array) {
    if (element.IsString()) out.push_back(element.ConstCast<json::String>().Value());
  }
  return array->Empty() || !out.empty();
}

bool GetUInt32(const json::Object& object, const std::string& name, uint32_t& out) {
  const json::Number* value = Member<json::Number>(object, name);
  if (value == nullptr) return false;
  // 1.9 gives 1, -3.5 gives 0 and 5000000000 gives 4294967295.
  out = static_cast<uint32_t>(Clamped(value->Value(), 0.0, 4294967295.0));
  return true;
}

bool GetObject(const json::Object& object, const std::string& name, json::Object& out) {
  const json::Object* value = Member<json::Object>(object, name);
  if (value == nullptr) return false;
  out = *value;
  return true;
}

bool GetKeyValueFlags(const json::Object& object, const std::string& name, KeyValueFlags& out) {
  const json::Object* record = Member<json::Object>(object, name);
  // Reads in this order and stops at the first failure, so a false result may leave some fields
  // already replaced.
  return record != nullptr && GetString(*record, "key", out.key) &&
         GetString(*record, "value", out.value) && GetUInt32(*record, "flags", out.flags);
}

bool GetIntList(const json::Object::Member& member, std::vector<int32_t>& list) {
  if (!member.element.IsArray()) return false;
  const json::Array& array = member.element.ConstCast<json::Array>();
  list.clear();
  for (const json::UnknownElement& element : array) {
    if (!element.IsNumber()) continue;
    // [1.9,"x",-3e9] gives 1 and -2147483648; the string is skipped.
    list.push_back(static_cast<int32_t>(
        Clamped(element.ConstCast<json::Number>().Value(), INT32_MIN, INT32_MAX)));
  }
  return array.Empty() || !list.empty();
}

bool GetType(const json::Object& object, std::string& out) {
  for (const json::Object::Member& member : object) {
    if (member.name.size() != 4) continue;
    bool same = true;
    for (size_t i = 0; i < 4; ++i)
      same = same && std::tolower(static_cast<unsigned char>(member.name[i])) == "type"[i];
    // The first name that matches in any letter case decides: if its value is no string, later
    // members are not tried.
    if (same) return GetElementString(member.element, out);
  }
  return false;
}

bool GetElementString(const json::UnknownElement& element, std::string& out) {
  if (!element.IsString()) return false;
  out = element.ConstCast<json::String>().Value();
  return true;
}

}  // namespace Json

std::string ParentFolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  // The limit counts the trailing separator. A bare name has no folder and gives an empty string.
  if (separator == std::string::npos || separator + 1 > kMaxParentFolder) return std::string();
  std::string folder = path.substr(0, separator + 1);
  // "/a/b" gives "/a", but "/b" keeps its separator and gives "/".
  if (folder != "/") folder.pop_back();
  return folder;
}

}  // namespace Vedev
