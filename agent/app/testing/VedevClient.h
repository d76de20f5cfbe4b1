// A client of the running Vedev over HTTP, with libcurl as the independent peer.
//
// Part of the running-Vedev harness (library `quillmar_testing_vedev`). Program tests of
// every floor may use it, the Launcher's too: it reaches the Vedev only as a program, over HTTP.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace Vedev::Testing {

inline size_t CollectAnswer(char* bytes, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(bytes, size * count);
  return size * count;
}

// One request of a real HTTP client (`method` "GET", "POST" with `content`, "DELETE"); the
// status, or 0 when nothing answered.
inline long HttpRequest(int32_t port, const std::string& method, const std::string& path,
                        std::string* body = nullptr, const std::string& header = "",
                        const std::string& content = "") {
  CURL* curl = curl_easy_init();
  std::string text;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAnswer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
  // Generous: a machine busy with other tests may be slow to answer.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
  if (method == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(content.size()));
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (body != nullptr) *body = text;
  return status;
}

inline long HttpGet(int32_t port, const std::string& path, std::string* body = nullptr,
                    const std::string& header = "") {
  return HttpRequest(port, "GET", path, body, header);
}

// A client of the Vedev the way the Launcher is one: its first GET of /agent registers it and
// answers its token, which every later request carries.
class Client {
 public:
  explicit Client(int32_t port) : m_port(port) {}

  // GET /agent; the answer's "authorization", when there is one, becomes the client's token.
  // `header`: one more request header ("pid: <n>", with which a client that runs as root names
  // itself to a Vedev of another user, which cannot look into root's processes).
  long Register(std::string* body, const std::string& header = "") {
    const long status = HttpGet(m_port, "/agent", body, header);
    const std::string key = "\"authorization\" : \"";
    const size_t at = body->find(key);
    if (at != std::string::npos) m_token = body->substr(at + key.size(), 32);
    return status;
  }
  long Get(const std::string& path, std::string* body) {
    return HttpRequest(m_port, "GET", path, body, TokenHeader());
  }
  long Post(const std::string& path, const std::string& content, std::string* body) {
    return HttpRequest(m_port, "POST", path, body, TokenHeader(), content);
  }
  long Delete(const std::string& path, std::string* body) {
    return HttpRequest(m_port, "DELETE", path, body, TokenHeader());
  }
  const std::string& Token() const { return m_token; }

 private:
  std::string TokenHeader() const { return m_token.empty() ? "" : "Authorization: " + m_token; }

  int32_t m_port;
  std::string m_token;
};

}  // namespace Vedev::Testing
