#include "platform/GraphicsStack.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <unistd.h>
#include <xf86drm.h>

#include <climits>
#include <cstdlib>

namespace Quillmar::Platform {
namespace {

// The OpenGL strings asked of a context (values of GL_VENDOR and its neighbours).
constexpr unsigned kGlVendor = 0x1F00;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlVersion = 0x1F02;
constexpr unsigned kGlShadingLanguageVersion = 0x8B8C;
using GetStringFunction = const unsigned char* (*)(unsigned);

std::string Text(const unsigned char* value) {
  return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

template <class Function>
Function Extension(const char* name) {
  return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// Asks an offscreen context on `display` (initialised here and terminated again) for its strings.
bool AskDisplay(EGLDisplay display, RendererFacts* facts) {
  if (display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return false;
  bool answered = false;
  if (eglBindAPI(EGL_OPENGL_API) == EGL_TRUE) {
    // No surface: the context needs no config (EGL_KHR_no_config_context) when the driver
    // offers none for a surfaceless display.
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, wanted, &config, 1, &count);
    EGLContext context =
        eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
        auto getString = Extension<GetStringFunction>("glGetString");
        if (getString != nullptr) {
          facts->glVendor = Text(getString(kGlVendor));
          facts->glRenderer = Text(getString(kGlRenderer));
          facts->glVersion = Text(getString(kGlVersion));
          facts->glShadingLanguage = Text(getString(kGlShadingLanguageVersion));
          answered = !facts->glRenderer.empty();
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  using DriverName = const char* (*)(EGLDisplay);
  if (auto driverName = Extension<DriverName>("eglGetDisplayDriverName")) {
    if (const char* name = driverName(display)) facts->eglDriver = name;
  }
  eglTerminate(display);
  return answered;
}

// The PCI slot behind a DRM node ("/dev/dri/card0"): the name of its card's device link in sysfs.
std::string SlotOfNode(const std::string& sysRoot, const std::string& node) {
  const size_t slash = node.rfind('/');
  const std::string card = slash == std::string::npos ? node : node.substr(slash + 1);
  char target[PATH_MAX];
  const std::string link = sysRoot + "/class/drm/" + card + "/device";
  if (realpath(link.c_str(), target) == nullptr) return std::string();
  const std::string path = target;
  return path.substr(path.rfind('/') + 1);
}

class LinuxGraphicsStack final : public GraphicsStack {
 public:
  explicit LinuxGraphicsStack(std::string sysRoot = "/sys") : m_root(std::move(sysRoot)) {}

  std::vector<RendererFacts> Renderers() override {
    std::vector<RendererFacts> renderers;
    auto platformDisplay =
        Extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    auto queryDevices = Extension<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    auto queryDeviceString =
        Extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    if (platformDisplay == nullptr) return renderers;
    if (queryDevices != nullptr && queryDeviceString != nullptr) {
      EGLDeviceEXT devices[16];
      EGLint count = 0;
      if (queryDevices(16, devices, &count) == EGL_TRUE) {
        for (EGLint i = 0; i < count; ++i) {
          RendererFacts facts;
          if (const char* node = queryDeviceString(devices[i], EGL_DRM_DEVICE_FILE_EXT)) {
            facts.drmNode = node;
            facts.pciSlot = SlotOfNode(m_root, facts.drmNode);
          }
          if (AskDisplay(platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr), &facts)) {
            renderers.push_back(facts);
          }
        }
      }
    }
    if (renderers.empty()) {
      RendererFacts facts;
      if (AskDisplay(platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
                     &facts)) {
        renderers.push_back(facts);
      }
    }
    return renderers;
  }

  std::optional<DrmDriverFacts> DrmDriver(const std::string& pciSlot) override {
    const std::string folder = m_root + "/bus/pci/devices/" + pciSlot + "/drm";
    for (int card = 0; card < 16; ++card) {
      const std::string name = "card" + std::to_string(card);
      if (access((folder + "/" + name).c_str(), F_OK) != 0) continue;
      const int fd = open(("/dev/dri/" + name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::nullopt;
      drmVersionPtr version = drmGetVersion(fd);
      close(fd);
      if (version == nullptr) return std::nullopt;
      DrmDriverFacts facts;
      facts.name.assign(version->name, static_cast<size_t>(version->name_len));
      facts.major = version->version_major;
      facts.minor = version->version_minor;
      facts.patch = version->version_patchlevel;
      drmFreeVersion(version);
      return facts;
    }
    return std::nullopt;
  }

 private:
  std::string m_root;
};

ServiceSlot<GraphicsStack> g_slot;

}  // namespace

GraphicsStack& GetGraphicsStack() { return g_slot.GetOrSystem<LinuxGraphicsStack>(); }

GraphicsStack* SetGraphicsStackForTesting(GraphicsStack* stack) { return g_slot.Install(stack); }

std::unique_ptr<GraphicsStack> MakeLinuxGraphicsStack(const std::string& sysRoot) {
  return std::make_unique<LinuxGraphicsStack>(sysRoot);
}

}  // namespace Quillmar::Platform
