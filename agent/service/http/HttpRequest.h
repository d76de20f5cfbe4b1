// The read-only view of one parsed HTTP request, as the request handler receives it.
//
// Implemented by the server's connection job, which owns the connection and its protocol
// state; the view is valid while the handler runs, on that job's worker thread only.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// What the server's check at accept found of the client's end of the connection (the server's
// connection filter): whether the client's socket was found on this machine, its owner and its
// inode. Nothing is known when the server runs without a filter.
struct ConnectionPeer {
  bool userKnown = false;
  uint32_t uid = 0;
  uint64_t inode = 0;
};

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;

  // The connection job's number.
  virtual uint32_t GetId() const = 0;
  // The value of the named query parameter; empty when absent.
  virtual std::string GetParam(const std::string& name) const = 0;
  // Every parameter value followed by "\n", in the byte-wise order of the names.
  virtual std::string GetParamText() const = 0;
  // The request target as received, query included.
  virtual const char* GetUri() const = 0;
  // The request target before "?".
  virtual const char* GetPath() const = 0;
  // The handler context given to the server.
  virtual void* GetContext() const = 0;
  // The body; empty when there is none.
  virtual const char* GetBody() const = 0;
  // "name: value\n" per header, names ordered ignoring case, written as first received.
  virtual std::string GetHeaderText() const = 0;
  // 1 GET, 2 POST, 3 PUT, 4 DELETE, 0 otherwise.
  virtual int GetMethod() const = 0;
  // The client's IPv4 socket address.
  virtual const sockaddr_in* GetPeerAddress() const = 0;
  // What the check at accept found of the client.
  virtual const ConnectionPeer& GetConnectionPeer() const = 0;
};
