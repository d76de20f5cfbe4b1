// The Launcher's options, read by name from the application's argument list.
//
// An option "name" is present when some argument matches "^--name=?.*$" as a whole, ignoring
// case: "--install", "--install=1", "--INSTALL" and "--installer" all count as "install". Its
// value is what follows the first "=" of the first argument matching "^--name=(.*$)" (ignoring
// case), cut before its first double quote; the default (cut the same way) when none matches.
// Names are the Launcher's own constants, placed into the pattern as they are.
//
// Threads: the argument list is the Qt application's (QCoreApplication::arguments, the program's
// path first); any thread may ask once the application object exists.
#pragma once

#include <QStringList>

#include <string>

namespace Corvane::CommandLine {

bool HasOption(const std::string& name);
std::string OptionValue(const std::string& name, const std::string& defaultValue = std::string());

// The same over a given argument list.
bool HasOption(const QStringList& arguments, const std::string& name);
std::string OptionValue(const QStringList& arguments, const std::string& name,
                        const std::string& defaultValue);

}  // namespace Corvane::CommandLine

namespace Corvane {
// The system locale's name as the toolkit reports it ("en_US").
std::string SystemLocaleName();
}  // namespace Corvane
