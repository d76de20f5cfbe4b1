// The upload of one statistics report: the report encrypted for the statistics service, the
// request signed for its storage (signature version 2 of the storage REST scheme: an
// "Authorization: AWS <key id>:<signature>" header over method, Content-MD5, Content-Type, Date
// and resource), and sent as an HTTP PUT through the core library's HTTP client.
//
// Body: the report cut into chunks of 342 bytes, each encrypted with RSAES-OAEP (SHA-1, MGF1)
// under the service's 3072-bit public key; the 384-byte blocks in order.
//
// Threads: any; SendUpload returns at once and calls its `done` on the HTTP client's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/download/internal/StatsReportSettings.h"

namespace Shared::BitTorrent {

inline constexpr size_t kReportChunkBytes = 342;
inline constexpr size_t kReportBlockBytes = 384;

// Encrypts `report` into `body`; false with `error` when the key cannot be read.
bool EncryptReport(const std::string& report, const std::string& publicKeyDer, std::string* body,
                   std::string* error);

struct UploadRequest {
  std::string url;            // "http://" host "/" object name
  std::string host;           // bucket "." host
  std::string resource;       // "/" bucket "/" object name
  std::string date;           // the HTTP date
  std::string contentMd5;     // Base64 of the body's MD5
  std::string contentType = "application/x-binary";
  std::string authorization;  // "AWS " key id ":" signature
  std::string body;
};

// Base64 of the HMAC-SHA1 under `secret` of "PUT", Content-MD5, Content-Type, Date and resource
// joined by "\n".
std::string SignUpload(const std::string& secret, const UploadRequest& request);
UploadRequest MakeUpload(const StatsReportSettings& settings, const std::string& objectName,
                         std::string body, const std::string& date);

// Sends the request; `done` gets the HTTP status (-1 without an HTTP answer) once, whatever
// happens. Answers false (after calling `done` with -1) when the request could not be started.
bool SendUpload(UploadRequest request, uint32_t timeoutMs, std::function<void(int32_t)> done);

}  // namespace Shared::BitTorrent
