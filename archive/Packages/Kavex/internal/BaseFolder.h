// Paths inside the archive library's base folder (KFileSetBasePath).
#pragma once

namespace Quillmar::File {

// The file name of `path` (the text after its last '/' or '\'; the whole path when it has
// none) joined to the archive library's base folder and made absolute without resolving links,
// into `buffer` of 1024 bytes. The base path is read under the library's mutex. False for a
// null path or buffer, or when the absolute path cannot be made.
//
// So "C:\Games\Data\a.kvx" and "Data/a.kvx" both name "<base>/a.kvx". Any thread.
bool FileNameInBaseFolder(const char* path, char* buffer);

}  // namespace Quillmar::File
