// The client process registry: the local programs that registered with the Vedev, each with
// its secret token, and the resources each of them follows.
//
// A program registers with its first GET of /agent (Admission.h): the registry identifies the
// process on the other end of the connection, refuses web browsers and keeps a record with a
// fresh random token under the process id. Every later request shows that token and is
// admitted while the record exists and its process is alive. A record also lists the URIs of
// the resources (task resources) its client started or follows; a URI's resource is deleted
// once no record lists it any more, when its last client ends (pruning) or signs off (DELETE of
// /agent). Whether any client is left tells an idle Vedev to close itself.
//
//   ClientToken token;
//   registry.RegisterPeer(peer, token, headerPid);   // a new client
//   registry.IsAuthorized(token);                    // each of its requests
//   registry.AddUri(token, "/update/game1");         // it started a task
//   registry.RemoveDeadProcesses();                  // the periodic pruning
//
// Ownership: one registry, owned by the resource database (made through
// DatabaseHooks::makeProcessRegistry = MakeProcessRegistry) and reached through
// Database::Instance()->GetProcessRegistry(), or as this class through FindProcessRegistry().
//
// Threads and locks: any thread. Every operation takes the registry lock in the mode its comment
// names, or says that the caller holds it (ProcessRegistryBase::LockGuard): reads take the
// inner mutex, writers the outer one and then the inner one, so writers are serialised and
// exclude readers. The database's save calls WriteJson with the database lock held, so the
// registry never asks the database for anything while it holds the inner mutex: the resources
// of URIs that lost their last client are deleted by the writer operation that released them,
// after it has let go of the inner mutex but while it still holds the outer one (no other
// writer can list the URI again in between). The DELETE of such a resource may lock the
// database but must not wait for another thread that needs the registry. Do not call
// RemoveDeadProcesses or RemoveByToken while holding the registry lock yourself.
//
// Tokens are secrets: they are compared in constant time, never logged and never stored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/service/auth/PeerProcess.h"
#include "agent/service/base/Uri.h"
#include "agent/service/request/AgentRequest.h"
#include "shared/Json/Elements.h"
#include "agent/service/resources/Database.h"

namespace Vedev {

class ProcessRegistry : public ProcessRegistryBase {
 public:
  struct Record {
    ClientToken token;
    int32_t pid = -1;
    std::string processName;        // the kernel's command name
    std::vector<std::string> uris;  // each once, compared ignoring case
    bool childAgent = false;        // a child Vedev: not an active client
  };

  // The command names of web browsers, compared ignoring case: the first eight those of the
  // browsers of the Vedev's first platform, then this platform's, each as its executable is
  // named and as the kernel keeps the command name (its first 15 bytes), including the helper
  // processes that make a page's requests (a browser's network and content processes).
  static constexpr const char* kBrowserNames[] = {
      "Safari", "WebProcess", "Google Chrome", "Google", "Opera", "Explorer", "Firefox",
      "firefox-bin",
      // Chrome and Chromium, and the browsers built on them.
      "chrome", "google-chrome", "google-chrome-stable", "google-chrome-s", "chromium",
      "chromium-browser", "chromium-browse", "brave", "brave-browser", "vivaldi", "vivaldi-bin",
      "msedge", "microsoft-edge", "opera-stable",
      // Firefox and its kin: the main process, which makes the requests, and its content ones.
      "firefox-esr", "Web Content", "WebExtensions", "Isolated Web Co", "Socket Process",
      "librewolf", "waterfox", "seamonkey",
      // WebKit and Qt WebEngine browsers and their network processes.
      "epiphany", "epiphany-browser", "WebKitNetworkProcess", "WebKitNetworkPr",
      "WebKitWebProcess", "WebKitWebProces", "QtWebEngineProcess", "QtWebEngineProc",
      "konqueror", "falkon", "qutebrowser", "midori"};

  ProcessRegistry();
  ~ProcessRegistry() override;

