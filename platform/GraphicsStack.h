// What this platform's graphics stack tells about its renderers: for every device that gives an
// OpenGL context (a GPU, or the software renderer of a machine without one), the OpenGL vendor,
// renderer, version and shading-language version of an offscreen context, and for a GPU the
// kernel's DRM driver with its version.
//
// On Linux the renderers are the EGL devices (EGL_EXT_device_enumeration), each asked through
// an offscreen context without a surface; a device bound to a DRM node names that node and the
// PCI slot behind it. Without device enumeration the Mesa surfaceless platform stands for one
// renderer. The DRM driver is the kernel's answer for the device's card node (libdrm's
// drmGetVersion). Nothing here needs a display server.
//
// GraphicsStack reads the machine anew on every call and keeps no state; what cannot be read
// answers nothing, never an error. Process-wide; any thread may call, one call at a time (an
// OpenGL context is current on the calling thread only while it is asked).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

struct RendererFacts {
  std::string drmNode;           // "/dev/dri/card0"; empty for a renderer without a device node
  std::string pciSlot;           // "0000:01:00.0" of the device behind the node; may be empty
  std::string eglDriver;         // the driver EGL loaded ("radeonsi", "iris", "swrast"); may be empty
  std::string glVendor;          // GL_VENDOR
  std::string glRenderer;        // GL_RENDERER
  std::string glVersion;         // GL_VERSION ("4.5 (Core Profile) Mesa 22.3.6")
  std::string glShadingLanguage; // GL_SHADING_LANGUAGE_VERSION ("4.50")
};

struct DrmDriverFacts {
  std::string name;  // "amdgpu", "i915", "nouveau"
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
};

class GraphicsStack {
 public:
  virtual ~GraphicsStack() = default;
  virtual std::vector<RendererFacts> Renderers() = 0;
  // The kernel driver of the PCI device in `pciSlot`, when it has a DRM card node.
  virtual std::optional<DrmDriverFacts> DrmDriver(const std::string& pciSlot) = 0;
};

GraphicsStack& GetGraphicsStack();
GraphicsStack* SetGraphicsStackForTesting(GraphicsStack* stack);
using ScopedGraphicsStackForTesting =
    ScopedServiceForTesting<GraphicsStack, &SetGraphicsStackForTesting>;

// The Linux stack with the sysfs tree read below `sysRoot` ("/sys" for the system's).
std::unique_ptr<GraphicsStack> MakeLinuxGraphicsStack(const std::string& sysRoot);

class FakeGraphicsStack final : public GraphicsStack {
 public:
  std::vector<RendererFacts> Renderers() override { return renderers; }
  std::optional<DrmDriverFacts> DrmDriver(const std::string& pciSlot) override {
    for (const auto& [slot, driver] : drivers) {
      if (slot == pciSlot) return driver;
    }
    return std::nullopt;
  }

  std::vector<RendererFacts> renderers;
  std::vector<std::pair<std::string, DrmDriverFacts>> drivers;
};

}  // namespace Quillmar::Platform
