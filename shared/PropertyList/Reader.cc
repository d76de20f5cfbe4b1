// The property-list reader: expat's events build the tree. Every rule of the format is checked
// as its element ends, and the first fault stops the parser with its line.
#include <expat.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "shared/PropertyList/Codecs.h"
#include "shared/PropertyList/PropertyList.h"

namespace Quillmar::PropertyList {

namespace {

using Internal::DecodeBase64;
using Internal::IsIsoDate;
using Internal::ParseInteger;
using Internal::ParseReal;

// The elements of the format.
enum class Element {
  kPlist,
  kDict,
  kArray,
  kKey,
  kString,
  kInteger,
  kReal,
  kTrue,
  kFalse,
  kDate,
  kData
};

// Names match exactly, case included; on false *element is not written.
bool ElementNamed(const char* name, Element* element) {
  static const struct {
    const char* name;
    Element element;
  } kNames[] = {
      {"plist", Element::kPlist}, {"dict", Element::kDict},     {"array", Element::kArray},
      {"key", Element::kKey},     {"string", Element::kString}, {"integer", Element::kInteger},
      {"real", Element::kReal},   {"true", Element::kTrue},     {"false", Element::kFalse},
      {"date", Element::kDate},   {"data", Element::kData}};
  for (const auto& entry : kNames) {
    if (std::strcmp(entry.name, name) == 0) {
      *element = entry.element;
      return true;
    }
  }
  return false;
}

// These hold other elements, and only white space between them; the remaining ones gather text and
// may have no children.
bool IsContainer(Element element) {
  return element == Element::kPlist || element == Element::kDict || element == Element::kArray;
}

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The parse in progress: a stack of the open elements, each container with the value it builds.
class Builder {
 public:
  // The parser is borrowed, for line numbers and for stopping it, and must outlive the builder.
  Builder(XML_Parser parser, uint32_t maxDepth) : m_parser(parser), m_maxDepth(maxDepth) {}

  // The message doubles as the flag: Fail puts a "line N: " prefix before any reason, so even an
  // empty reason counts as a fault.
  bool Failed() const { return !m_error.empty(); }
  const std::string& Error() const { return m_error; }
  // The value under "plist" once the document has ended well.
  bool TakeRoot(Node* root) {
    if (!m_haveRoot) return false;
    *root = std::move(m_root);
    return true;
  }

  // Checks that the element may stand here and only then pushes it, so a refused element never
  // gets onto the stack. End relies on these checks and does not repeat them.
  void Start(const char* name) {
    Element element;
    if (!ElementNamed(name, &element)) return Fail(std::string("unknown element <") + name + ">");
    // Every open element counts, <plist>, keys and scalars included. With a limit of 2,
    // <plist><dict> is accepted, but a <key> in that dict is refused.
    if (m_open.size() >= m_maxDepth) return Fail("nesting too deep");
    if (m_open.empty()) {
      if (element != Element::kPlist) return Fail(std::string("<") + name + "> outside <plist>");
    } else {
      Open& parent = m_open.back();
      if (!IsContainer(parent.element))
        return Fail(std::string("<") + name + "> inside a value that holds text");
      if (element == Element::kPlist) return Fail("<plist> inside <plist>");
      if (element == Element::kKey && parent.element != Element::kDict)
        return Fail("<key> outside a dict");
      // Inside a dict, haveKey makes keys and values alternate: a value needs it set and a key
      // needs it clear.
      if (parent.element == Element::kDict && element != Element::kKey && !parent.haveKey)
        return Fail(std::string("<") + name + "> in a dict without its <key>");
      if (parent.element == Element::kDict && element == Element::kKey && parent.haveKey)
        return Fail("two <key>s in a row");
      // The count rises when a child ends, which is soon enough, since a sibling can only start
      // after that.
      if (parent.element == Element::kPlist && parent.values > 0)
        return Fail("more than one value in <plist>");
    }
    Open open;
    open.element = element;
    // A default Node is a dict, so without this an empty <array> would come out as an empty dict.
    if (element == Element::kArray) open.value = Node::Array();
    m_open.push_back(std::move(open));
  }

