// The settings store of the driver check (the user's preferences of organisation "Quillmar",
// application "Launcher.DriverInfo-<code>"): the table's date and the remembered warnings.
#pragma once

#include <QSettings>

#include <memory>

namespace Corvane {

struct Game;

inline constexpr const char* kModifiedDateKey = "modifieddate";

std::unique_ptr<QSettings> OpenDriverSettings(const Game& entry);

}  // namespace Corvane
