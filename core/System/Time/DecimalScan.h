// Reading of decimal numbers inside the time module's text parsers.
#pragma once

#include <cstdint>

namespace Quillmar::Time::Detail {

// Reads a decimal number at `cursor` the way atoi and "%d" do (leading white space, an optional
// sign, then digits) and moves `cursor` past it. The value saturates at the int32 range rather
// than overflowing. Answers false, with `cursor` after the sign, when no digit follows.
bool ScanDecimal(const char*& cursor, int32_t& value);

}  // namespace Quillmar::Time::Detail
