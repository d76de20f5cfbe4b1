// The text codecs of the property-list reader and writer: base64 for data values, the check of
// what XML can carry, and the number forms. Internal to this module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Quillmar::PropertyList::Internal {

// Base64 of the bytes, in one line, with "=" padding.
void AppendBase64(std::string& out, std::string_view bytes);
// Decodes base64, skipping white space between the characters; padding is optional at the end.
// False for any other character, "=" in the middle or a dangling single character.
bool DecodeBase64(std::string_view text, std::string* bytes);

// True when the text is UTF-8 made only of characters XML 1.0 allows (no control character
// other than tab, line feed and carriage return, no U+FFFE or U+FFFF).
bool IsXmlText(std::string_view text);

// Decimal with an optional sign, or hexadecimal after "0x" (sign allowed before it), white space
// around allowed; false for anything else or a value outside 64 bits.
bool ParseInteger(std::string_view text, int64_t* value);
// A decimal or exponent form, or "nan", "inf", "infinity" with an optional sign; white space
// around allowed. Read the same in every locale.
bool ParseReal(std::string_view text, double* value);
// The shortest text that reads back as the same double ("nan", "+infinity", "-infinity" for
// the values that are not finite).
void AppendReal(std::string& out, double value);
// "YYYY-MM-DDTHH:MM:SSZ" with plausible fields.
bool IsIsoDate(std::string_view text);

}  // namespace Quillmar::PropertyList::Internal
