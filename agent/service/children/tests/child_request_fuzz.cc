// A registration as a child sends it, from hostile bytes: the header text up to the first empty
// line, the body after it. The secret read is a run of the header text, the body reads into a
// record without throwing, and a permit never opens for a secret it was not issued with.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "agent/service/children/ChildPermits.h"
#include "agent/service/children/SpawnedResources.h"
#include "shared/Json/Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n\n");
  const std::string headers = input.substr(0, split);
  const std::string body = split == std::string::npos ? std::string() : input.substr(split + 2);

  const std::string secret = Vedev::ReadChildSecret(headers.c_str());
  if (!secret.empty() && headers.find(secret) == std::string::npos) std::abort();

  json::Object object;
  try {
    json::Reader::Read(body, object);
  } catch (const json::Exception&) {
    return 0;
  }
  Vedev::SpawnedAgent child;
  bool admin = false;
  int32_t pid = -1;
  const bool read = Vedev::SpawnedResource::ReadChild(object, child, &admin, &pid);
  // The pid that is checked is the one the record holds; a refused body leaves it empty.
  if (!read && (pid != -1 || child.GetPid() != -1 || admin)) std::abort();
  if (read && child.GetPid() != -1 && child.GetPid() != pid) std::abort();

  Vedev::ChildPermits permits;
  const std::string issued = permits.Issue(Vedev::ChildKind::kAdmin);
  Vedev::Registrant registrant;
  registrant.claimedPid = registrant.callerPid = pid;
  registrant.callerUserKnown = true;
  registrant.claimsAdmin = admin;
  if (strcasecmp(secret.c_str(), issued.c_str()) != 0 &&
      permits.Redeem(secret, registrant) != Vedev::PermitVerdict::kRefused) {
    std::abort();
  }
  return 0;
}