  // Expat may deliver one run of text in several pieces and without a terminating zero, so the
  // pieces are appended by length and judged as a whole in End.
  void Text(const char* text, int length) {
    if (m_open.empty()) return;
    Open& open = m_open.back();
    if (IsContainer(open.element)) {
      if (!IsBlank(std::string_view(text, static_cast<size_t>(length))))
        Fail("text between the elements of a container");
      return;
    }
    open.text.append(text, static_cast<size_t>(length));
  }

  void End() {
    // Taken off the stack first, so that m_open.back() below is the parent.
    Open open = std::move(m_open.back());
    m_open.pop_back();
    if (open.element == Element::kKey) {
      Open& dict = m_open.back();
      // Node::Set would silently replace the earlier value, so a repeated key must be caught here.
      // Earlier keys are already in the dict, because each got its value before this key could
      // start.
      if (dict.value.Find(open.text) != nullptr) return Fail("duplicate key \"" + open.text + "\"");
      dict.key = std::move(open.text);
      dict.haveKey = true;
      return;
    }
    Node value;
    // MakeValue has already recorded the fault.
    if (!MakeValue(open, &value)) return;
    // For <plist>, MakeValue leaves `value` untouched; the result is in open.value, put there when
    // its child ended.
    if (m_open.empty()) {  // the end of <plist>
      if (open.values == 0) return Fail("<plist> holds no value");
      m_root = std::move(open.value);
      m_haveRoot = true;
      return;
    }
    Open& parent = m_open.back();
    ++parent.values;
    if (parent.element == Element::kDict) {
      parent.value.Set(std::move(parent.key), std::move(value));
      // A moved-from string has no specified content, so it is cleared before the next key.
      parent.key.clear();
      parent.haveKey = false;
    } else if (parent.element == Element::kArray) {
      parent.value.Append(std::move(value));
    } else {
      parent.value = std::move(value);  // the one value of <plist>
    }
  }

  // Keeps the first reason and adds the line the parser has reached, which for a bad value is that
  // of its end tag. XML_FALSE makes the stop final, and XML_Parse then returns an error.
  void Fail(const std::string& reason) {
    if (!Failed())
      m_error = "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ": " + reason;
    XML_StopParser(m_parser, XML_FALSE);
  }

 private:
  struct Open {
    Element element = Element::kPlist;
    std::string text;  // of a value that holds text
    Node value;        // of a container
    std::string key;   // of a dict: the key whose value comes next
    bool haveKey = false;
    // Counted for every container but read only for <plist>, which must hold exactly one value.
    size_t values = 0;
  };

  // Turns a finished element into its node, moving the text or members out of `open`. A key never
  // gets here, since End deals with it first.
  bool MakeValue(Open& open, Node* value) {
    switch (open.element) {
      case Element::kPlist:
        return true;
      case Element::kDict:
        // A key still waiting when the dict ends never got its value.
        if (open.haveKey) {
          Fail("<key> \"" + open.key + "\" without a value");
          return false;
        }
        *value = std::move(open.value);
        return true;
      case Element::kArray:
        *value = std::move(open.value);
        return true;
      case Element::kString:
        *value = Node::String(std::move(open.text));
        return true;
      case Element::kInteger: {
        int64_t number = 0;
        if (!ParseInteger(open.text, &number)) return Refuse("integer", open.text);
        *value = Node::Integer(number);
        return true;
      }
      case Element::kReal: {
        double number = 0;
        if (!ParseReal(open.text, &number)) return Refuse("real", open.text);
        *value = Node::Real(number);
        return true;
      }
      case Element::kTrue:
      case Element::kFalse:
        if (!IsBlank(open.text))
          return Refuse(open.element == Element::kTrue ? "true" : "false", open.text);
        *value = Node::Bool(open.element == Element::kTrue);
        return true;
      case Element::kDate:
        if (!IsIsoDate(open.text)) return Refuse("date", open.text);
        *value = Node::Date(std::move(open.text));
        return true;
      case Element::kData: {
        std::string bytes;
        // Passes no text, so the encoded data is not quoted in the message.
        if (!DecodeBase64(open.text, &bytes)) return Refuse("data", "");
        *value = Node::Data(std::move(bytes));
        return true;
      }
      case Element::kKey:
        break;
    }
    return false;
  }

