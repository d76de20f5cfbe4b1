// The installer's entry to the partial data file of a streamed file it lays out itself.
#pragma once

#include <memory>

#include "archive/Packages/Storage/PartialFile.h"
#include "core/System/File/FileTypes.h"

namespace Quillmar::Streaming {

// With `create`, a new bookkeeping over the handle's current length (blocks of the streaming
// chunk size, every block missing; nothing written yet); without, the handle's trailer and
// bitfield (null when it has none). With `takeLock`, the lock file "<handle name>.lock" is
// taken. The handle stays the caller's: the object never closes it. Bookkeeping writes go to
// the stack below the streaming layer.
std::unique_ptr<Storage::PartialFile> OpenStreamedStorageFile(File::Handle* handle, bool create,
                                                              bool takeLock);

}  // namespace Quillmar::Streaming
