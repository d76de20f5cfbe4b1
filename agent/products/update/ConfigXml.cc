#include "agent/products/update/ConfigXml.h"

#include <expat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "agent/service/util/Util.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"

namespace Vedev {
namespace {

struct Reader {
  ProductConfig* config;
  const std::string* productCode;
  bool inProduct = false;
  bool productSeen = false;
};

// The attributes in document order, by name (a repeated name keeps its first value).
std::map<std::string, std::string> Attributes(const XML_Char** attributes) {
  std::map<std::string, std::string> named;
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) named.emplace(a[0], a[1]);
  return named;
}

// A decimal attribute; -1 (or a missing one) counts as missing.
bool Number(const std::map<std::string, std::string>& named, const char* name, int64_t& out) {
  auto found = named.find(name);
  if (found == named.end()) return false;
  out = std::strtoll(found->second.c_str(), nullptr, 10);
  return out != -1;
}

void OnServer(Reader& reader, const XML_Char** attributes) {
  std::string id;
  std::string url;
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    if (std::strcmp(a[0], "url") == 0) url = a[1];
    if (std::strcmp(a[0], "id") == 0) id = a[1];
    if (!id.empty() && !url.empty()) break;
  }
  if (id.empty() || url.empty()) return;
  if (url.back() != '/') url += '/';
  reader.config->servers.push_back({id, url});
}

void OnThreshold(Reader& reader, const std::map<std::string, std::string>& named) {
  int64_t speed = 0;
  int64_t red = 0;
  int64_t yellow = 0;
  if (!Number(named, "speed", speed) || !Number(named, "red", red) ||
      !Number(named, "yellow", yellow)) {
    return;
  }
  reader.config->AddThreshold(
      {static_cast<int32_t>(red), static_cast<int32_t>(yellow), speed});
}

void OnPriorityFile(Reader& reader, const std::map<std::string, std::string>& named) {
  auto get = [&named](const char* name) {
    auto found = named.find(name);
    return found == named.end() ? std::string() : found->second;
  };
  const std::string product = get("product");
  const std::string type = get("type");
  const std::string url = get("url");
  ProductConfig::PriorityFile file;
  if (product.empty() || type.empty() || !Util::ExtractMd5(url, file.md5.data())) return;
  char full[1024];
  Quillmar::String::Format1024(full, "%s%s", reader.config->FirstServerUrl().c_str(),
                               url.c_str());
  file.fullUrl = full;
  file.url = url;
  const std::string key = product + type;
  reader.config->priorityFiles[Quillmar::Util::HashStringNoCase64(key.c_str())] = file;
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  Reader& reader = *static_cast<Reader*>(data);
  if (std::strcmp(name, "version") == 0) {
    const auto named = Attributes(attributes);
    auto product = named.find("product");
    if (product != named.end() && product->second == *reader.productCode) {
      reader.inProduct = true;
      reader.productSeen = true;
    }
  } else if (std::strcmp(name, "priorityfile") == 0) {
    OnPriorityFile(reader, Attributes(attributes));
  } else if (!reader.inProduct) {
    return;
  } else if (std::strcmp(name, "server") == 0) {
    OnServer(reader, attributes);
  } else if (std::strcmp(name, "threshold") == 0) {
    OnThreshold(reader, Attributes(attributes));
  } else if (std::strcmp(name, "setting") == 0) {
    const auto named = Attributes(attributes);
    auto setting = named.find("name");
    if (setting == named.end() || setting->second.empty()) return;
    auto value = named.find("value");
    reader.config->settings[setting->second] = value == named.end() ? "" : value->second;
  }
}

void OnEnd(void* data, const XML_Char* name) {
  if (std::strcmp(name, "version") == 0) static_cast<Reader*>(data)->inProduct = false;
}

}  // namespace

bool ParseProductConfigXml(ProductConfig& config, const std::string& productCode) {
  if (config.configXml.size() > static_cast<size_t>(INT32_MAX)) return false;
  Reader reader{&config, &productCode};
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return false;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  const std::string& text = config.configXml;
  const bool parsed =
      XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return parsed && reader.productSeen;
}

}  // namespace Vedev
