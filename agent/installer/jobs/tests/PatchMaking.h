// Test support: patch files in the old layout, made field by field as the format describes them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace Installer::Testing {

inline void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

inline std::string LegacyHeader(uint8_t transform, const std::string& source, uint32_t target) {
  std::string header;
  header += static_cast<char>(24);
  header += '\0';
  header += static_cast<char>(4);
  header += static_cast<char>(transform);
  Put32(header, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(source.data()),
                                            static_cast<uInt>(source.size()))));
  Put32(header, static_cast<uint32_t>(source.size()));
  Put32(header, target);
  header.append(8, '\0');
  return header;
}

// A patch whose payload is its result.
inline std::string CopyPatch(const std::string& result) {
  return LegacyHeader(1, "", static_cast<uint32_t>(result.size())) + result;
}

// A difference from `source` to `target` of the same length: one control triple that adds every
// difference byte to the source byte at the same place.
inline std::string DiffPatch(const std::string& source, const std::string& target) {
  std::string diff = "BSDIFF40";
  auto put64 = [&](uint64_t v) {
    Put32(diff, static_cast<uint32_t>(v));
    Put32(diff, static_cast<uint32_t>(v >> 32));
  };
  put64(12);
  put64(target.size());
  put64(target.size());
  Put32(diff, static_cast<uint32_t>(target.size()));
  Put32(diff, 0);
  Put32(diff, 0);
  for (size_t i = 0; i < target.size(); ++i) {
    diff += static_cast<char>(static_cast<uint8_t>(target[i]) - static_cast<uint8_t>(source[i]));
  }
  return LegacyHeader(2, source, static_cast<uint32_t>(target.size())) + diff;
}

}  // namespace Installer::Testing
