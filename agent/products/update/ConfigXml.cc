/*
 * Fills a ProductConfig from the XML text it already carries. The installer's reader walks the
 * document and calls back for each item it finds, and the visitor writes each one straight into
 * the caller's record. The return value therefore tells only whether the reading succeeded, not
 * whether the record changed.
 */
#include "agent/products/update/ConfigXml.h"

#include <cstdint>

#include "agent/installer/product/ConfigXmlReader.h"
#include "agent/service/util/Util.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"

namespace Vedev {
namespace {

class RecordVisitor final : public Installer::ConfigXmlVisitor {
 public:
  explicit RecordVisitor(ProductConfig& config) : m_config(config) {}

  void OnServer(const std::string& id, const std::string& url) override {
    m_config.servers.push_back({id, url});
  }
  void OnThreshold(int64_t speed, int64_t red, int64_t yellow) override {
    m_config.AddThreshold({static_cast<int32_t>(red), static_cast<int32_t>(yellow), speed});
  }
  void OnSetting(const std::string& name, const std::string& value) override {
    // A repeated name overwrites the earlier value, while servers are appended, so parsing twice
    // into one record lists them twice.
    m_config.settings[name] = value;
  }
  void OnPriorityFile(const std::string& product, const std::string& type,
                      const std::string& url) override {
    ProductConfig::PriorityFile file;
    // A URL without an MD5 leaves the record untouched.
    if (!Util::ExtractMd5(url, file.md5.data())) return;
    char full[1024];
    Quillmar::String::Format1024(full, "%s%s", m_config.FirstServerUrl().c_str(), url.c_str());
    file.fullUrl = full;
    file.url = url;
    const std::string key = product + type;
    // A later file with the same product and type replaces the earlier one.
    m_config.priorityFiles[Quillmar::Util::HashStringNoCase64(key.c_str())] = file;
  }

 private:
  ProductConfig& m_config;
};

}  // namespace

bool ParseProductConfigXml(ProductConfig& config, const std::string& productCode) {
  RecordVisitor visitor(config);
  const Installer::ConfigXmlResult result =
      Installer::ReadConfigXml(config.configXml, productCode, visitor);
  return result.wellFormed && result.productSeen;
}

}  // namespace Vedev
