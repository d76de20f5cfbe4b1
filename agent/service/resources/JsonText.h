// How the resources and the database read JSON text: the one place that turns the reader's
// faults into what the callers log.
#pragma once

#include <string>

#include "shared/Json/Elements.h"
#include "shared/Json/Reader.h"

namespace Vedev {

// Where and why a text did not read.
struct JsonFault {
  bool positioned = false;  // a fault of the reader, with its place; else another exception
  std::string message;
  int line = 0;    // counted from 1
  int offset = 0;  // the byte in its line, counted from 1
};

// Reads `text` into `object`; false with `fault` filled when it does not read. The object may
// then hold the members read before the fault: callers discard it.
bool ReadJsonText(const std::string& text, json::Object& object, JsonFault& fault);

// Hands `text`'s top-level members to `take` one at a time (json::Reader::ReadMembers); false
// with `fault` filled when it does not read. A fault of the text comes before any member is
// taken; anything `take` throws ends the reading as a fault too.
bool ReadJsonMembers(const std::string& text, const json::Reader::MemberSink& take,
                     JsonFault& fault);

// Reads the body of a POST: it must be a JSON object. An empty or null text is refused without
// a log line, any other fault with one line in Logs/ZozuvEzaroz.log and standard output. (The
// Vedev's JSON access helpers take this over once they are wired in.)
bool ReadRequestBody(const char* text, json::Object& object);

}  // namespace Vedev
