// Reading the settings out of a configuration XML text (see Settings.h for the form).
#pragma once

#include <map>
#include <string>

namespace Vedev {

// Sets values[name] = value for every setting element of `xml`, in document order. True when the
// whole text parsed as XML; otherwise `error` (may be null) receives where and why it did not,
// and the values found before that point stay set. Any thread; no state.
bool ReadSettingsXml(const std::string& xml, std::map<std::string, std::string>* values,
                     std::string* error);

}  // namespace Vedev
