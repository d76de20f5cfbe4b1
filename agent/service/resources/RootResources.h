// The root resources under "/" and the game and download resources: composites that answer their
// own type word, so that agent.db stores them under it and the database makes each one again
// from it.
//
// Here they carry the base behaviour only: a root resource refuses POST and DELETE with 405 and
// deletes nothing; every other verb and the stored state (the names of its persistent children under
// its type word) are those of CompositeResource. The operations that the roots accept (POST
// creating a task), the game resource's product and sessions and the option and download state
// are built on these classes with the products and operations; the roots that the products
// module builds ("/game", "/update") are made here as plain BaseRootResource nodes with their
// type words when that module's hook does not make them (so are "/version", "/option",
// "/createshortcut", "/uninstall", "/backfill", "/install", "/register" and "/repair").
//
// Threads and ownership as CompositeResource.
#pragma once

#include <mutex>
#include <string>

#include "agent/service/resources/CompositeResource.h"

namespace Vedev {

// The common base of the root resources: DELETE answers 405 and leaves everything in place, and
// so does POST unless the root takes requests (a root that starts work replaces HandlePost).
// `typeWord` is a literal; it names the class in agent.db and in the release log lines.
class BaseRootResource : public CompositeResource {
 public:
  BaseRootResource(const Uri& key, const char* typeWord)
      : CompositeResource(key), m_typeWord(typeWord) {}
  const char* GetType() const override { return m_typeWord; }
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;

  // The member "uid" of a request body, with which every root that works on a product begins.
  // False, with "failed to find unique identifier" in Logs/Vedev.log and on standard output,
  // when it is missing or not a text.
  static bool GetUid(const json::Object& body, std::string& uid);

 private:
  const char* const m_typeWord;
};

class RootResource : public BaseRootResource {
 public:
  explicit RootResource(const Uri& key) : BaseRootResource(key, "root") {}
};

// The base of the root of the game sessions (/gamesession; the products module builds the
// session resources on it), with a mutex of its own for the sessions.
class GameSessionRootBase : public BaseRootResource {
 public:
  explicit GameSessionRootBase(const Uri& key) : BaseRootResource(key, "gamesessionroot") {}
  // Guards the sessions of the products (not the child map).
  std::mutex& SessionMutex() { return m_sessionMutex; }

 private:
  std::mutex m_sessionMutex;
};

// The base of the resource of one installed game (/game/<uid>; the products module builds the
// game resource on it). The database calls RestoreSessions once per restored game after agent.db
// is loaded.
class GameResourceBase : public CompositeResource {
 public:
  explicit GameResourceBase(const Uri& key) : CompositeResource(key) {}
  const char* GetType() const override { return "game"; }
  // Makes the session resources of the product's stored sessions again under `sessions`. The
  // base has none.
  virtual void RestoreSessions(GameSessionRootBase& sessions) {}
};

// The base of the downloader's resource under /agent (/agent/download; the products module
// builds the download settings on it).
class DownloadResourceBase : public CompositeResource {
 public:
  explicit DownloadResourceBase(const Uri& key) : CompositeResource(key) {}
  const char* GetType() const override { return "download"; }
};

}  // namespace Vedev
