// The reader of a product's configuration XML: the download servers, the speed thresholds and
// the settings of the product's "version" sections, and the priority files wherever they stand.
//
//   <config>
//     <version product="qor">
//       <server id="us" url="http://cdn.example/qor"/>
//       <threshold speed="5000" red="3" yellow="4"/>
//       <setting name="baseline-OSX" value="qor-base.KVX"/>
//     </version>
//     <priorityfile product="layout" type="enUS" url="p/<32 hex digits>.txt"/>
//   </config>
//
// Names compare exactly; other elements and attributes are ignored. What is read adds to what the
// record holds (it is not cleared first); a server's location gets a trailing "/"; a repeated
// setting name overwrites; a priority file needs an MD5 in its URL and takes the first server's
// location of that moment in front of it.
//
// Threads: plain functions over the caller's record.
#pragma once

#include <string>

#include "agent/products/ProductConfig.h"

namespace Vedev {

// Parses config.configXml for the product code. False for XML that does not parse (an empty
// text is such) or without a "version" section of the product; what was read before stays.
bool ParseProductConfigXml(ProductConfig& config, const std::string& productCode);

}  // namespace Vedev
