#include "agent/products/update/Versioning.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>

#include "agent/installer/text/TextHelpers.h"
#include "agent/service/util/Util.h"
#include "core/System/String/String.h"

namespace Vedev {
namespace Versioning {
namespace {

const std::string kEmpty;

// The text made fit for an attribute value between double quotes.
std::string Escaped(std::string text) { return ::Installer::XmlEscape(text); }

// A piece formatted into 1024 bytes (cut at 1023 characters).
template <typename... Args>
std::string Piece(const char* format, const Args&... args) {
  char buffer[1024];
  Quillmar::String::Format1024(buffer, format, Escaped(args).c_str()...);
  return buffer;
}

}  // namespace

const std::string& QueryRow::Field(size_t index) const {
  return index < fields.size() ? fields[index] : kEmpty;
}

void QueryRow::SetField(size_t index, std::string value) {
  if (fields.size() <= index) fields.resize(index + 1);
  fields[index] = std::move(value);
}

void QueryRow::Set(std::string program, std::string component, std::string version) {
  SetField(0, std::move(program));
  SetField(1, std::move(component));
  SetField(2, std::string());
  SetField(3, std::move(version));
}

const std::string& LdapXml::RowText(size_t row) const {
  return row < m_rows.size() ? m_rows[row].text : kEmpty;
}

bool LdapXml::Format(const std::string& queryArgument, std::string& output) {
  BuildQuery(queryArgument);
  output = Piece("<version program=\"%s\">", GetProgram());
  for (const QueryRow& row : m_rows) {
    output += Piece("<record program=\"%s\" component=\"%s\" version=\"%s\" />", row.Field(0),
                    row.Field(1), row.Field(3));
  }
  output += "</version>";
  return true;
}

struct LdapXml::ParseState {
  std::vector<QueryRow>* rows;
  std::string program;
  QueryRow* row = nullptr;
};

bool LdapXml::Parse(const std::string& answer) {
  ParseState state{&m_rows, std::string(), nullptr};
  if (answer.size() > static_cast<size_t>(INT32_MAX)) return false;
  if (!answer.empty()) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return false;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
          auto* s = static_cast<ParseState*>(data);
          if (std::strcmp(name, "record") != 0) return;
          for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            if (std::strcmp(a[0], "program") == 0) {
              s->program = a[1];
            } else if (std::strcmp(a[0], "component") == 0 && !s->program.empty()) {
              for (QueryRow& row : *s->rows) {
                if (row.Field(0) == s->program && row.Field(1) == a[1]) {
                  s->row = &row;
                  break;
                }
              }
            } else {
              break;
            }
          }
        },
        [](void* data, const XML_Char* name) {
          auto* s = static_cast<ParseState*>(data);
          if (std::strcmp(name, "record") != 0) return;
          s->row = nullptr;
          s->program.clear();
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
      auto* s = static_cast<ParseState*>(data);
      if (text == nullptr || length <= 0 || s->row == nullptr) return;
      // Only the first chunk of a record counts; one that starts a new line gives no text (the
      // parser hands a line break over as a chunk of its own).
      if (text[0] == '\r' || text[0] == '\n') {
        s->row = nullptr;
        return;
      }
      s->row->text.assign(text, static_cast<size_t>(length));
      s->row = nullptr;
    });
    const bool parsed = XML_Parse(parser, answer.data(), static_cast<int>(answer.size()), 1) ==
                        XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!parsed) return false;
  }
  return TakeAnswers();
}

std::vector<std::string> SplitAnswer(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    items.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return items;
    start = bar + 1;
  }
}

}  // namespace Versioning

namespace {

std::vector<std::string> SplitFields(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// 32 hexadecimal digits into 16 bytes; a field shorter than 32 characters is read as if padded
// with zeros, never past its end.
Quillmar::Util::MD5Digest Md5Field(const std::string& field) {
  return Util::DigestFromHex(field);
}

}  // namespace

std::string RemoteInstructions::BlobName(const char* component, const std::string& md5Text) const {
  char prefix[512];
  std::snprintf(prefix, sizeof(prefix), "%s_%s_", m_instructionsKey.c_str(), component);
  std::string name(prefix);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  name += md5Text;
  name += ".blob";
  if (name.size() > 511) name.resize(511);
  std::string path = m_version;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  if (path.size() > 1023) path.resize(1023);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool RemoteInstructions::Parse(const std::string& item) {
  if (item.empty()) return true;
  const std::vector<std::string> fields = SplitFields(item, ';');
  if (fields.size() < 3) return false;
  m_version = fields[0];
  m_installMd5 = Md5Field(fields[1]);
  m_installBlob = BlobName("install", fields[1]);
  m_gameMd5 = Md5Field(fields[2]);
  m_gameBlob = BlobName("game", fields[2]);
  return true;
}

void RemoteInstructions::AddBlobQuery(Versioning::QueryRow& row) const {
  row.Set(m_instructionsKey, "blob", "1");
}

void RemoteCdnList::AddCdnQuery(Versioning::QueryRow& row) { row.Set("Daza", "cdn", "1"); }

}  // namespace Vedev
