/*
 * Forwards the join to the core's path routine, adding no checks.
 */
#include "shared/Version/VersionPath.h"

#include "core/System/File/Paths.h"

namespace Version {

void JoinPath(std::string& out, const std::string& folder, const std::string& name) {
  Quillmar::File::PathJoinString(out, folder, name);
}

}  // namespace Version
