// The one reader of a product's configuration XML. The installer's product configuration
// client and the Vedev's product record both read it here and keep what they take from it in
// records of their own; each decides what an element means for it (which priority files it
// keeps, how it orders thresholds).
//
//   <config>
//     <version product="qor">              opens the product's section; the end of any
//                                          version closes it, another product leaves it alone
//       <server id="us" url="http://cdn.example/qor"/>
//       <threshold speed="5000" red="3" yellow="4"/>
//       <setting name="baseline-OSX" value="qor-base.KVX"/>
//     </version>
//     <priorityfile product="layout" type="enUS" url="p/<32 hex digits>.txt"/>   anywhere
//   </config>
//
// Element and attribute names compare exactly; character data, other elements and other
// attributes are ignored, at any depth; the root's name plays no part. The document comes from
// the network: entity declarations, a depth past 256 and a text past 16 MiB are refused (the
// document then counts as not well-formed; what was reported before stays reported).
//
// Threads: a plain function over the caller's visitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Installer {

inline constexpr size_t kMaxConfigXmlBytes = 16u << 20;

// What the reader finds, in document order. Inside the product's section only: servers whose
// id and url are both non-empty (the url then ends in "/"), thresholds whose speed, red and
// yellow are all given and none -1, settings with a non-empty name (a missing value is "").
// Anywhere: priority files whose product and type are non-empty (a missing url is "").
class ConfigXmlVisitor {
 public:
  virtual ~ConfigXmlVisitor() = default;
  virtual void OnServer(const std::string& id, const std::string& url) = 0;
  virtual void OnThreshold(int64_t speed, int64_t red, int64_t yellow) = 0;
  virtual void OnSetting(const std::string& name, const std::string& value) = 0;
  virtual void OnPriorityFile(const std::string& product, const std::string& type,
                              const std::string& url) = 0;
};

struct ConfigXmlResult {
  bool wellFormed = false;   // parsed to its end and not refused (an empty text is not)
  bool productSeen = false;  // a "version" element named the product
};

// Reads `text` for the product whose "version" sections carry `productCode` (compared exactly).
ConfigXmlResult ReadConfigXml(std::string_view text, const std::string& productCode,
                              ConfigXmlVisitor& visitor);

}  // namespace Installer
