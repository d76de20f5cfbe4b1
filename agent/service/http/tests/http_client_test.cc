// Requests written by a real HTTP client (libcurl) to a loopback listener, read and answered
// by HttpProtocol over a real socket.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "agent/service/http/HttpProtocol.h"
#include "core/System/Net/Socket.h"

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct ClientResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Quillmar::Net::Listen(0, &m_listener, true, 10, 0, 0, true, false));
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ASSERT_EQ(getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    m_port = ntohs(bound.sin_port);
  }
  void TearDown() override {
    Quillmar::Net::Socket::Close(&m_listener);
    HttpProtocol::SetReceiveTimeoutForTesting(HttpProtocol::kReceiveTimeoutMicroseconds);
  }
  int AcceptOne() {
    int connection = -1;
    EXPECT_TRUE(Quillmar::Net::Accept(m_listener, &connection, nullptr));
    return connection;
  }
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + target;
  }

  int m_listener = -1;
  uint16_t m_port = 0;
};

TEST_F(HttpClientTest, CurlPostIsParsedAndGetsTheAnswer) {
  ClientResult result;
  const std::string url = Url("/agent/task?id=7&mode=fast");
  std::thread client([&result, url] {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: 0123456789ABCDEF");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (X11)");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{\"state\":1}");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  });

  int connection = AcceptOne();
  HttpProtocol protocol;
  ASSERT_EQ(protocol.HandleConnection(connection, nullptr), 0);
  EXPECT_EQ(protocol.GetMethod(), Vedev::kMethodPost);
  EXPECT_EQ(protocol.GetPath(), "/agent/task");
  EXPECT_EQ(protocol.GetTarget(), "/agent/task?id=7&mode=fast");
  EXPECT_EQ(protocol.GetParamText(), "7\nfast\n");
  EXPECT_EQ(protocol.GetHeader("authorization"), "0123456789ABCDEF");
  EXPECT_EQ(protocol.GetHeader("Content-Length"), "11");
  EXPECT_EQ(protocol.GetHeader("user-agent"), "Mozilla/5.0 (X11)");
  EXPECT_EQ(protocol.GetBody(), "{\"state\":1}");

  protocol.ResponseHeaders()["Content-Length"] = "8";
  protocol.ResponseText() = "{\"ok\":1}";
  EXPECT_EQ(protocol.WriteResponse(Vedev::StatusLine(201)), 0);
  Quillmar::Net::Socket::Close(&connection);
  client.join();
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(result.body, "{\"ok\":1}");
}

TEST_F(HttpClientTest, CurlGetReceivesTheExactStatusLineAndHeaders) {
  std::string head;
  const std::string url = Url("/agent");
  std::thread client([&head, url] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    std::string ignored;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  });
  int connection = AcceptOne();
  HttpProtocol protocol;
  ASSERT_EQ(protocol.HandleConnection(connection, nullptr), 0);
  EXPECT_EQ(protocol.GetMethod(), Vedev::kMethodGet);
  // Accept and Host, ordered by name.
  EXPECT_EQ(protocol.GetHeaderText().find("Accept: */*\nHost: 127.0.0.1:"), 0u);
  EXPECT_EQ(protocol.WriteResponse(Vedev::StatusLine(299)), 0);
  Quillmar::Net::Socket::Close(&connection);
  client.join();
  EXPECT_EQ(head, "HTTP/1.0 500 Internal Server Error\r\n\r\n");
}

TEST_F(HttpClientTest, SilentClientTimesOutWithoutAnswer) {
  HttpProtocol::SetReceiveTimeoutForTesting(50 * 1000);
  int client = -1;
  sockaddr_in address{};
  address.sin_port = htons(m_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(Quillmar::Net::ConnectTo(&address, &client, 0, 0, true), 1);
  int connection = AcceptOne();
  ASSERT_EQ(Quillmar::Net::Write(client, "GET /a HTTP/1.0\r\n", 17, nullptr), true);
  HttpProtocol protocol;
  EXPECT_NE(protocol.HandleConnection(connection, nullptr), 0);
  EXPECT_EQ(HttpProtocol::Receive(connection, nullptr, 0, nullptr), -2);
  Quillmar::Net::Socket::Close(&connection);
  char byte = 0;
  EXPECT_EQ(recv(client, &byte, 1, 0), 0);  // closed, nothing was sent
  Quillmar::Net::Socket::Close(&client);
}

}  // namespace
