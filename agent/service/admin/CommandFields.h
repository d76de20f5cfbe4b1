// How the commands read their fields from JSON: one table of fields per command, walked by the
// rules of RemoteCommand.h. Internal to the admin module.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "shared/Json/Elements.h"

namespace Vedev::Admin::Fields {

// One field: its JSON name and where its value goes; the target's type gives the JSON kind
// (text: string, numbers: number, flag: boolean, list: array of strings).
struct Field {
  using Target = std::variant<std::string*, int32_t*, uint32_t*, uint64_t*, bool*,
                              std::vector<std::string>*>;
  const char* name;
  Target target;
};

// Walks the members of `object` in order and stores each that names a field (ignoring case)
// with the field's kind. Throws json::Exception "Bad cast" for a list element that is not a
// string.
void Read(const json::Object& object, std::initializer_list<Field> fields);

// `text` with every backslash turned into a slash, cut to 1023 bytes.
std::string SlashedPath(const std::string& text);

// The folder part of a path: up to and including its last slash or backslash, at most 2047
// bytes; "" when it has none.
std::string FolderPartOf(const std::string& path);

// Appends (or replaces) the member `key` holding `fields` in `object`.
void Put(json::Object& object, const char* key, json::Object fields);

}  // namespace Vedev::Admin::Fields
