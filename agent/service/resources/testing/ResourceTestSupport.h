// Shared fixture of the resource tests: a fresh folder where the Vedev's logs land, an open
// database on a file in it, requests routed the way the transports route them, and a plain
// resource that reports its deletion.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/service/base/Log.h"
#include "agent/service/resources/CompositeResource.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/RootResources.h"
#include "core/System/Log/testing/LogTestSupport.h"
#include "core/System/Thread/Thread.h"

namespace Vedev::Testing {

// A plain resource that stores nothing. `deleted` (when given) is set by its destructor, and
// `deletedOn` gets the name of the thread it was deleted on.
class PlainResource : public Resource {
 public:
  explicit PlainResource(const Uri& key, std::atomic<int>* deleted = nullptr,
                         std::string* deletedOn = nullptr)
      : Resource(key), m_deleted(deleted), m_deletedOn(deletedOn) {}
  ~PlainResource() override {
    if (m_deletedOn != nullptr) {
      Quillmar::Thread::Record* thread = Quillmar::Thread::GetCurrentRecord();
      *m_deletedOn = thread != nullptr ? thread->Name() : "";
    }
    if (m_deleted != nullptr) {
      ++*m_deleted;
    }
  }
  void WriteJson(json::Object& object) override {}

 private:
  std::atomic<int>* m_deleted;
  std::string* m_deletedOn;
};

// A game of another module that stores more than its child names ("game": {"state": 1}); its
// state changes without telling anyone, as a product's record does.
class GameWithState : public GameResourceBase {
 public:
  using GameResourceBase::GameResourceBase;
  void WriteJson(json::Object& object) override {
    json::Object stored;
    stored["state"] = state.load();
    object[GetType()] = std::move(stored);
  }
  std::atomic<double> state{1.0};
};

// One routed request's answer.
struct Answer {
  int32_t result = 0;
  int32_t status = 0;
  bool hasBody = false;
  std::string body;
};

class ResourceTest : public Quillmar::Log::Testing::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ResetLogStampForTesting();
    Database::ResetForTesting();
  }
  void TearDown() override {
    Database::ResetForTesting();
    ResetLogStampForTesting();
    LogTest::TearDown();
  }

  std::string DatabasePath() const { return Path("agent.db"); }
  void OpenDatabase(bool save = true, bool useFile = true, bool load = true) {
    Database::Open(DatabasePath().c_str(), save, useFile, load);
  }
  static Scoped<Database> Db() { return Database::Instance(); }
  // A root resource registered as "/" (persistent), as the start-up code makes it.
  static RootResource* InstallRoot() {
    auto* root = new RootResource(Uri("/", true));
    Database::Instance()->Insert(Uri("/", true), root);
    return root;
  }

  // The text of one of the Vedev's logs so far.
  std::string LogText(const char* name = kLogGeneral) const {
    char stamped[kLogFileNameSize];
    MakeLogFileName(name, stamped, sizeof(stamped));
    return ReadText(stamped);
  }
  bool Logged(const std::string& line, const char* name = kLogGeneral) const {
    return LogText(name).find(line) != std::string::npos;
  }

  // Routes a request as a transport would: a fresh response whose acceptable types are
  // `types`, released once its body is copied out. `token`: the admitted client's, if any.
  static Answer Call(int32_t method, const char* path, const char* body = "",
                     const char* types = "mimetype: JSON", const ClientToken* token = nullptr) {
    Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (token != nullptr) {
      request.token = *token;
    }
    Response response;
    response.reallocate = &realloc;
    response.acceptableTypes = strdup(types);
    response.acceptableTypesCapacity = strlen(types) + 1;
    Answer answer;
    answer.result = RouteRequest(request, response);
    answer.status = response.status;
    answer.hasBody = response.body != nullptr;
    if (answer.hasBody) {
      answer.body = response.body;
    }
    response.Free();
    return answer;
  }
};

}  // namespace Vedev::Testing
