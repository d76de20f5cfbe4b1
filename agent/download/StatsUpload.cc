#include "agent/download/internal/StatsUpload.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hmac.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "core/System/Hash/MD5.h"
#include "core/System/URL/URL.h"

namespace Shared::BitTorrent {
namespace {

std::string Base64(const std::string& bytes) {
  std::string text;
  CryptoPP::StringSource source(
      bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

// The digest's 16 bytes as they are, for the Content-MD5 header.
std::string Md5(const std::string& bytes) {
  const Quillmar::Util::MD5Digest digest = Quillmar::Util::MD5OfText(bytes);
  return std::string(digest.begin(), digest.end());
}

// One PUT; deletes itself after OnFinished.
class UploadCall final : public Quillmar::URL::DownloadCallback {
 public:
  UploadCall(UploadRequest request, uint32_t timeoutMs, std::function<void(int32_t)> done)
      : m_request(std::move(request)), m_timeoutMs(timeoutMs), m_done(std::move(done)) {
    m_headers["Host"] = m_request.host;
    m_headers["Date"] = m_request.date;
    m_headers["Content-Length"] = std::to_string(m_request.body.size());
    m_headers["Content-MD5"] = m_request.contentMd5;
  }

  const char* GetMethod() override { return "PUT"; }
  bool GetRawBody(const char** bytes, size_t* length) override {
    *bytes = m_request.body.data();
    *length = m_request.body.size();
    return true;
  }
  const char* GetContentType() override { return m_request.contentType.c_str(); }
  const char* GetAuthorization() override { return m_request.authorization.c_str(); }
  const Quillmar::URL::HeaderMap* GetHeaders() override { return &m_headers; }
  uint32_t GetTimeout() override { return m_timeoutMs; }
  void OnStatus(int32_t status) override { m_status = status; }
  bool OnData(const uint8_t*, uint32_t) override { return true; }
  void OnFinished(int32_t) override {
    std::function<void(int32_t)> done = std::move(m_done);
    const int32_t status = m_status;
    delete this;
    if (done) done(status);
  }

 private:
  UploadRequest m_request;
  uint32_t m_timeoutMs;
  std::function<void(int32_t)> m_done;
  Quillmar::URL::HeaderMap m_headers;
  int32_t m_status = -1;
};

}  // namespace

bool EncryptReport(const std::string& report, const std::string& publicKeyDer, std::string* body,
                   std::string* error) {
  try {
    CryptoPP::RSA::PublicKey key;
    CryptoPP::StringSource der(publicKeyDer, true);
    key.Load(der);
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
    CryptoPP::AutoSeededRandomPool random;
    body->clear();
    for (size_t at = 0; at < report.size(); at += kReportChunkBytes) {
      const std::string chunk = report.substr(at, kReportChunkBytes);
      std::string block(encryptor.CiphertextLength(chunk.size()), '\0');
      encryptor.Encrypt(random, reinterpret_cast<const CryptoPP::byte*>(chunk.data()),
                        chunk.size(), reinterpret_cast<CryptoPP::byte*>(block.data()));
      body->append(block);
    }
    return true;
  } catch (const std::exception& failure) {
    *error = std::string("the report key cannot be used: ") + failure.what();
    return false;
  }
}

std::string SignUpload(const std::string& secret, const UploadRequest& request) {
  const std::string text = "PUT\n" + request.contentMd5 + "\n" + request.contentType + "\n" +
                           request.date + "\n" + request.resource;
  std::string mac;
  CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(secret.data()),
                                      secret.size());
  CryptoPP::StringSource source(text, true,
                                new CryptoPP::HashFilter(hmac, new CryptoPP::StringSink(mac)));
  return Base64(mac);
}

UploadRequest MakeUpload(const StatsReportSettings& settings, const std::string& objectName,
                         std::string body, const std::string& date) {
  UploadRequest request;
  request.url = "http://" + settings.host + "/" + objectName;
  request.host = settings.bucket + "." + settings.host;
  request.resource = "/" + settings.bucket + "/" + objectName;
  request.date = date;
  request.body = std::move(body);
  request.contentMd5 = Base64(Md5(request.body));
  request.authorization =
      "AWS " + settings.accessKeyId + ":" + SignUpload(settings.secretAccessKey, request);
  return request;
}

bool SendUpload(UploadRequest request, uint32_t timeoutMs, std::function<void(int32_t)> done) {
  const std::string url = request.url;
  auto* call = new UploadCall(std::move(request), timeoutMs, done);
  if (Quillmar::URL::SendRequest(url.c_str(), call)) return true;
  delete call;
  if (done) done(-1);
  return false;
}

}  // namespace Shared::BitTorrent
