/*
 * Merges what the PCI label, the OpenGL renderer and the kernel's DRM driver say about one video
 * device into a single record. MapVideoDriver chooses a source for each field separately, so one
 * record can mix them. VendorVersion finds the vendor's number in the OpenGL version text through
 * DottedVersion, and RendererFamily looks driver names up in a fixed table. No state is kept
 * between calls.
 */
#include "launcher/product/VideoDriverFields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Corvane {
namespace {

struct Family {
  const char* driver;
  uint32_t id;
};

constexpr Family kFamilies[] = {
    {"swrast", kRendererSoftware},  {"llvmpipe", kRendererSoftware}, {"softpipe", kRendererSoftware},
    {"radeonsi", kRendererAmd},     {"r600", kRendererAmd},          {"r300", kRendererAmd},
    {"amdgpu", kRendererAmd},       {"radeon", kRendererAmd},        {"nouveau", kRendererNvidia},
    {"nvidia", kRendererNvidia},    {"nvidia-drm", kRendererNvidia}, {"iris", kRendererIntel},
    {"crocus", kRendererIntel},     {"i915", kRendererIntel},        {"i965", kRendererIntel},
    {"xe", kRendererIntel},         {"virtio_gpu", kRendererVirtual}, {"virgl", kRendererVirtual},
    {"vmwgfx", kRendererVirtual},   {"svga", kRendererVirtual},
};

// Negative numbers become 0 and large ones 65535, so 70000 does not wrap round to 4464.
uint16_t Part(long value) {
  return static_cast<uint16_t>(std::clamp<long>(value, 0, std::numeric_limits<uint16_t>::max()));
}

// Reads "a.b[.c]" at `text`; false when it does not start with two dotted numbers.
bool DottedVersion(const char* text, uint16_t out[4]) {
  long parts[3] = {0, 0, 0};
  int read = 0;
  int used = 0;
  // %n is not counted in sscanf's result, so 2 means both numbers were read and `used` is set. For
  // "23.2.1" it is 4, the place of the second dot.
  if (std::sscanf(text, "%ld.%ld%n", &parts[0], &parts[1], &used) != 2) return false;
  read = 2;
  long third = 0;
  int more = 0;
  if (text[used] == '.' && std::sscanf(text + used, ".%ld%n", &third, &more) == 1) {
    parts[2] = third;
    read = 3;
  }
  out[0] = Part(parts[0]);
  out[1] = Part(parts[1]);
  out[2] = read == 3 ? Part(parts[2]) : 0;
  out[3] = 0;
  return true;
}

// The vendor driver's version in GL_VERSION: the first dotted number after the OpenGL version.
bool VendorVersion(const std::string& glVersion, uint16_t out[4]) {
  const size_t space = glVersion.find(' ');
  if (space == std::string::npos) return false;
  for (size_t at = space + 1; at < glVersion.size(); ++at) {
    const bool startsNumber = std::isdigit(static_cast<unsigned char>(glVersion[at])) != 0 &&
                              (glVersion[at - 1] == ' ');
    if (startsNumber && DottedVersion(glVersion.c_str() + at, out)) return true;
  }
  return false;
}

}  // namespace

uint32_t RendererFamily(const std::string& driver) {
  for (const Family& family : kFamilies) {
    if (driver == family.driver) return family.id;
  }
  return 0;
}

VideoDriverFields MapVideoDriver(const std::string& pciLabel,
                                 const Quillmar::Platform::RendererFacts* renderer,
                                 const std::optional<Quillmar::Platform::DrmDriverFacts>& drm) {
  VideoDriverFields fields;
  if (drm) fields.driverName = drm->name;
  else if (renderer != nullptr) fields.driverName = renderer->eglDriver;
  if (renderer == nullptr || !VendorVersion(renderer->glVersion, fields.driverVersion)) {
    if (drm) {
      fields.driverVersion[0] = Part(drm->major);
      fields.driverVersion[1] = Part(drm->minor);
      fields.driverVersion[2] = Part(drm->patch);
    }
  }
  if (renderer != nullptr) {
    int major = 0, minor = 0;
    // One number is enough: "4" gives 4, 0. Text that does not start with a number leaves 0, 0.
    if (std::sscanf(renderer->glShadingLanguage.c_str(), "%d.%d", &major, &minor) >= 1) {
      fields.shadingLanguage[0] = major;
      fields.shadingLanguage[1] = minor;
    }
    // The id comes from the EGL driver even when the name above came from DRM: amdgpu with swrast
    // gives the name amdgpu and the software id.
    fields.rendererId = RendererFamily(renderer->eglDriver);
  }
  if (fields.rendererId == 0 && drm) fields.rendererId = RendererFamily(drm->name);
  // With neither label nor renderer the model stays empty.
  fields.model = !pciLabel.empty() || renderer == nullptr ? pciLabel : renderer->glRenderer;
  return fields;
}

}  // namespace Corvane
