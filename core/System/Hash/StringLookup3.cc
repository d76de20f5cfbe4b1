/*
 * Hashes a text's bytes, without the terminator, through HashLittle2 and packs its two 32-bit
 * results into one 64-bit key.
 */
#include "core/System/Hash/StringLookup3.h"

#include <cstring>

#include "core/System/Hash/Jenkins.h"

namespace Quillmar::String {

uint64_t HashLookup3(const char* text) {
  if (text == nullptr) text = "";
  uint32_t primary = 2;
  uint32_t secondary = 1;
  Util::HashLittle2(text, std::strlen(text), &primary, &secondary);
  return uint64_t{secondary} << 32 | (primary | 63u);
}

}  // namespace Quillmar::String
