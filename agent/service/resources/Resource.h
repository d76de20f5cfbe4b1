// The standard node: logs each request, decodes a POST body as JSON, runs a per-verb decision
// handler that fills a status and a JSON object, renders the object as the body and answers.
//
// Default answers (a class overrides the decisions it supports):
//   GET     200 with its link: {"<own name>": {"link": "<full path>"}}
//   POST    a body that is empty, not JSON or not an object: 400 {"error": 2311}, handler not
//           run; otherwise the handler's answer, by default 405 with an empty object
//   PUT, PATCH  405 and no body
//   DELETE  200 and the node leaves the database under every key
// The body is rendered as the response's acceptable types ask ("mimetype: JSON" from every
// transport): "JSON" gives the object's text, "text" an empty body, any other value 406 (an
// error status of 400 or above stays) and no body.
//
// Every "Request Issued" line goes to Logs/Vedev.log and standard output, with the value of any
// member named "authorization" masked.
//
// Threads: verbs run on several threads at once, possibly on one node; a resource class guards
// its own state. The records belong to the calling request.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/resources/UriNode.h"

namespace Vedev {

// The error code of a request body that cannot be read as a JSON object.

class Resource : public UriNode {
 public:
  explicit Resource(const Uri& key) : UriNode(key) {}

  void Get(const Request& request, Response& response) override;
  void Patch(const Request& request, Response& response) override;
  void Put(const Request& request, Response& response) override;
  void Post(const Request& request, Response& response) override;
  bool Delete(const Request* request, Response* response) override;

  // Every concrete class writes its stored state.
  void WriteJson(json::Object& object) override = 0;

  // ---- Decision handlers ----
  virtual void HandleGet(const RequestContext& context, ResourceResult& result);
  virtual void HandlePost(const RequestContext& context, ResourceResult& result);
  // Answers whether the node may be deleted; `result` may be null.
  virtual bool HandleDelete(const RequestContext& context, ResourceResult* result);

  // Adds object[name] = {"link": full path}; `depth` serves composites, which list children.
  virtual void Serialize(json::Object& object, int32_t depth, const std::string& name);
  void Serialize(json::Object& object, const std::string& name) { Serialize(object, 1, name); }
  void Serialize(json::Object& object, int32_t depth);
  void Serialize(json::Object& object) { Serialize(object, 1); }

  virtual bool AddChild(UriNode* node) { return false; }
  virtual Scoped<UriNode> GetChild(const Uri& name) { return nullptr; }
  // Asked of an existing child when a composite is given another node under its name: true
  // keeps the existing child. No class of the Vedev answers true.
  virtual bool RefusesReplacement(UriNode* node) { return false; }

  // Sets the status and renders the body (see the file comment). The body buffer is grown
  // through the response's routine to hold the text and its terminator; when it cannot grow,
  // the answer becomes 500 without a body.
  static void WriteResponse(int32_t status, const json::Object* object, Response& response);
  // Reads the acceptable-types text line by line; false at the first "mimetype" line whose value
  // is neither JSON nor text (ignoring case). A null text, or one without such a line, gives an
  // empty text and true.
  static bool NegotiateMimeType(const json::Object* object, const char* acceptableTypes,
                                std::string& text);
  // WriteResponse with {"error": code}, or without an object when the code is 0.
  static void WriteError(int32_t status, Response& response, int32_t code);
};

}  // namespace Vedev
