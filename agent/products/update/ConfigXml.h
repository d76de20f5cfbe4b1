// The Vedev's reading of a product's configuration XML (the document and its rules are those of
// agent/installer/product/ConfigXmlReader.h): the servers, thresholds and settings of the
// product's "version" sections go into the record, and so do the priority files that carry an
// MD5 in their URL, each with the first server's location of that moment in front of it.
// Thresholds keep the record's descending order of speed.
//
// What is read adds to what the record holds (it is not cleared first).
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
