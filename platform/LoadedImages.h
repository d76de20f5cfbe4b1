// The program images loaded into this process: the executable and its shared libraries.
//
// List answers each image in the dynamic loader's order with its path, where its file header
// is mapped, its load bias (mapped address minus the address the file names), its loaded
// segments and its build identifier (the first 16 bytes of the image's build-id note). Records
// are fixed-size so that the crash report can list images without allocating. The system
// service is process-wide; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

inline constexpr int32_t kMaxImageSegments = 8;
inline constexpr size_t kImagePathSize = 256;

struct ImageSegment {
  uint64_t start = 0;        // mapped address
  uint64_t size = 0;         // bytes in memory
  uint64_t fileAddress = 0;  // the address the file names (start - bias)
  bool executable = false;
};

struct LoadedImage {
  char path[kImagePathSize] = {};  // cut at 255 characters; "" when the loader names none
  uint64_t loadAddress = 0;        // the mapped file header; 0 when unknown
  uint64_t bias = 0;
  int32_t segmentCount = 0;
  ImageSegment segments[kMaxImageSegments];
  bool hasIdentifier = false;
  uint8_t identifier[16] = {};
};

class LoadedImages {
 public:
  virtual ~LoadedImages() = default;
  // Fills at most `max` records; answers how many.
  virtual size_t List(LoadedImage* out, size_t max) = 0;
};

LoadedImages& GetLoadedImages();

// Puts `images` in place of the system's (nullptr puts it back); answers the previous one.
LoadedImages* SetLoadedImagesForTesting(LoadedImages* images);
using ScopedLoadedImagesForTesting =
    ScopedServiceForTesting<LoadedImages, &SetLoadedImagesForTesting>;

// A fixed image list set by a test.
class FakeLoadedImages final : public LoadedImages {
 public:
  explicit FakeLoadedImages(std::vector<LoadedImage> images) : m_images(std::move(images)) {}
  size_t List(LoadedImage* out, size_t max) override {
    size_t count = 0;
    for (; count < m_images.size() && count < max; ++count) out[count] = m_images[count];
    return count;
  }

 private:
  std::vector<LoadedImage> m_images;
};

}  // namespace Quillmar::Platform
