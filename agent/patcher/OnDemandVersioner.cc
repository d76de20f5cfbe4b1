#include "agent/patcher/OnDemandVersioner.h"

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "agent/service/util/Util.h"
#include "core/System/URL/ServerList.h"

namespace Vedev {

namespace {

constexpr const char* kPlatformName = "Mac";
constexpr const char* kLauncherProgram = "Orvo";
constexpr const char* kCdnProgram = "Daza";
constexpr size_t kHashDigits = 32;
constexpr size_t kPieceSize = 1024;

// printf into a piece of at most 1023 characters.
template <class... Args>
std::string Piece(const char* format, Args... args) {
  char buffer[kPieceSize];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

const std::string& Field(const QueryRow& row, size_t index) {
  static const std::string empty;
  return index < row.fields.size() ? row.fields[index] : empty;
}

QueryRow Row(std::string program, std::string component, std::string version) {
  return QueryRow{{std::move(program), std::move(component), std::string(), std::move(version)},
                  std::string()};
}

// The answer's parse state.
struct ParseState {
  std::vector<QueryRow>* rows = nullptr;
  QueryRow* current = nullptr;
  std::string program;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  if (std::strcmp(name, "record") != 0) return;
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    const char* key = attributes[i];
    const char* value = attributes[i + 1];
    if (std::strcmp(key, "program") == 0) {
      state->program = value;
    } else if (std::strcmp(key, "component") == 0 && !state->program.empty()) {
      for (QueryRow& row : *state->rows) {
        if (Field(row, 0) == state->program && Field(row, 1) == value) {
          state->current = &row;
          break;
        }
      }
    } else {
      return;
    }
  }
}

void OnText(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ParseState*>(data);
  if (text == nullptr || length <= 0 || text[0] == '\r' || text[0] == '\n') return;
  if (state->current == nullptr) return;
  state->current->text.assign(text, static_cast<size_t>(length));
  state->current = nullptr;  // only the first chunk of a record counts
}

void OnEnd(void* data, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(data);
  if (std::strcmp(name, "record") != 0) return;
  state->current = nullptr;
  state->program.clear();
}

// A hash field of at least 32 digits followed by ";" at `from`; moves `from` behind the ";".
bool ReadHash(const std::string& text, size_t& from, Quillmar::Util::MD5Digest& out) {
  const size_t end = text.find(';', from);
  if (end == std::string::npos || end - from < kHashDigits) return false;
  Util::HexToBytes(out.data(), text.substr(from, kHashDigits).c_str());
  from = end + 1;
  return true;
}

// The items between the separators, empty ones kept.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    items.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return items;
    from = at + 1;
  }
}

}  // namespace

// ---- The query ----

std::string VersionQuery::Format(const std::string& program) const {
  std::string text = Piece("<version program=\"%s\">", program.c_str());
  for (const QueryRow& row : m_rows) {
    text += Piece("<record program=\"%s\" component=\"%s\" version=\"%s\" />",
                  Field(row, 0).c_str(), Field(row, 1).c_str(), Field(row, 3).c_str());
  }
  return text + "</version>";
}

bool VersionQuery::Parse(const std::string& answer) {
  if (answer.empty()) return true;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return false;
  ParseState state;
  state.rows = &m_rows;
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  const bool ok = XML_Parse(parser, answer.data(), static_cast<int>(answer.size()), 1) ==
                  XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

std::vector<std::string> SplitAnswer(const std::string& text) {
  if (text.empty()) return {};
  return SplitAt(text, '|');
}

std::string ExtractField(const std::string& key, const char* name) {
  const size_t at = key.find(name);
  if (at == std::string::npos) return std::string();
  const size_t from = at + std::strlen(name);
  const size_t end = key.find(';', from);
  return key.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// ---- The versioner ----

OnDemandVersioner::OnDemandVersioner(std::string url, std::string program, std::string key,
                                     HttpDownloadSettings settings)
    : RemoteVersioner(std::move(url), std::move(key)),
      m_program(std::move(program)),
      m_settings(settings) {}

void OnDemandVersioner::BuildQuery(const std::string& key) {
  std::vector<QueryRow>& rows = m_query.Rows();
  rows.clear();
  rows.push_back(Row(kLauncherProgram, kPlatformName, "1"));
  rows.push_back(Row(kCdnProgram, "cdn", "1"));
  rows.push_back(Row(ExtractField(key, "product="), ExtractField(key, "region="),
                     ExtractField(key, "productvariant=")));
  rows.push_back(Row(m_program, "blob", "1"));
}

bool OnDemandVersioner::Fetch() {
  BuildQuery(GetQueryArgument());
  const std::string query = m_query.Format(m_program);
  std::string answer;
  HttpDownloadSettings settings = m_settings;
  settings.textLimit = kAnswerTextLimit;
  if (!PostTo(GetUrl().c_str(), query, "text/html", &answer, nullptr, settings)) return false;
  if (!m_query.Parse(answer)) return false;
  if (!TakeAnswer()) return false;
  StampAnswer();
  return true;
}

bool OnDemandVersioner::Equals(RemoteVersioner& other) {
  return GetUrl() == other.GetUrl() && GetQueryArgument() == other.GetQueryArgument();
}

bool OnDemandVersioner::TakeAnswer() {
  const std::vector<QueryRow>& rows = m_query.Rows();
  if (rows.size() < 4) return false;
  ProductConfig& config = m_answer.config;

  // The CDN hosts, each as an HTTP server.
  m_cdnText = rows[1].text;
  if (!config.serverList) config.serverList = MakeScoped<Quillmar::URL::ServerList>();
  for (const std::string& host : SplitAnswer(m_cdnText)) {
    config.serverList->AddServersFromURL(("http://" + host).c_str());
  }

  // The blob record: "version;install blob MD5;game blob MD5"; an empty one leaves it as it was.
  const std::string& blob = rows[3].text;
  if (!blob.empty()) {
    const std::vector<std::string> parts = SplitAt(blob, ';');
    if (parts.size() < 3) return false;
    m_blobVersion = std::atoi(parts[0].c_str());
    Util::HexToBytes(m_installBlobMd5.data(), parts[1].c_str());
    Util::HexToBytes(config.gameDataHash.data(), parts[2].c_str());
  }

  // The product record: "config URL;torrent MD5;manifest MD5;build".
  const std::string& product = rows[2].text;
  const size_t first = product.find(';');
  if (product.empty() || first == std::string::npos) return false;
  config.configUrl = product.substr(0, first);
  size_t from = first + 1;
  if (!ReadHash(product, from, config.torrentHash)) return false;
  if (!ReadHash(product, from, config.mfilHash)) return false;
  const size_t end = product.find(';', from);
  config.build =
      std::atoi(product.substr(from, end == std::string::npos ? std::string::npos : end - from)
                    .c_str());

  Util::ExtractMd5(config.configUrl, config.configXmlHash.data());
  return true;
}

}  // namespace Vedev
