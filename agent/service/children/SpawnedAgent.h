// What a parent Vedev knows of one registered child Vedev: its server address, the token with
// which the parent calls it, its version and type, whether it runs with administrator rights,
// and its process.
//
// One record per registered child, shared (counted) by its /spawned resource and by every
// forwarding node that points to the child. The text fields and the admin flag are written only
// while the registration is read, before the record is shared, and only read afterwards; the
// process id also changes later (to -1 once the process has ended) and is an atomic word, so
// any thread may call any getter.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class SpawnedAgent : public Quillmar::Lock::RefCounted {
 public:
  // The server address of a child on `port` of the loopback address.
  static constexpr const char* kServerAddressFormat = "http://127.0.0.1:%d";

  SpawnedAgent() = default;

  // Server address := "http://127.0.0.1:<port>".
  void SetPort(int32_t port);
  // Stores the pid only when a process with that id exists; otherwise it stays as it was.
  void SetPid(int32_t pid);
  // The pid; -1 when none was set or when its process has ended (it then stays -1).
  int32_t GetPid();

  void SetToken(std::string token) { m_token = std::move(token); }
  void SetVersion(std::string version) { m_version = std::move(version); }
  void SetType(std::string type) { m_type = std::move(type); }
  void SetAdmin(bool admin) { m_admin = admin; }

  const std::string& GetServerAddress() const { return m_serverAddress; }
  // The "Authorization" value of the parent's calls: a secret, never logged.
  const std::string& GetToken() const { return m_token; }
  const std::string& GetVersion() const { return m_version; }
  const std::string& GetType() const { return m_type; }
  bool IsAdmin() const { return m_admin; }

 private:
  std::string m_serverAddress;
  std::string m_token;
  std::string m_version;
  std::string m_type;
  bool m_admin = false;
  std::atomic<int32_t> m_pid{-1};
};

}  // namespace Vedev
