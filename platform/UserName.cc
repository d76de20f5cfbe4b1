#include "platform/UserName.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Quillmar::Platform {

namespace {

class SystemUserName final : public UserName {
 public:
  std::optional<std::string> FullName() override {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize < 1024) bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
      return std::nullopt;
    }
    std::string full = found->pw_gecos != nullptr ? found->pw_gecos : "";
    full = full.substr(0, full.find(','));
    if (!full.empty()) return full;
    if (found->pw_name != nullptr && found->pw_name[0] != '\0') return std::string(found->pw_name);
    return std::nullopt;
  }

  bool DebuggerAttached() override {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* field = std::strstr(text, "TracerPid:");
    return field != nullptr && std::atoi(field + 10) != 0;
  }
};

ServiceSlot<UserName> g_slot;

}  // namespace

UserName& GetUserName() {
  return g_slot.GetOrSystem<SystemUserName>();
}

UserName* SetUserNameForTesting(UserName* source) {
  return g_slot.Install(source);
}

}  // namespace Quillmar::Platform
