// Fetching one range of a streamed file: the HTTP source's entry point, the choice between a
// local copy and HTTP, and the HTTP download with its retries, block checks and statistics.
#include <algorithm>
#include <cstring>
#include <string>

#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Log/Log.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"
#include "core/System/URL/DownloadURL.h"

namespace Quillmar::Streaming {

namespace {

constexpr uint32_t kLocalReadMode = 0x1005;
constexpr uint32_t kRetryPauseMs = 10;

// Why the last failed try of a download was given up. A later success does not clear it, so it
// counts only while lastOk is false.
enum TryError : int32_t {
  kNoError = 0,
  kErrorNotStarted = 1,
  kErrorShort = 2,
  kErrorNoSuccess = 3,
  kErrorMD5 = 4,
  kErrorRangeIgnored = 5,
};

bool HasPrefix(const std::string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return text.size() >= length && String::EqualsNoCaseN(text.c_str(), prefix, length);
}

// Each thread keeps its body text from download to download.
std::string& ThreadBody() {
  thread_local std::string body;
  return body;
}

// When the last piece went well the fault is in the total, so the stored error is not looked at. A
// range that could not be planned had no try at all and ends as "Unknown error".
std::string FailureMessage(bool lastOk, int32_t lastError, int32_t result) {
  if (lastOk) return "Copied smaller than expected";
  switch (lastError) {
    case kErrorNotStarted:
      return "DownloadURL failed with no error";
    case kErrorShort:
      return "Downloaded smaller than expected";
    case kErrorNoSuccess:
      if (result == URL::kResultTimeout) return "DownloadURL failed - Timed out";
      if (result == URL::kResultNotFound) return "DownloadURL failed - File not found";
      return "DownloadURL failed";
    case kErrorMD5:
      return "MD5 check failed";
    case kErrorRangeIgnored:
      return "Server ignored the range request";
    default:
      return "Unknown error";
  }
}

void ReportFailure(const std::string& message, const std::string& url, int32_t result,
                   int32_t status) {
  Log::Printf(kStreamingLogChannel, kStreamingLogName, "    ERROR: %d (%d) - %s - %s\n", result,
              status, message.c_str(), url.c_str());
  Error::SetLastInfoFormat(result, Error::kAreaTransport, "%s - %s (%d)", message.c_str(),
                           url.c_str(), status);
}

// The pieces of the request's range; false when the range cannot be fetched.
bool PlanPieces(const TransportRequest& request, int64_t fileSize, int64_t offset, uint32_t count,
                int64_t* skip, SplitPartList* pieces) {
  const Manifests::TransportItem* transport = request.transport;
  if (transport == nullptr) {
    // Without a transport the range is one piece as asked, both ends included: offset 100 and
    // count 50 give bytes 100 to 149.
    pieces->PushBack({request.serverPath, offset, offset + count - 1, count});
    return true;
  }
  // The block arithmetic needs the range inside the file.
  if (offset < 0 || fileSize < 0 || offset + int64_t{count} > fileSize) return false;
  int64_t first = offset;
  int64_t last = offset + count - 1;
  *skip = Storage::AlignRange(&first, &last, transport->md5BlockSize, fileSize);
  if (transport->splitSize > 0) {
    SplitRange(request.serverPath.c_str(), first, last, *skip, transport->splitSize,
               transport->md5BlockSize, count, pieces);
  }
  return pieces->Size() > 0;
}

}  // namespace

// From here on the storage layer's HTTP sources read through FetchRange.
void InstallRangeTransport() {
  Storage::SetHttpRangeFetch(&FetchRange);
}

// Gathers what the download needs from the current manifest (URL, server path, transport, number
// of tries) and passes it on as one request, so the functions below do not look at the manifest
// themselves.
bool FetchRange(const Storage::HttpSource& source, void* buffer, int64_t offset, uint32_t count) {
  Jobs::RefPtr<ManifestInfo> manifest = GetManifestInfo();
  TransportRequest request;
  request.servers = Jobs::RefPtr<URL::ServerList>(manifest->GetServerList());
  const int32_t id = source.FileId();
  request.url = manifest->MakeFileURL(id);
  const std::optional<Manifests::FileItem> item = manifest->FindById(id);
  // The entry is a copy, so no lock on the manifest's files is needed to read it. For an id
  // without an entry the server path stays empty.
  if (item) request.serverPath = item->path + item->fileName;
  request.transport = manifest->FindTransport(id);
  request.maxTries = manifest->GetMaxRetry(request.url.c_str(), id);
  const bool ok =
      FetchByScheme(request, buffer, static_cast<int64_t>(source.FileSize()), offset, count);
  // Tells the manifest which URL failed. The call still answers false, so another attempt is up to
  // the caller.
  if (!ok) manifest->DeactivateServers(request.url.c_str(), id);
  return ok;
}

// The scheme of the URL decides, in any letter case. Other schemes, and every request while the
// transport is switched off, are refused without an error detail.
bool FetchByScheme(TransportRequest& request, void* buffer, int64_t fileSize, int64_t offset,
                   uint32_t count) {
  if (!IsTransportEnabled()) return false;
  if (HasPrefix(request.url, "file://")) {
    return FetchFromFile(request, buffer, fileSize, offset, count);
  }
  if (HasPrefix(request.url, "http://")) {
    return DownloadWithRetries(request, buffer, fileSize, offset, count);
  }
  return false;
}

bool FetchFromFile(TransportRequest& request, void* buffer, int64_t, int64_t offset,
                   uint32_t count) {
  const std::string path = request.url.substr(7);
  // A location is outside input: it may name only what lies below the roots the embedding
  // program configured.
  if (!TransportSettings::IsUnderLocalRoot(path.c_str())) {
    ReportFailure("Local path outside the configured roots", request.url, 0, 0);
    return false;
  }
  File::Handle* handle = nullptr;
  if (!File::Open(path.c_str(), kLocalReadMode, &handle)) return false;
  const bool ok = File::ReadAtExact(handle, buffer, offset, count, 0);
  File::Close(handle);
  return ok;
}

// Plans the range as pieces, tries each up to the allowed number of times and copies its data to
// its place in the buffer. A failed piece does not stop the loop; the total at the end decides. On
// failure the buffer may be partly filled.
bool DownloadWithRetries(TransportRequest& request, void* buffer, int64_t fileSize, int64_t offset,
                         uint32_t count) {
  // An empty range would have its last byte before its first, so it is answered without a request.
  if (count == 0) return true;
  const Manifests::TransportItem* transport = request.transport;
  const bool md5Blocks = transport != nullptr && transport->md5BlockSize > 0;
  size_t capacity = count;
  // With MD5 blocks the body carries digests among the data. A count of 4096 with blocks of 1024
  // makes room for four of them.
  if (md5Blocks) capacity += size_t{count} / transport->md5BlockSize * kMD5DigitCount;
  Transport::TransportHttpCallback callback(capacity, &ThreadBody());

  int64_t skip = 0;
  SplitPartList pieces;
  // A failed plan leaves no pieces, so the loop is skipped and the failure is reported at the one
  // place below.
  const bool planned = PlanPieces(request, fileSize, offset, count, &skip, &pieces);

  const uint64_t start = Time::GetMonotonicNanoseconds2();
  std::string cookieName, cookieValue;
  TransportSettings::GetCookie(&cookieName, &cookieValue);
  // At least one try is made even when the manifest allows zero or fewer.
  const int32_t tries = std::clamp(request.maxTries, 1, kMaxTransportTries);
  char* const out = static_cast<char*>(buffer);
  int64_t copied = 0;
  int64_t position = 0;  // where the current piece's data go in the buffer
  bool lastOk = false;
  int32_t lastError = kNoError;
  for (size_t index = 0; index < pieces.Size(); ++index) {
    const SplitPart& piece = pieces[index];
    const int64_t pieceLength = piece.lastByte - piece.firstByte + 1;
    // Only the first piece can start ahead of the wanted byte; the others go on where the piece
    // before ended.
    const int64_t pieceSkip = index == 0 ? skip : 0;
    callback.Clear();
    callback.SetRange(piece.firstByte, piece.lastByte);
    if (!cookieName.empty() && !cookieValue.empty()) {
      callback.SetCookie(cookieName.c_str(), cookieValue.c_str());
    }
    lastOk = false;
    for (int32_t attempt = 0; attempt < tries && !lastOk; ++attempt) {
      if (attempt > 0) callback.Clear();
      if (!URL::DownloadURL(request.servers.Get(), piece.path.c_str(), &callback,
                            TransportSettings::GetServerSwitchTime())) {
        Thread::Sleep(kRetryPauseMs);
        lastError = kErrorNotStarted;
        continue;
      }
      // Unless downloads are synchronous, the call above may return while the body is still being
      // filled, so neither body nor result may be read before this.
      if (!TransportSettings::IsSynchronous()) callback.WaitForCompletion();
      std::string& body = callback.Body();
      if (!callback.Succeeded()) {
        Thread::Sleep(kRetryPauseMs);
        lastError = kErrorNoSuccess;
        continue;
      }
      // The length must match exactly, digests included, so this test has to come before
      // VerifyMD5Blocks takes them out. From here on a failed check tries again without a pause.
      if (static_cast<int64_t>(body.size()) != pieceLength) {
        lastError = kErrorShort;
        continue;
      }
      // A whole-file answer to a range after the file's start holds other bytes (with MD5
      // blocks: the file's first blocks, whose digests match).
      if (callback.Status() == 200 && piece.firstByte > 0) {
        lastError = kErrorRangeIgnored;
        continue;
      }
      if (md5Blocks && !Util::VerifyMD5Blocks(&body, transport->md5BlockSize)) {
        lastError = kErrorMD5;
        continue;
      }
      // The data (digests removed) are at the body's start; never past the body or the buffer.
      const int64_t available = static_cast<int64_t>(body.size()) - pieceSkip;
      // The smallest bound wins: with count 100, amount 60, a body of 80, skip 20 and position 0
      // it is 60. The lower limit of 0 covers a body shorter than the skip.
      const int64_t take = std::clamp<int64_t>(
          std::min({int64_t{count}, piece.amount, available, int64_t{count} - position}), 0, count);
      if (take > 0) std::memcpy(out + position, body.data() + pieceSkip, take);
      copied += take;
      lastOk = true;
    }
    // Moves on by the planned amount even when the piece failed, so the later pieces still land at
    // their own places.
    position = std::min<int64_t>(position + std::max<int64_t>(piece.amount, 0), count);
  }

  if (copied > 0) {
    // At least 1, so a clock that has not moved cannot cause a division by zero. The time includes
    // failed tries and their pauses.
    const uint64_t elapsed = std::max<uint64_t>(Time::GetMonotonicNanoseconds2() - start, 1);
    // Bytes per second: 3000000 bytes in 1500000000 ns give 2000000.
    const __int128 speed = static_cast<__int128>(copied) * 1000000000 / elapsed;
    TransportSettings::AddSpeedSample(static_cast<int64_t>(std::min<__int128>(speed, INT64_MAX)));
  }
  // lastOk speaks only for the last piece; an earlier piece that failed shows up as a total below
  // count.
  if (planned && lastOk && copied == count) return true;
  ReportFailure(FailureMessage(lastOk, lastError, callback.Result()), request.url,
                callback.Result(), callback.Status());
  return false;
}

}  // namespace Quillmar::Streaming
