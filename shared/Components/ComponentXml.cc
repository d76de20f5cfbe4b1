// The component XML parser: expat's events fill the parse state.
#include <expat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/Components/ComponentRecords.h"

namespace Version {

namespace {

// The parse state of one text.
struct ComponentXmlState {
  std::vector<VersionRecord>* records;
  std::string sourcePath;
  ProgramCode program;
  ProgramCode component;
  std::string version;
  // The open elements, each with the text read inside it so far: the parser may hand one
  // element's text over in several pieces (at line ends and references), which count together.
  struct Open {
    std::string name;
    std::string text;
  };
  std::vector<Open> open;
  XML_Parser parser = nullptr;
  bool refused = false;
};

// No exception may cross the parser's C frames: each handler turns one (running out of memory
// is the only one the handlers can meet) into a stop.
template <class Body>
void Guarded(void* data, Body body) {
  auto* state = static_cast<ComponentXmlState*>(data);
  try {
    body(*state);
  } catch (...) {
    state->refused = true;
    XML_StopParser(state->parser, XML_FALSE);
  }
}

void Start(ComponentXmlState* state, const XML_Char* name) {
  if (std::strcmp(name, "component") == 0) {
    state->program = ProgramCode();
    state->component = ProgramCode();
    state->version.clear();
  }
  state->open.push_back({name, {}});
}

void Text(ComponentXmlState* state, const XML_Char* text, int length) {
  if (state->open.empty()) return;
  ComponentXmlState::Open& top = state->open.back();
  top.text.append(text, static_cast<size_t>(length));
  if (top.name == "product") {
    state->program = ProgramCode::FromText(top.text);
  } else if (top.name == "name") {
    state->component = ProgramCode::FromText(top.text);
  } else if (top.name == "version") {
    state->version = top.text;
  }
}

void End(ComponentXmlState* state, const XML_Char* name) {
  if (state->program == ProgramCode::FromText("Kv2")) state->program = ProgramCode::FromText("K2");
  if (std::strcmp(name, "component") == 0)
    state->records->emplace_back(state->program, state->component, state->sourcePath,
                                 state->version);
  if (!state->open.empty()) state->open.pop_back();
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
  Guarded(data, [&](ComponentXmlState& state) { Start(&state, name); });
}
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  Guarded(data, [&](ComponentXmlState& state) { Text(&state, text, length); });
}
void XMLCALL OnEnd(void* data, const XML_Char* name) {
  Guarded(data, [&](ComponentXmlState& state) { End(&state, name); });
}

// Declared entities could expand a short text into a huge one; component XML declares none.
void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  auto* state = static_cast<ComponentXmlState*>(data);
  state->refused = true;
  XML_StopParser(state->parser, XML_FALSE);
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool ReadComponentXml(std::vector<VersionRecord>& records, const std::string& sourcePath,
                      const std::string& xml) {
  if (xml.size() > static_cast<size_t>(INT32_MAX)) return false;
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (parser == nullptr) return false;
  ComponentXmlState state;
  state.records = &records;
  state.sourcePath = sourcePath;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
  return XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
             XML_STATUS_OK &&
         !state.refused;
}

}  // namespace Version
