// The installer's own texts: the words of the message keys a player may meet (no room on the
// disk, a folder that cannot be made, a file that cannot be written, ...) in English, German and
// Chinese, for the keys an install data set's localization table lacks. Without them such a key
// reached the player as it stands ("<DiskIsTooFullForTales of Emberfal>").
//
// The texts are formats like the table's own values: "%1$s" and the like name the arguments of
// the message in the order its caller gives them.
//
// Pure functions of constant tables; any thread.
#pragma once

#include <string_view>

namespace Installer {

// The own text of a key in the language of a locale code ("deDE", "de_DE" or "de"; English for
// a language it has no texts of, and for an empty code); null for a key it does not know.
const char* OwnText(std::string_view key, std::string_view locale);

// True when the table is sorted by key, as the look-up needs.
bool OwnTextsSortedForTesting();

}  // namespace Installer