  bool Refuse(const char* kind, const std::string& text) {
    Fail(std::string("not a valid <") + kind + ">" +
         (text.empty() || text.size() > 40 ? std::string() : ": \"" + text + "\""));
    return false;
  }

  XML_Parser m_parser;
  uint32_t m_maxDepth;
  std::vector<Open> m_open;
  Node m_root;
  bool m_haveRoot = false;
  std::string m_error;
};

// The C callbacks: no exception may leave them, so each turns one into a fault.
template <class Call>
void Guarded(void* data, Call call) {
  Builder* builder = static_cast<Builder*>(data);
  // Expat may still make a call after it was stopped: a refused empty element such as <foo/> can
  // still bring its end event. Nothing was pushed for it, so End would pop the wrong element or an
  // empty stack.
  if (builder->Failed()) return;
  try {
    call(*builder);
  } catch (const std::exception& e) {
    builder->Fail(e.what());
  }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
  Guarded(data, [&](Builder& builder) { builder.Start(name); });
}
void XMLCALL OnEnd(void* data, const XML_Char*) {
  Guarded(data, [&](Builder& builder) { builder.End(); });
}
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  Guarded(data, [&](Builder& builder) { builder.Text(text, length); });
}
// A declared entity could expand a short text into a huge one: no property list declares any.
void XMLCALL OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                 const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
  // Such declarations belong to the DOCTYPE, which precedes <plist>, so the parse stops before any
  // reference could expand.
  Guarded(data, [&](Builder& builder) { builder.Fail("entity declarations are not allowed"); });
}

// Frees the parser on every way out of Parse.
struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool Parse(std::string_view text, Node* root, std::string* error, const ReadLimits& limits) {
  std::string scratch;
  std::string& reason = error != nullptr ? *error : scratch;
  // XML_Parse takes its length as an int, so that bound holds even when the caller raises
  // maxBytes.
  if (text.size() > limits.maxBytes || text.size() > static_cast<size_t>(INT32_MAX)) {
    reason = "text too long";
    return false;
  }
  // With no encoding forced, expat goes by the document's own declaration or byte order mark.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (parser == nullptr) {
    reason = "no parser";
    return false;
  }
  Builder builder(parser.get(), limits.maxDepth);
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
  // The whole text goes in as one final piece, so a document that breaks off early is an error
  // rather than a wait for more.
  const XML_Status status =
      XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  // Asked before the status, because after a stop expat itself reports only that parsing was
  // aborted, which would hide the builder's reason.
  if (builder.Failed()) {
    reason = builder.Error();
    return false;
  }
  if (status != XML_STATUS_OK) {
    reason = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
             XML_ErrorString(XML_GetErrorCode(parser.get()));
    return false;
  }
  Node value;
  // The result goes through a local, so *root is written only when everything has succeeded.
  if (!builder.TakeRoot(&value)) {
    reason = "no <plist>";
    return false;
  }
  *root = std::move(value);
  return true;
}

bool ParseFile(const std::string& path, Node* root, std::string* error, const ReadLimits& limits) {
  std::string scratch;
  std::string& reason = error != nullptr ? *error : scratch;
  File::Handle* handle = nullptr;
  if (!File::Open(path.c_str(), File::kModeRead | File::kModeExistingOnly, &handle)) {
    reason = "cannot open " + path;
    return false;
  }
  std::string text;
  File::FileInfo info;
  bool read = File::GetFileInfo(handle, &info) && info.size >= 0;
  // Checked before the resize, so an oversized file costs no memory.
  if (read && static_cast<uint64_t>(info.size) > limits.maxBytes) {
    File::Close(handle);
    reason = path + " is too large";
    return false;
  }
  if (read) {
    text.resize(static_cast<size_t>(info.size));
    // An empty file skips the read and goes on to Parse, where expat reports that it found no
    // element.
    read = text.empty() ||
           File::ReadAtExact(handle, text.data(), 0, static_cast<uint32_t>(text.size()), 0);
  }
  File::Close(handle);
  if (!read) {
    reason = "cannot read " + path;
    return false;
  }
  if (!Parse(text, root, &reason, limits)) {
    reason = path + ", " + reason;
    return false;
  }
  return true;
}

}  // namespace Quillmar::PropertyList
