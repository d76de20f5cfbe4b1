// Paths below a root folder, as the locators build them: a folder read from the registry
// emulation or the folder of the running program's bundle, joined with a relative path from a
// component table or a version-folder search.
//
// The relative part must stay inside the root: it may not be absolute, may not climb with a
// ".." component, and the joined path, its symbolic links resolved, must lie in the root, its
// links resolved too. So a stored value or a link in an install tree never leads a reader to
// files elsewhere on the machine. Joined paths longer than kMaxLocatorPath are refused rather
// than cut (a cut path names another file).
//
// Nothing is kept between calls; any thread may call. Links are resolved by the C library's
// realpath on the longest part of a path that exists: a few system calls per path component.
#pragma once

#include <cstddef>
#include <string>

namespace Version {

// The longest path a locator builds.
inline constexpr size_t kMaxLocatorPath = 1024;

// True when the text is a relative path that names no parent: it does not start with a
// separator ('/' or '\'), holds no ".." component and no zero byte. An empty text is relative.
bool IsPlainRelativePath(const std::string& relative);

// True when `path`, its links resolved, is `root` (its links resolved) or lies below it; both
// must be absolute ('\' counts as '/'). A path of which a part is missing is judged by the part
// that exists, the rest taken as it stands.
bool IsInsideFolder(const std::string& root, const std::string& path);

// *out := root and relative joined (Version::JoinPath) when the relative path is plain, the
// result fits kMaxLocatorPath and lies inside the root; false with *out empty otherwise. When
// `archiveSuffix` is set, the text from the relative path's first '#' on names a folder inside
// an archive: the part before it must lie inside the root (and so must the whole path, which
// the archive reader opens when a file of that name exists).
bool JoinInside(const std::string& root, const std::string& relative, bool archiveSuffix,
                std::string* out);

}  // namespace Version
