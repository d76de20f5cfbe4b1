// The callback that stands between DownloadURL and the caller's callback for one try on one
// server of a list.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/RefCounted.h"
#include "core/System/URL/DownloadCallback.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::URL {

// MultiServerCallback passes every call to the caller's (inner) callback while it is attached,
// records the try's latency, speed and failures in the server list, and signals a completion
// event at the first 2xx answer or at the end of the try. DownloadURL detaches it when it moves
// on to the next server: the old request may run on but no longer reaches the caller, and its
// next data block cancels it.
//
// Counted with a field of its own that starts at 2: one reference for DownloadURL, one for the
// request in flight; Release deletes it at 0. Made by DownloadURL on the caller's thread; the
// notifications run on the connection thread. Detach waits for a call in progress to the inner
// callback, so once it returns the caller may destroy the inner callback.
class MultiServerCallback final : public DownloadCallback {
 public:
  MultiServerCallback(DownloadCallback* inner, const std::string& address,
                      const std::string& hostName, ServerList* list);
  ~MultiServerCallback() override;
  MultiServerCallback(const MultiServerCallback&) = delete;
  MultiServerCallback& operator=(const MultiServerCallback&) = delete;

  // Drops a reference; at 0 deletes the callback. Answers the new count.
  int32_t Release();
  std::atomic<int32_t>& RefCountWord() { return m_refCount; }

  // True when `timeoutMs` passed without the completion event; a time-out is then counted on
  // the chosen server.
  bool Wait(uint32_t timeoutMs);
  // From now on calls no longer reach the inner callback.
  void Detach();
  bool IsAttached() const { return m_attached.load(std::memory_order_acquire); }

  const char* GetIfModifiedSince() override;
  bool WantsBody() override;
  void OnLastModified(const char* value) override;
  void OnContentLength(int64_t length) override;
  void OnResponseOK() override;
  void OnStatus(int32_t status) override;
  uint32_t GetTimeout() override;
  uint32_t GetLowSpeedBytes() override;
  uint32_t GetDeadline() override;
  void GetRange(int64_t* first, int64_t* last) override;
  const char* GetAuthorization() override;
  const HeaderMap* GetHeaders() override;
  bool IsSafeForOtherHosts(const char* name) override;
  bool IsCancelled() override;
  bool IsSynchronous() override { return false; }
  void OnRequestDone() override;
  const char* GetPostBody() override;
  const char* GetContentType() override;
  const char* GetMethod() override;
  bool GetReservedFlag() override;
  void GetCookie(const char** name, const char** value) override;
  bool DisableCookies() override;
  bool OnData(const uint8_t* bytes, uint32_t length) override;
  void OnFinished(int32_t result) override;

 private:
  // Runs `call` on the inner callback while attached, else answers `detached`.
  template <class T, class Call>
  T Pass(T detached, Call call);
  // Runs `call` on the inner callback while attached.
  template <class Call>
  void Notify(Call call);
  uint64_t Elapsed() const;

  DownloadCallback* const m_inner;
  Lock::Event m_completion;
  std::atomic<bool> m_attached{true};
  std::mutex m_innerMutex;  // held across each call to the inner callback, and by Detach
  std::atomic<int32_t> m_refCount{2};
  const std::string m_address;
  const std::string m_hostName;
  Jobs::RefPtr<ServerList> m_list;
  const uint64_t m_start;
  std::atomic<uint64_t> m_bytesReceived{0};
  HeaderMap m_headers;
};

}  // namespace Quillmar::URL
