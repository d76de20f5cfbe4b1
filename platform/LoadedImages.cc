#include "platform/LoadedImages.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace Quillmar::Platform {

namespace {

struct ListContext {
  LoadedImage* out;
  size_t max;
  size_t count;
};

size_t Align4(size_t value) {
  return (value + 3) & ~static_cast<size_t>(3);
}

// The GNU build-id note of a loaded image, read from its mapped note segments.
void ReadIdentifier(const dl_phdr_info* info, LoadedImage* image) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* notes = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
    size_t at = 0;
    while (at + 12 <= header.p_memsz) {
      uint32_t nameSize = 0, descSize = 0, type = 0;
      std::memcpy(&nameSize, notes + at, 4);
      std::memcpy(&descSize, notes + at + 4, 4);
      std::memcpy(&type, notes + at + 8, 4);
      const size_t desc = at + 12 + Align4(nameSize);
      if (desc + descSize > header.p_memsz) break;
      if (type == NT_GNU_BUILD_ID && nameSize == 4 && std::memcmp(notes + at + 12, "GNU", 4) == 0) {
        const size_t take = descSize < 16 ? descSize : 16;
        std::memcpy(image->identifier, notes + desc, take);
        image->hasIdentifier = true;
        return;
      }
      at = desc + Align4(descSize);
    }
  }
}

int AddImage(dl_phdr_info* info, size_t, void* data) {
  auto* context = static_cast<ListContext*>(data);
  if (context->count >= context->max) return 1;
  LoadedImage& image = context->out[context->count++];
  image = LoadedImage();
  const char* name = info->dlpi_name;
  if (name == nullptr || name[0] == '\0') {
    if (context->count == 1) {  // the executable itself
      const ssize_t length = readlink("/proc/self/exe", image.path, sizeof image.path - 1);
      image.path[length > 0 ? length : 0] = '\0';
    }
  } else {
    std::strncpy(image.path, name, sizeof image.path - 1);
  }
  image.bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    // The segment that maps the start of the file holds the file header.
    if (header.p_offset == 0 && image.loadAddress == 0) {
      image.loadAddress = info->dlpi_addr + header.p_vaddr;
    }
    if (image.segmentCount >= kMaxImageSegments) continue;
    ImageSegment& segment = image.segments[image.segmentCount++];
    segment.fileAddress = header.p_vaddr;
    segment.start = info->dlpi_addr + header.p_vaddr;
    segment.size = header.p_memsz;
    segment.executable = (header.p_flags & PF_X) != 0;
  }
  ReadIdentifier(info, &image);
  return 0;
}

class SystemLoadedImages final : public LoadedImages {
 public:
  size_t List(LoadedImage* out, size_t max) override {
    if (out == nullptr || max == 0) return 0;
    ListContext context{out, max, 0};
    dl_iterate_phdr(&AddImage, &context);
    return context.count;
  }
};

ServiceSlot<LoadedImages> g_slot;

}  // namespace

LoadedImages& GetLoadedImages() {
  return g_slot.GetOrSystem<SystemLoadedImages>();
}

LoadedImages* SetLoadedImagesForTesting(LoadedImages* images) {
  return g_slot.Install(images);
}

}  // namespace Quillmar::Platform
