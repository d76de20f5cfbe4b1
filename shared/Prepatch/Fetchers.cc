#include "shared/Prepatch/Fetchers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/URL/URL.h"

namespace Sleet {
namespace {

constexpr size_t kFolderRoom = 1024;
constexpr int32_t kNoContent = 204;
// Read and write, created when missing, cut to 0 bytes.
constexpr uint32_t kTargetMode =
    Quillmar::File::kModeRead | Quillmar::File::kModeWrite | Quillmar::File::kModeCreateTruncate;

}  // namespace

uint32_t BoundedFetchTimeout(uint32_t timeoutMs) {
  if (timeoutMs == 0) return kDefaultFetchTimeoutMs;
  return std::min(timeoutMs, kMaxFetchTimeoutMs);
}

// ---- FetcherBase ----

FetcherBase::FetcherBase(std::string url, Quillmar::Lock::Event* external, uint32_t timeoutMs)
    : m_url(std::move(url)), m_external(external), m_timeoutMs(BoundedFetchTimeout(timeoutMs)) {
  Quillmar::Lock::EventCreate(&m_completion);
}

FetcherBase::~FetcherBase() {
  Quillmar::Lock::EventDestroy(&m_completion);
}

bool FetcherBase::Fetch() {
  m_finished = false;
  m_result = Quillmar::URL::kResultFailure;
  const bool answered = Quillmar::URL::SendRequest(m_url.c_str(), this);
  // A request that could not be made calls nothing: a waiter on the external event must still
  // hear of its end.
  if (!m_finished) Finish(Quillmar::URL::kResultFailure);
  return answered && m_result == Quillmar::URL::kResultSuccess;
}

void FetcherBase::OnRequestDone() {
  Quillmar::Lock::EventWaitTimeout(m_timeoutMs, &m_completion);
}

void FetcherBase::Finish(int32_t result) {
  m_finished = true;
  m_result = result;
  if (m_external != nullptr) Quillmar::Lock::EventSet(m_external);
  Quillmar::Lock::EventSet(&m_completion);
}

// ---- TextFetcher ----

TextFetcher::TextFetcher(std::string url, Quillmar::Lock::Event* external, uint32_t timeoutMs)
    : FetcherBase(std::move(url), external, timeoutMs) {}

bool TextFetcher::OnData(const uint8_t* bytes, uint32_t length) {
  if (m_target->size() + length > m_limit) {
    m_tooLarge = true;
    return false;
  }
  if (length > 0) m_target->append(reinterpret_cast<const char*>(bytes), length);
  return true;
}

void TextFetcher::OnFinished(int32_t result) {
  if (result == Quillmar::URL::kResultSuccess && m_status == kNoContent) m_target->clear();
  Finish(result);
}

// ---- FileFetcher ----

FileFetcher::FileFetcher(std::string url, std::string targetPath, Quillmar::Lock::Event* external,
                         uint32_t timeoutMs)
    : FetcherBase(std::move(url), external, timeoutMs), m_targetPath(std::move(targetPath)) {}

FileFetcher::~FileFetcher() {
  CloseTarget();
}

void FileFetcher::OnContentLength(int64_t length) {
  m_expected = length > 0 ? static_cast<uint64_t>(length) : 0;
}

bool FileFetcher::OpenTarget() {
  char folder[kFolderRoom];
  Quillmar::File::SplitPath(m_targetPath.c_str(), folder, sizeof folder, nullptr, 0);
  if (m_createFolder && folder[0] != '\0' && !Quillmar::File::IsDirectory(folder)) {
    Quillmar::File::CreateDirectory(folder, false, true);
  }
  if (!Quillmar::File::Open(m_targetPath.c_str(), kTargetMode, &m_file)) {
    m_file = nullptr;
    return false;
  }
  m_openedPath = m_targetPath;
  return true;
}

void FileFetcher::CloseTarget() {
  if (m_file == nullptr) return;
  Quillmar::File::Close(m_file);
  m_file = nullptr;
}

bool FileFetcher::OnData(const uint8_t* bytes, uint32_t length) {
  m_ok = true;
  if (m_targetPath.empty() || (m_file == nullptr && !OpenTarget())) {
    m_ok = false;
    return false;
  }
  m_written += length;
  if (m_progress) m_progress(m_written, m_expected);
  // An empty body makes an empty file; a write of 0 bytes would count as a failed one.
  if (length == 0) return true;
  uint32_t count = length;
  if (!Quillmar::File::Write(m_file, bytes, &count) || count != length) {
    m_ok = false;
    return false;
  }
  return true;
}

void FileFetcher::OnFinished(int32_t result) {
  CloseTarget();
  if (result != Quillmar::URL::kResultSuccess) m_targetPath.clear();
  Finish(result);
}

bool FileFetcher::Discard() {
  CloseTarget();
  const std::string& path = !m_openedPath.empty() ? m_openedPath : m_targetPath;
  const bool deleted = !path.empty() && Quillmar::File::Delete(path.c_str());
  m_expected = 0;
  m_status = 0;
  return deleted;
}

}  // namespace Sleet
