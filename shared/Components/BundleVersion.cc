/*
 * Turns a bundle's Info.plist into four version numbers. The form that fills an array does the
 * work: it normalizes the path, checks that the file exists, parses it and tries two keys in
 * order. The other forms wrap it and differ in the paths they accept and in how they hand over the
 * result.
 */
#include "shared/Components/BundleVersion.h"

#include <algorithm>

#include "core/System/File/File.h"
#include "shared/PropertyList/PropertyList.h"
#include "shared/System/Report.h"

namespace Version {

namespace {

using Quillmar::PropertyList::Kind;
using Quillmar::PropertyList::Node;

// The text of a string member of the dict, or null.
const std::string* StringMember(const Node& dict, const char* key) {
  const Node* value = dict.Find(key);
  return value != nullptr && value->Is(Kind::kString) ? &value->Text() : nullptr;
}

// At least `needed` numbers from the text, none negative; the others stay 0.
bool ScanParts(const std::string* text, int needed, int32_t (&parts)[4]) {
  if (text == nullptr) return false;
  // Scanning goes into a local array so that a refused text leaves the caller's parts alone for
  // the next key. With "1.2.3" under the first key, count is 3 where 4 are needed, so parts stay 0
  // and the second key is tried.
  int32_t scanned[4] = {0, 0, 0, 0};
  const int count = ScanVersionNumbers(text->c_str(), scanned, 4);
  if (count < needed || std::any_of(scanned, scanned + count, [](int32_t p) { return p < 0; }))
    return false;
  std::copy(scanned, scanned + 4, parts);
  return true;
}

}  // namespace

bool ReadBundleVersion(const std::string& bundlePath, int32_t (&parts)[4]) {
  std::fill(parts, parts + 4, 0);
  // The limit applies to the path as given, so trailing slashes that are dropped below still
  // count.
  if (bundlePath.empty() || bundlePath.size() > kMaxBundlePath) return false;
  std::string path = bundlePath;
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/Contents/Info.plist";
  // Checked ahead of the parse, because a parse failure is reported and an absent file must stay
  // quiet.
  if (Quillmar::File::GetFileType(path.c_str()) == Quillmar::File::kKindMissing) return false;

  Node root;
  std::string error;
  if (!Quillmar::PropertyList::ParseFile(path, &root, &error)) {
    Quillmar::Util::ReportProblem("No bundle version: %s\n", error.c_str());
    return false;
  }
  if (!root.Is(Kind::kDict)) {
    Quillmar::Util::ReportProblem("No bundle version: %s holds no dict\n", path.c_str());
    return false;
  }
  return ScanParts(StringMember(root, "QuillmarFileVersion"), 4, parts) ||
         ScanParts(StringMember(root, "CFBundleVersion"), 1, parts);
}

bool ReadBundleVersion(const std::string& bundlePath, Quad& quad) {
  int32_t parts[4];
  // The array form zeroes its output even when it fails, so a local array takes that and the quad
  // is assigned after success.
  if (bundlePath.empty() || !ReadBundleVersion(bundlePath, parts)) return false;
  quad = Quad(parts[0], parts[1], parts[2], parts[3]);
  return true;
}

bool ReadBundleVersion(const char* bundlePath, Quad& quad) {
  // The null test must come before the std::string is built from the pointer. Passing a
  // std::string also selects the overload above instead of this one.
  return bundlePath != nullptr && ReadBundleVersion(std::string(bundlePath), quad);
}

bool ReadBundleVersionOk(const std::string& bundlePath, Quad* quad) {
  Quad fresh;
  if (!ReadBundleVersion(bundlePath, fresh)) return false;
  if (quad != nullptr) *quad = fresh;
  return true;
}

}  // namespace Version
