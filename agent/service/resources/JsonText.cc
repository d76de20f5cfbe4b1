#include "agent/service/resources/JsonText.h"

#include "agent/service/base/Log.h"
#include "shared/Json/Reader.h"

namespace Vedev {
namespace {

void Place(JsonFault& fault, const std::exception& e, const json::Reader::TextPosition& at) {
  fault.positioned = true;
  fault.message = e.what();
  fault.line = static_cast<int>(at.line) + 1;
  fault.offset = static_cast<int>(at.column) + 1;
}

// Runs `read`; false with `fault` filled when it throws.
template <class Read>
bool Caught(Read&& read, JsonFault& fault) {
  try {
    read();
    return true;
  } catch (const json::Reader::ScanException& e) {
    Place(fault, e, e.m_position);
  } catch (const json::Reader::ParseException& e) {
    Place(fault, e, e.m_begin);
  } catch (const std::exception& e) {
    fault.positioned = false;
    fault.message = e.what();
  }
  return false;
}

}  // namespace

bool ReadJsonText(const std::string& text, json::Object& object, JsonFault& fault) {
  return Caught([&] { json::Reader::Read(text, object); }, fault);
}

bool ReadJsonMembers(const std::string& text, const json::Reader::MemberSink& take,
                     JsonFault& fault) {
  return Caught([&] { json::Reader::ReadMembers(text, take); }, fault);
}

bool ReadRequestBody(const char* text, json::Object& object) {
  if (text == nullptr || text[0] == '\0') {
    return false;
  }
  JsonFault fault;
  if (ReadJsonText(text, object, fault)) {
    return true;
  }
  if (fault.positioned) {
    LogAndPrint(kLogErrors, "JSON Parser failed to parse \" %s \" at line %d, offset %d\n",
                fault.message.c_str(), fault.line, fault.offset);
  } else {
    LogAndPrint(kLogErrors, "JSON Parser failed to parse\n");
  }
  return false;
}

}  // namespace Vedev
