// How this platform's graphics stack fills a video device's driver fields for the hardware and
// driver check (the driver table judges them):
//
//   driver name     the kernel's DRM driver ("amdgpu", "i915"), else the driver EGL loaded
//   driver version  the vendor driver's version that OpenGL reports after its own version
//                   ("4.6 (Core Profile) Mesa 23.2.1" gives 23.2.1.0, "4.6.0 NVIDIA 535.54.03"
//                   gives 535.54.3.0), else the DRM driver's major.minor.patch.0, else 0.0.0.0
//   shading language the major and minor of GL_SHADING_LANGUAGE_VERSION ("4.60" gives 4, 60)
//   renderer id     the renderer's family: 0x020400 software, 0x021000 AMD, 0x022000 NVIDIA,
//                   0x024000 Intel, 0x025000 virtual GPUs; 0 for a driver not in the table
//   model           the PCI device's own label, else GL_RENDERER
//
// Vendor and device ids stay the PCI device's; a machine without a GPU has no PCI display
// controller and so no video device, whatever renderer it has (the check's unknown hardware).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/GraphicsStack.h"

namespace Corvane {

inline constexpr uint32_t kRendererSoftware = 0x020400;
inline constexpr uint32_t kRendererAmd = 0x021000;
inline constexpr uint32_t kRendererNvidia = 0x022000;
inline constexpr uint32_t kRendererIntel = 0x024000;
inline constexpr uint32_t kRendererVirtual = 0x025000;

struct VideoDriverFields {
  std::string driverName;
  uint16_t driverVersion[4] = {};
  uint32_t rendererId = 0;
  int32_t shadingLanguage[2] = {};
  std::string model;
};

// `renderer` may be null (no context on the device), `drm` empty (no card node).
VideoDriverFields MapVideoDriver(const std::string& pciLabel,
                                 const Quillmar::Platform::RendererFacts* renderer,
                                 const std::optional<Quillmar::Platform::DrmDriverFacts>& drm);

// The renderer family of a driver name (EGL's or the kernel's); 0 when unknown.
uint32_t RendererFamily(const std::string& driver);

}  // namespace Corvane
