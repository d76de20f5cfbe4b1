// Feeds arbitrary bytes to the property-list reader. What it accepts must be written, and the
// written text must read back to the same tree and write again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/PropertyList/PropertyList.h"

using Quillmar::PropertyList::Node;

namespace {

// NaN reals compare unequal to themselves; the text comparison covers them.
bool HasNaN(const Node& node) {
  if (node.Is(Quillmar::PropertyList::Kind::kReal)) return node.RealValue() != node.RealValue();
  for (const Node::Entry& entry : node.Entries())
    if (HasNaN(entry.value)) return true;
  for (const Node& item : node.Items())
    if (HasNaN(item)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Node first;
  std::string error;
  if (!Quillmar::PropertyList::Parse(text, &first, &error)) return 0;
  std::string written;
  // Strings the reader gave back are XML text already, so the writer takes every one.
  if (!Quillmar::PropertyList::Write(first, &written)) std::abort();
  Node second;
  if (!Quillmar::PropertyList::Parse(written, &second, &error)) std::abort();
  if (!HasNaN(first) && !(second == first)) std::abort();
  std::string again;
  if (!Quillmar::PropertyList::Write(second, &again) || again != written) std::abort();
  return 0;
}
