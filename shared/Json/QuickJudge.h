// The reader's quick judge of the texts the service itself writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace json {
namespace internal {

// True only for a text that the reader's scan and check would both pass: a
// top-level object, names without escapes, numbers of the plain form
// -?digits[.digits], string escapes all known, no nesting deeper than
// `maxDepth` and no name twice in one object. Any other text answers false,
// also many a sound one, and the reader's full judges then decide it and say
// where it went wrong. Keeps nothing but the open containers and the names of
// the open objects. Stateless; any thread may call it.
bool IsPlainWhole(std::string_view text, uint32_t maxDepth);

}  // namespace internal
}  // namespace json
