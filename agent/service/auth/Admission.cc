#include "agent/service/auth/Admission.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/auth/RequestHeaders.h"
#include "agent/service/http/HttpRequest.h"
#include "agent/service/request/RequestPath.h"
#include "agent/service/resources/Database.h"
#include "agent/service/status/StatusTracker.h"
#include "platform/ProcessIdentity.h"

namespace Vedev {
namespace {

constexpr char kAgentPath[] = "/agent";
constexpr uint32_t kRootUser = 0;

// The response of one request; its buffers go with it.
struct OwnedResponse {
  Response response;
  ~OwnedResponse() { response.Free(); }
};

// Whether the peer may talk to the Vedev at all.
bool IsPeerAllowed(const AdmissionConfig& config, Peer& peer) {
  if (!Util::IdentifyPeerUser(peer)) {
    // Only a remote client, which the Vedev serves with --allowexternip, has no end here.
    return !config.localOnly && peer.kind == Peer::Kind::kTcp;
  }
  return std::find(config.peerUsers.begin(), config.peerUsers.end(), peer.uid) !=
         config.peerUsers.end();
}

}  // namespace

AdmissionConfig::AdmissionConfig()
    : reportStage([](int32_t stage, int32_t error) {
        StatusTracker::Instance().ReportStage(stage, error);
      }),
      route(&RouteRequest) {
  peerUsers.push_back(Quillmar::Platform::GetProcessIdentity().EffectiveUserId());
  if (peerUsers.front() != kRootUser) peerUsers.push_back(kRootUser);
}

bool Authorize(const AdmissionConfig& config, int32_t method, const char* path, Peer& peer,
               std::string& headerText, ClientToken& token) {
  token = ClientToken();
  if (!IsPeerAllowed(config, peer)) return false;
  if (config.mode == kAuthOpen) return true;

  RegistryRef registry = FindProcessRegistry();
  if (registry.registry == nullptr) return false;
  const ClientToken shown = ReadAuthorization(headerText);
  if (registry.registry->IsAuthorized(shown)) {
    token = shown;
    return true;
  }

  if (config.mode != kAuthTokenOrRegistration || method != kMethodGet || path == nullptr ||
      std::strcmp(path, kAgentPath) != 0) {
    return false;
  }
  // A page in a browser names its origin; whatever process carries its request (and however it
  // is named), it is no client of ours.
  if (HasPageHeader(headerText)) return false;
  if (!registry.registry->RegisterPeer(peer, token, ReadHeaderPid(headerText))) {
    token = ClientToken();
    return false;
  }
  AppendAuthorization(headerText, token);
  return true;
}

bool AdmitConnection(const sockaddr_in& client, uint16_t serverPort, void* context,
                     HttpServer::ConnectionCheck* check) {
  const auto* config = static_cast<const AdmissionConfig*>(context);
  if (config == nullptr) return false;
  Peer peer = Peer::Tcp(client, serverPort);
  if (!IsPeerAllowed(*config, peer)) return false;
  check->peer.userKnown = peer.userKnown;
  check->peer.uid = peer.uid;
  check->peer.inode = peer.inode;
  // Users and addresses never share a key: an address has bit 32 set.
  check->peerKey = peer.userKnown ? uint64_t{peer.uid}
                                  : (uint64_t{1} << 32 | uint64_t{client.sin_addr.s_addr});
  return true;
}

bool HandleHttpRequest(HttpRequest& request, HttpServer::JobAnswer* answer) {
  const auto* config = static_cast<const AdmissionConfig*>(request.GetContext());
  if (config == nullptr) {
    answer->status = 401;
    return true;
  }
  const int32_t method = request.GetMethod();
  std::string target = request.GetUri();
  target.resize(std::min(target.size(), target.find('?')));
  std::string headerText = request.GetHeaderText();

  if (config->localOnly && FindBrowserMark(headerText, config->port) != BrowserMark::kNone) {
    return false;
  }
  // Admission, the router and the resources see the path in its one form only.
  std::string path;
  if (!NormalizeRequestPath(target, &path)) {
    answer->status = 400;
    return true;
  }

  Peer peer = Peer::Tcp(*request.GetPeerAddress(), config->port);
  const ConnectionPeer& found = request.GetConnectionPeer();
  if (found.userKnown) {
    peer.userKnown = true;
    peer.uid = found.uid;
    peer.inode = found.inode;
  }
  ClientToken token;
  if (!Authorize(*config, method, path.c_str(), peer, headerText, token)) {
    if (config->reportStage) config->reportStage(kStageRequestRefused, 0);
    answer->status = 401;
    return true;
  }
  if (config->route == nullptr) return true;

  OwnedResponse owned;
  Response& response = owned.response;
  response.Init(&realloc);
  const std::string parameterText = request.GetParamText();
  Request routed;
  routed.method = method;
  routed.path = path.c_str();
  routed.parameterText = parameterText.c_str();
  routed.headerText = headerText.c_str();
  routed.body = request.GetBody();
  routed.token = token;
  config->route(routed, response);

  if (response.body != nullptr && response.body[0] != '\0') {
    HttpServer::SetBody(answer, response.body);
  }
  answer->status = response.status;
  return true;
}

}  // namespace Vedev
