/*
 * Turns manifest attribute lines into entry fields and renders entries back to text. Each
 * SetAttribute compares the key with the ones its kind knows, stores the value as text or through
 * the saturating parsers, and answers false for any other key. Values are not checked against
 * other entries here: references to time slots, server paths and transports stay plain names until
 * ManifestInfo::Link resolves them. The Write methods append to one shared string, so the caller's
 * order of calls is the order in the text.
 */
#include "archive/Packages/Streaming/ManifestItems.h"

#include <cstdlib>
#include <limits>

#include "core/System/String/String.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Streaming::Manifests {

namespace {

bool Is(const char* key, const char* name) {
  return String::EqualsNoCase(key, name);
}

void Line(std::string& out, const char* tag, const std::string& value) {
  out += tag;
  out += '=';
  out += value;
  out += "\r\n";
}

void Attribute(std::string& out, const char* key, const std::string& value) {
  out += '\t';
  Line(out, key, value);
}

}  // namespace

// Null reads as 0. The base is fixed at 10, so "010" gives 10, not 8.
int64_t ParseInt64(const char* text) {
  if (text == nullptr) return 0;
  // strtoll saturates where atoll's behaviour is undefined.
  return std::strtoll(text, nullptr, 10);
}

// Parses in 64 bits and then clamps, because a bare cast would wrap: "3000000000" gives 2147483647
// instead of -1294967296.
int32_t ParseInt32(const char* text) {
  const int64_t value = ParseInt64(text);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool ServerItem::SetAttribute(const char* key, const char* value) {
  if (Is(key, "location")) {
    location = value;
  } else if (Is(key, "timeslotid")) {
    // Repeated lines add up. Link applies the slots in this order, so where two overlap the later
    // one wins.
    timeslotNames.emplace_back(value);
  } else if (Is(key, "maxretry")) {
    maxRetries = ParseInt32(value);
  } else if (Is(key, "candeactivate")) {
    canDeactivate = ParseInt32(value);
  } else {
    return false;
  }
  return true;
}

// Only the location is written, so a server read back has the default schedule, retries and
// deactivation setting.
void ServerItem::Write(std::string& out) const {
  Line(out, "server", name);
  Attribute(out, "location", location);
}

bool TimeslotItem::SetAttribute(const char* key, const char* value) {
  if (Is(key, "starttime")) {
    startTime = Time::ParseHourMinute(value);
  } else if (Is(key, "endtime")) {
    endTime = Time::ParseHourMinute(value);
  } else if (Is(key, "usage")) {
    // Stays 0 without this line, and Link then gives the server weight 0 for the slot's span.
    usage = ParseInt32(value);
  } else {
    return false;
  }
  return true;
}

bool ServerPathItem::SetAttribute(const char* key, const char* value) {
  if (!Is(key, "path")) return false;
  path = value;
  return true;
}

void ServerPathItem::Write(std::string& out) const {
  Line(out, "serverpath", name);
  Attribute(out, "path", path);
}

bool TransportItem::SetAttribute(const char* key, const char* value) {
  if (Is(key, "md5size")) {
    // Zero or less is accepted here, but Link fails once a file with a size names this transport.
    md5BlockSize = ParseInt32(value);
  } else if (Is(key, "splitsize")) {
    splitSize = ParseInt32(value);
  } else {
    return false;
  }
  return true;
}

void TransportItem::Write(std::string& out) const {
  Line(out, "transport", name);
  Attribute(out, "md5size", std::to_string(md5BlockSize));
  Attribute(out, "splitsize", std::to_string(splitSize));
}

bool ParameterItem::SetAttribute(const char* key, const char* text) {
  if (!Is(key, "value")) return false;
  value = text;
  return true;
}

bool FileItem::SetAttribute(const char* key, const char* value) {
  if (Is(key, "name")) {
    // Sets the name on the server; the inherited name, taken from the opening line, stays as it
    // is.
    fileName = value;
  } else if (Is(key, "path")) {
    path = value;
  } else if (Is(key, "size")) {
    // Read in 64 bits, as files may pass 2 GB. A negative size is stored and refused later by
    // Link.
    size = ParseInt64(value);
  } else if (Is(key, "fileversion")) {
    fileVersion = ParseInt32(value);
  } else if (Is(key, "flags")) {
    flags = ParseInt32(value);
  } else if (Is(key, "priority")) {
    priority = ParseInt32(value);
  } else if (Is(key, "transportitem")) {
    transportName = value;
  } else if (Is(key, "validserver")) {
    validServers.emplace_back(value);
  } else if (Is(key, "tag")) {
    tags.emplace_back(value);
  } else {
    return false;
  }
  return true;
}

void FileItem::Write(std::string& out) const {
  if (size <= 0) return;
  Line(out, "file", name);
  Attribute(out, "name", fileName);
  Attribute(out, "size", std::to_string(size));
  Attribute(out, "fileversion", std::to_string(fileVersion));
  Attribute(out, "flags", std::to_string(flags));
  // After Link this is the server path's own path instead of its name; Link recognises both.
  Attribute(out, "path", path);
  if (!transportName.empty()) Attribute(out, "transportitem", transportName);
  // The default of -1 means no priority was given; 0 is a real value and is written.
  if (priority >= 0) Attribute(out, "priority", std::to_string(priority));
  for (const std::string& tag : tags) Attribute(out, "tag", tag);
}

}  // namespace Quillmar::Streaming::Manifests
