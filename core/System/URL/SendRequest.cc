#include "core/System/URL/ConnectionThread.h"
#include "core/System/URL/Transfer.h"
#include "core/System/URL/URL.h"

namespace Quillmar::URL {

bool SendRequest(const char* url, DownloadCallback* callback) {
  if (callback == nullptr) return false;
  std::unique_ptr<Detail::Transfer> transfer;
  bool synchronous = false;
  try {
    synchronous = callback->IsSynchronous();
    transfer = Detail::Transfer::Create(url, callback, synchronous);
  } catch (...) {
    return false;  // a query of the callback threw while the request was being built
  }
  if (transfer == nullptr) return false;
  if (synchronous) return transfer->Perform();
  Detail::StartOnConnectionThread(std::move(transfer));
  return true;
}

}  // namespace Quillmar::URL
