// What a product asks of the version service: a remote versioner fetches the current version
// answer for the product's key, keeps it for a minute, and hands the answer of its kind to the
// product, which applies it (Product::Refresh).
//
// This header holds the base that every versioner derives from and the two answers the product
// applies. The versioners themselves (the simple versioner of "simple update" and "client update"
// products, the on-demand versioner of "patch on demand" products) are made through
// ProductServices (makeSimpleVersioner, makeOnDemandVersioner).
//
// Ownership: counted; the product holds its versioner and replaces it when its configuration
// changes. Threads: one thread at a time fetches and reads the answer (the product's refresh);
// the answer time is atomic, so freshness may be asked from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "agent/products/ProductConfig.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// The answer of a simple versioner.
struct SimpleVersionAnswer {
  int32_t build = 0;     // the service's build of the product; 0 or below: none
  Quillmar::Util::MD5Digest gameMd5{};  // the game data text's MD5; zero: no game data
  std::string gameBlob;  // the game data's path below the CDN hosts
  std::string cdnHosts;  // the CDN answer: the mirror hosts of the game data
};

// The answer of an on-demand versioner.
struct OnDemandVersionAnswer {
  ProductConfig config;          // the configuration the service names
  std::string gameDataLocation;  // where the game data text lies ("" for none)
};

class RemoteVersioner : public Quillmar::Lock::RefCounted {
 public:
  // How long an answer counts as fresh.
  static constexpr int64_t kFreshNanoseconds = 60000000000;

  RemoteVersioner(std::string url, std::string queryArgument)
      : m_url(std::move(url)), m_queryArgument(std::move(queryArgument)) {}

  // Asks the service; true when an answer was read (its time is stamped then).
  virtual bool Fetch() = 0;
  // Whether `other` asks the same question, so that this one's cached answer may stand for it.
  virtual bool Equals(RemoteVersioner& other) = 0;
  // The answers; null when this versioner gives no answer of that kind.
  virtual const SimpleVersionAnswer* GetSimpleAnswer() { return nullptr; }
  virtual const OnDemandVersionAnswer* GetOnDemandAnswer() { return nullptr; }

  // True while the last successful fetch is younger than a minute (core clock); false before
  // the first.
  bool IsFresh() const;
  // The core clock's time of the last successful fetch; 0 forgets the answer.
  void SetAnswerTime(int64_t nanoseconds) { m_answerTime.store(nanoseconds); }
  int64_t GetAnswerTime() const { return m_answerTime.load(); }
  const std::string& GetUrl() const { return m_url; }
  const std::string& GetQueryArgument() const { return m_queryArgument; }

 protected:
  // Sets the answer time to now; a Fetch calls it when it read an answer.
  void StampAnswer();

 private:
  const std::string m_url;
  const std::string m_queryArgument;
  std::atomic<int64_t> m_answerTime{0};
};

}  // namespace Vedev