  // ---- Registration (write lock) ----
  // Identifies the calling process, refuses browsers and makes its record; true with the new
  // token. The process is the one that holds the client's end of the connection of a TCP peer
  // (Peer::userKnown filled by Util::IdentifyPeerUser), or the pid the kernel gave for a local
  // peer. `headerPid` (the "pid:" line, -1 when none) counts only for a TCP peer whose socket
  // belongs to root and whose process cannot be seen (a root client of a Vedev that runs as a
  // normal user), and only when it names a process that runs as root. False, with `token` all
  // zero, when the process cannot be identified, has ended, is a browser (by its command name
  // or the file name of its executable) or no random token could be had.
  bool RegisterPeer(const Peer& peer, ClientToken& token, int32_t headerPid);
  // Makes the record of `pid` with a fresh token, replacing any record of that pid (its token
  // stops being valid, its child-Vedev mark goes; the URIs it listed stay listed and counted,
  // since the same process still follows them), and asks for a database flush. The caller holds the write lock, as `writeLock` shows. `token` is all zero,
  // and no record made, when the secure random source failed.
  void CreateRecord(const LockGuard& writeLock, const std::string& processName,
                    ClientToken& token, int32_t pid) override;

  // ---- Admission (read lock) ----
  // True when a record holds the token (never an all-zero one) and its process still exists.
  bool IsAuthorized(const ClientToken& token);
  // The process of the record that holds the token, while it still exists; -1 otherwise. The
  // process is the one admission found on the other end of the client's connection when it
  // registered, so a request's token tells which process sent it.
  int32_t ProcessOf(const ClientToken& token);

  // ---- Interest in URIs ----
  // Adds `uri` to every record of the token that does not list it yet (ignoring case), counting
  // the interest once per record; asks for a database flush. Write lock.
  void AddUri(const ClientToken& token, const std::string& uri) override;
  // One more interested record for the URI. The caller holds the write lock.
  void CountUri(const std::string& uri);
  // One less interested record; at zero (also for a URI never counted) the URI's resource is
  // deleted ("Removing uri ... since it has no process interested in it.") by the writer
  // operation of this registry that is running or, when the caller holds the lock through a
  // LockGuard of its own, by the next one. The caller holds the write lock.
  void RemoveUriIfUnused(const std::string& uri);

  // ---- Pruning and signing off (write lock) ----
  // Drops the records of processes that have ended and releases their URIs.
  void RemoveDeadProcesses() override;
  // Drops the records that hold the token, whatever the state of their process, and releases
  // their URIs (the client signs off).
  void RemoveByToken(const ClientToken& token) override;

  // ---- Clients ----
  // True when a record is not a child Vedev's. Read lock.
  bool HasActiveClients() override;
  // Marks the record of that pid, when there is one, as a child Vedev's. The caller holds the
  // write lock.
  void MarkChildAgent(int32_t pid);
  // True when the name equals one of kBrowserNames ignoring case. Any lock, or none.
  bool IsBrowser(const std::string& processName) const;

  // ---- Stored state ----
  // Sets "active_processes": one {"pid", "process_name", "uris"} per record that lists a URI,
  // by increasing pid. Tokens are never written. The caller holds the read lock.
  void WriteJson(json::Object& object) override;

  // ---- Tests ----
  std::vector<Record> RecordsForTesting();
  int32_t InterestForTesting(const std::string& uri);

 private:
  // A writer operation: takes the write lock and, when the outermost one ends, deletes the
  // resources of the URIs that lost their last client (see the file comment).
  class WriteSection;

  // Erases the chosen records and releases their URIs. Write lock held.
  template <class Choose>
  void RemoveRecords(Choose choose);
  // Deletes the resources queued by RemoveUriIfUnused. Outer mutex held, inner free.
  void DeleteUnusedResources(std::vector<std::string> uris);

  std::map<int32_t, Record> m_records;       // guarded by the registry lock
  std::vector<uint32_t> m_browserNames;      // fixed by the constructor
  std::map<Uri, int32_t> m_interest;         // guarded by the registry lock
  std::vector<std::string> m_unused;         // URIs whose resource goes; guarded likewise
  int32_t m_writeDepth = 0;                  // writer sections running; guarded by the outer
};

// The registry for DatabaseHooks::makeProcessRegistry.
std::unique_ptr<ProcessRegistryBase> MakeProcessRegistry();

// The registry of the database instance; null before the database opens, after it shut down,
// or when it was made without MakeProcessRegistry. The reference keeps the database alive.
struct RegistryRef {
  Scoped<Database> database;
  ProcessRegistry* registry = nullptr;
};
RegistryRef FindProcessRegistry();

}  // namespace Vedev
