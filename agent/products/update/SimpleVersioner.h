// The versioners that ask the version service by a query of rows (Versioning.h) posted to a URL:
//
// - BaseRemoteVersioner: the common part; asks for the version of its key (a program code).
// - SimpleRemoteVersioner: the versioner of "simple update" and "client update" products and of
//   the Vedev's own update. Its answer names the patch mirrors, the downloader configuration, the
//   incremental patch (its torrent and the build it starts from), the full patch, the newest
//   build, the build below which an update is critical, and the instructions blobs of its key.
//   A failed fetch is tried once more with the retry flag set, so that the build provider may
//   answer another build (a product answers its stored build instead of the installed one).
// - InstructionsVersioner: asks only for the CDN hosts and the instructions blobs of a key.
//
// Ownership: counted (RemoteVersioner). Threads: one thread at a time fetches and reads; the
// answer time is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "agent/products/RemoteVersioner.h"
#include "agent/products/update/Versioning.h"
#include "agent/service/fetch/HttpDownload.h"

namespace Vedev {

class Settings;

// The HTTP helpers' settings from the store ("url_retry", "url_timeout",
// "url_connection_timeout"; null: the process's store).
HttpDownloadSettings ReadHttpSettings(Settings* store);

class BaseRemoteVersioner : public RemoteVersioner, public Versioning::LdapXml {
 public:
  BaseRemoteVersioner(std::string url, std::string key, std::string queryArgument);

  // Formats the query, posts it (content type "text/html") and parses the answer; stamps the
  // answer time when all three succeeded.
  bool Fetch() override;
  // The same URL and query argument.
  bool Equals(RemoteVersioner& other) override;
  const std::string& GetKey() const { return m_key; }
  std::string GetProgram() const override { return m_key; }

  // How the query travels; PostTo by default.
  using Poster = std::function<bool(const std::string& url, const std::string& query,
                                    std::string& answer)>;
  void SetPoster(Poster poster) { m_poster = std::move(poster); }
  // A flag that ends a post under way (may be null; must outlive the fetches).
  void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

 private:
  const std::string m_key;
  Poster m_poster;
  const std::atomic<bool>* m_cancel = nullptr;
};

class SimpleRemoteVersioner : public BaseRemoteVersioner, public RemoteInstructions {
 public:
  // `buildProvider` answers the build to report for the retry flag.
  SimpleRemoteVersioner(std::string url, std::string key,
                        std::function<int32_t(bool retry)> buildProvider);

  bool Fetch() override;
  // The other is a simple versioner whose reported build is what this one's provider answers
  // for the other's retry flag (the URLs are not compared).
  bool Equals(RemoteVersioner& other) override;
  const SimpleVersionAnswer* GetSimpleAnswer() override;

  void BuildQuery(const std::string& queryArgument) override;
  bool TakeAnswers() override;

  bool ReachesFirstBuild(int32_t build) const { return build >= m_firstBuild; }
  bool IsBelowCriticalBuild(int32_t build) const { return build < m_criticalBuild; }

  const std::string& GetCdnText() const { return m_cdnText; }
  const std::string& GetCfgText() const { return m_cfgText; }
  const std::string& GetPatchPath() const { return m_patchPath; }
  const std::string& GetPatchFileName() const { return m_patchFileName; }
  const std::string& GetFullPath() const { return m_fullPath; }
  const std::string& GetFullFileName() const { return m_fullFileName; }
  int32_t GetFirstBuild() const { return m_firstBuild; }
  int32_t GetPatchFromBuild() const { return m_patchFromBuild; }
  int32_t GetCriticalBuild() const { return m_criticalBuild; }
  int32_t GetCurrentBuild() const { return m_currentBuild; }
  bool IsRetry() const { return m_retry; }

 private:
  std::function<int32_t(bool)> m_buildProvider;
  std::string m_cdnText;
  std::string m_cfgText;
  std::string m_patchPath;
  std::string m_patchFileName;
  std::string m_fullPath;
  std::string m_fullFileName;
  int32_t m_firstBuild = -1;
  int32_t m_patchFromBuild = -1;
  int32_t m_criticalBuild = -1;
  int32_t m_currentBuild = 0;
  bool m_retry = false;
  SimpleVersionAnswer m_answer;
};

class InstructionsVersioner : public BaseRemoteVersioner,
                              public RemoteCdnList,
                              public RemoteInstructions {
 public:
  InstructionsVersioner(std::string url, std::string key);
  void BuildQuery(const std::string& queryArgument) override;
  // The CDN text and the blob answer (whose faults are not looked at); always true.
  bool TakeAnswers() override;
};

}  // namespace Vedev
