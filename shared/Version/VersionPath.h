// Path text of the version services: the one join that version records and the streaming
// manifest use to put a name below a folder.
#pragma once

#include <string>

namespace Version {

// out = folder and name joined as Quillmar::File::PathJoinString joins them (one separator
// between the two, at most 1024 characters; a longer result is cut). What out held before is
// replaced; out may be folder or name itself. Nothing is reported. Any thread.
void JoinPath(std::string& out, const std::string& folder, const std::string& name);

}  // namespace Version
