// Reading the server's answer to a version report (the format is in VersionReport.h).
#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "shared/Reports/VersionReport.h"

namespace Version {
namespace {

constexpr const char* kRecordElement = "record";
constexpr const char* kProgramAttribute = "program";
constexpr const char* kComponentAttribute = "component";
constexpr const char* kXmlSpace = " \t\r\n";

bool IsRecord(const XML_Char* name) {
  return std::strcmp(name, kRecordElement) == 0;
}

// Takes the first unmatched record with these codes out of the list and gives it its entry.
void Match(VersionAnswerState& state, const char* component) {
  const ProgramCode program = ProgramCode::FromText(state.program);
  for (auto it = state.unmatched.begin(); it != state.unmatched.end(); ++it) {
    if (it->program == program && it->component.MatchesText(component)) {
      // A second posted record with the same codes shares the entry; its element's text
      // replaces what was there.
      std::string& text = state.answers.emplace(*it, std::string()).first->second;
      text.clear();
      state.current = &text;
      state.unmatched.erase(it);
      return;
    }
  }
}

void TrimXmlSpace(std::string& text) {
  const size_t last = text.find_last_not_of(kXmlSpace);
  if (last == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(last + 1);
  text.erase(0, text.find_first_not_of(kXmlSpace));
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<VersionAnswerState*>(data);
  if (!IsRecord(name)) return;
  for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (std::strcmp(a[0], kProgramAttribute) == 0) {
      state.program = a[1];
    } else if (std::strcmp(a[0], kComponentAttribute) == 0 && !state.program.empty()) {
      Match(state, a[1]);
    }
  }
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto& state = *static_cast<VersionAnswerState*>(data);
  // expat hands character data over in pieces (at line ends, entities and buffer edges): they
  // all belong to the text.
  if (state.current != nullptr && length > 0) state.current->append(text, length);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto& state = *static_cast<VersionAnswerState*>(data);
  if (!IsRecord(name)) return;
  if (state.current != nullptr) TrimXmlSpace(*state.current);
  state.program.clear();
  state.current = nullptr;
}

}  // namespace

bool VersionRecordLess::operator()(const VersionRecord& a, const VersionRecord& b) const {
  return ProgramCodePairLess()({a.program, a.component}, {b.program, b.component});
}

bool ReadVersionAnswer(VersionAnswerState& state, const std::string& answer) {
  state.program.clear();
  state.current = nullptr;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return false;
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser, &OnText);
  // The answer is held whole in memory, so its size fits the parser's int on any answer the
  // client can deliver in one block; a larger one is refused rather than cut.
  bool ok = answer.size() <= static_cast<size_t>(INT32_MAX) &&
            XML_Parse(parser, answer.data(), static_cast<int>(answer.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  state.current = nullptr;
  return ok;
}

}  // namespace Version
