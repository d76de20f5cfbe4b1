// Where a repacked file's input comes from: the archives opened on its channel, searched from
// the one opened last (reuse and patch archives last, and only for an input with an MD5), or,
// when the channel has no archive at all, the disk under the current source folder.
//
// Runs on the installer's worker thread or on a job pool; the archive walk holds the installer
// state's repack lock.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

// Finds the input `path` (relative to the base folder) with `md5` (all zeros: any) on
// `channel`. On success `file` records the archive that holds it (none for a file on disk or
// when every entry of the channel was skipped) and `resolved` is the name it is read under: the
// base folder + path in an archive, the source folder + base folder + path on disk (its working
// name of the previous pass in a later pass). Not found: code 3, empty message, detail 108.
InstallerStatus LocateFirstInput(const std::string& path, const uint8_t md5[16], int32_t channel,
                                 KVXFile& file, std::string* resolved);

}  // namespace Installer
