#include "core/System/URL/ConnectionThread.h"
#include "core/System/URL/Transfer.h"
#include "core/System/URL/URL.h"

namespace Quillmar::URL {

bool SendRequest(const char* url, DownloadCallback* callback) {
  if (callback == nullptr) return false;
  bool synchronous = callback->IsSynchronous();
  std::unique_ptr<Detail::Transfer> transfer = Detail::Transfer::Create(url, callback, synchronous);
  if (transfer == nullptr) return false;
  if (synchronous) return transfer->Perform();
  Detail::StartOnConnectionThread(std::move(transfer));
  return true;
}

}  // namespace Quillmar::URL
