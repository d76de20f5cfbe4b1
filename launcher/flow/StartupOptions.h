// The options the UI controller reads into the product registry when it is made: the product
// code, the interface locale, the install data's setup file and resource bundle, the folders and
// install flags, and the start mode.
//
// Threads: the GUI thread, once, before the flow starts (the registry's entry is written here
// without a lock because no other thread reads it yet).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Corvane {

struct Game;

// Loads the translations of a locale (the interface layer's translator loading), given the
// locale three times: interface, game and asset locale.
using LoadLocalization = std::function<void(const std::string& interfaceLocale,
                                            const std::string& gameLocale,
                                            const std::string& assetLocale)>;

// The option "game" becomes the current product code; the interface locale comes from the system
// locale ("en_US" gives "enUS") unless the code is longer than four characters (then its
// fourth- and third-last characters as they are and its last two in upper case: "qorfrfr" gives
// "frFR"); the setup file and the resource bundle are read from the folder of "tomePath"; the
// translations are loaded; the entry gets the tome path, the game path ("gamePath" with every "\"
// turned into "/") and the install flags.
// The hosts of the web links come from "linkhost", "versionhost" and "websitehost" first (a
// host name or address with an optional ":port"; any other value leaves the default), so that a
// Launcher of a test or the demo reaches nothing beyond the machine.
void ParseCommandLine(const LoadLocalization& loadLocalization);

// True for a value "linkhost" and its like may take: letters, digits, dots and dashes (neither
// first nor last), then an optional ":port"; nothing that would change the rest of a URL.
bool IsHostOption(const std::string& value);
// Reads the three host options into the product hosts, each missing or refused one left as it is.
void ReadHostOptions();

// The interface locale of a product code, given the system's locale name ("enUS" for a system
// locale without a language, such as "C").
std::string InterfaceLocaleFor(const std::string& productCode, const std::string& systemLocale);

// The value of the setup file's key "expansion" (ignoring case; the key is everything before the
// line's last "="), read as a decimal number (0 when it is none); nothing for a line without a
// value or of another key. The last such line of the text wins.
std::optional<int32_t> ReadExpansionLevel(const std::string& text);
// The setup file of the product beside the tome path: sets the entry's expansion level. A missing
// file or an empty tome path changes nothing.
void ReadSetupDatabase(Game& entry);
// Registers the resource bundle beside the tome path (its files answer under ":" paths for the
// rest of the process). False, registering nothing, when the tome path is empty or the file is
// missing, unreadable or not a resource bundle.
bool LoadExternalResources(const Game& entry);

// 2 (installer) when the option "install" is given, else 1 (launcher); computed on the first call.
int32_t DetectStartMode();
void ResetStartModeForTesting();

}  // namespace Corvane
