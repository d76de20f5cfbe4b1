/*
 * Runs a product's background download as a task that can be steered while it works. Work
 * refreshes the product, starts a second thread that polls whether the game holds the download,
 * and then stays in IDownloader::Run until the torrent ends. HandlePost and that polling thread
 * both change pause flags and then call ApplyPause, the one place that turns the flags into Pause
 * or Resume. The status object is shared with the base downloader, and GetStatus derives the shown
 * state from its error without changing the stored state. WriteConfig writes keys that HandlePost
 * reads back.
 */
#include "agent/download/BackfillDownloader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/download/Torrent.h"
#include "agent/service/util/Json.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

namespace BT = Shared::BitTorrent;

// Compared as a whole and with case by IsNextDownload, so "next" would not count.
constexpr char kNextTag[] = "NEXT";

// A JSON number as a 32-bit integer: the fraction cut off, the ends of the range kept.
int32_t Truncated(double value) {
  // NaN and values beyond the range are handled before the cast, because converting them to an
  // integer is undefined behaviour. So 3.9 gives 3, -3.9 gives -3 and 5e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  const double cut = std::trunc(value);
  if (cut <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (cut >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(cut);
}

// The element must already be known to be a number: callers test IsNumber first, as the cast here
// does not.
double NumberOf(const json::UnknownElement& element) {
  return element.ConstCast<json::Number>().Value();
}

// The number elements of an array, truncated, in order; other kinds are skipped.
std::vector<int32_t> NumbersOf(const json::Array& array) {
  // Skipped elements close the gap, so positions may shift: [1, "a", 2.7] gives 1, 2.
  std::vector<int32_t> numbers;
  for (const json::UnknownElement& element : array) {
    if (element.IsNumber()) numbers.push_back(Truncated(NumberOf(element)));
  }
  return numbers;
}

}  // namespace

// Base classes are initialised before members, so the product parameter is still filled when its
// torrent path is read and is moved into m_product only afterwards. Moving it earlier would leave
// a null pointer to read through.
BackfillDownloader::BackfillDownloader(Scoped<BackfillProduct> product,
                                       const std::string& saveFolder,
                                       Scoped<::Downloader::Configuration> configuration)
    : IDownloader(product->GetTorrentFilePath(), saveFolder, std::move(configuration)),
      IAsyncHandler("Backfill Downloader", true),
      m_product(std::move(product)),
      m_info(new StatusInfo) {
  // The base gets the very object m_info points to. Errors reported through either one are
  // therefore seen by GetStatus.
  SetStatus(Scoped<IStatusInfo>(m_info.Get()));
}

BackfillDownloader::~BackfillDownloader() = default;

// Returns 0 when the torrent ran and 1 when the refresh failed or Run returned false. Both ways
// out set the ended state.
uint32_t BackfillDownloader::Work() {
  m_product->RemovePlaceholderArchive();
  m_state = kStateWorking;
  const int32_t error = m_product->RefreshAll();
  // Reported even when it is 0, which clears any error left in the status.
  m_info->OnError(error);
  if (error != 0) {
    m_state = kStateEnded;
    return 1;
  }
  // The game may hold the download from its first piece on: asked before the torrent is added.
  {
    std::lock_guard<std::mutex> lock(m_holdMutex);
    // Must be false before the watch thread starts, since that thread ends as soon as it sees the
    // flag set.
    m_holdEnd = false;
  }
  m_held = m_product->IsHeldByPlay();
  // Also puts into effect a "paused" that HandlePost stored before the task started.
  ApplyPause();
  std::thread watch(&BackfillDownloader::WatchHold, this);
  const bool ran = IDownloader::Run();
  {
    std::lock_guard<std::mutex> lock(m_holdMutex);
    // Set under the mutex so that the watcher can't miss it between testing the flag and going to
    // sleep. The notify then ends its wait at once instead of after up to 500 ms.
    m_holdEnd = true;
  }
  m_holdChanged.notify_all();
  // The watcher uses this object and may still be inside ApplyPause, so it has to be finished
  // before the work is reported as ended.
  watch.join();
  // A torrent that could not be added ends the work with nothing downloaded: the status says
  // so, where an ended task without an error would pass for a finished download.
  if (!ran && !IsStopped()) m_info->OnError(Shared::Codes::kThreadNotStarted);
  m_state = kStateEnded;
  return ran ? 0 : 1;
}

// The wait returns false on a timeout, which is the cue to ask the product, and true once
// m_holdEnd is set, which ends the loop. The first question here comes 500 ms after the start;
// Work asked the one before it.
void BackfillDownloader::WatchHold() {
  std::unique_lock<std::mutex> lock(m_holdMutex);
  while (!m_holdChanged.wait_for(lock, std::chrono::milliseconds(kHoldPollMs),
                                 [this] { return m_holdEnd; })) {
    // Released while the product is asked and the pause applied, so that Work can set the end flag
    // meanwhile and m_pauseMutex is never taken under m_holdMutex.
    lock.unlock();
    const bool held = m_product->IsHeldByPlay();
    // exchange stores the new answer and returns the former one, so only a change prints a line
    // and touches the torrent.
    if (held != m_held.exchange(held)) {
      std::printf("Backfill: %s for the game.\n", held ? "held" : "no longer held");
      std::fflush(stdout);
      ApplyPause();
    }
    lock.lock();
  }
}

void BackfillDownloader::ApplyPause() {
  // The lock covers both the reading of the flags and the call that follows. Without it one thread
  // could read "not held", another could pause, and the first would then resume a download that
  // should wait. Callers set their flag before calling, so the last one in sees both. If the
  // client paused and the hold ends, the download stays paused.
  std::lock_guard<std::mutex> lock(m_pauseMutex);
  if (m_userPaused || m_held) {
    Pause();
  } else {
    Resume();
  }
}

int32_t BackfillDownloader::GetStatus(json::Object& result) {
  const Scoped<DownloadEngine> engine = DownloadEngine::Get();
  // Without an engine the peak is shown as 0 rather than left out.
  const int64_t peak = engine != nullptr ? engine->Speed().GetPeak() : 0;
  const ::Downloader::RateLimits limits = GetConfiguration()->GetRateLimits();
  result["max_speed"] = json::Number(static_cast<double>(peak));
  if (limits.download > 0) result["download_limit"] = json::Number(limits.download);
  if (limits.localDownload > 0) result["local_limit"] = json::Number(limits.localDownload);
  result["paused"] = json::Boolean(m_userPaused.load());
  result["progress"] = json::Number(m_info->GetProgress());
  const int32_t error = m_info->GetError();
  if (error > 0) result["error"] = json::Number(error);
  // Works on a copy. An error of 803 shows 1100 and 2151 shows 1200, while an error outside both
  // ranges leaves the task's own state visible. Once the error is cleared, that state shows again.
  int32_t state = m_state.load();
  if (error >= 800 && error <= 809) {
    state = kStateImpeded;
  } else if (error >= 2100 && error <= 2700) {
    state = kStateFailed;
  }
  result["state"] = json::Number(state);
  if (m_product->IsBackgroundDownloadComplete()) {
    result["background_download_complete"] = json::Boolean(true);
  }
  if (m_product->IsDownloadComplete()) result["download_complete"] = json::Boolean(true);
  return 200;
}

// Takes a pointer to the member to change, so one routine serves the different limits. It edits a
// copy of the current set and passes on the whole set, and posting a rate that is already in force
// does nothing.
void BackfillDownloader::SetLimit(int32_t(::Downloader::RateLimits::*field), int32_t value) {
  const ::Downloader::RateLimits old = GetConfiguration()->GetRateLimits();
  ::Downloader::RateLimits limits = old;
  limits.*field = value;
  if (limits.localDownload != old.localDownload || limits.localUpload != old.localUpload ||
      limits.download != old.download || limits.upload != old.upload) {
    ApplyRateLimits(limits);
  }
}

int32_t BackfillDownloader::HandlePost(const json::Object& body, json::Object& result) {
  using Element = json::UnknownElement;
  struct Setting {
    const char* key;
    // False when the element is of the wrong kind.
    std::function<bool(const Element&)> apply;
  };
  // The order of this table, not the order of keys in the body, is the order in which settings
  // take effect.
  const Setting settings[] = {
      {"paused",
       [this](const Element& e) {
         if (!e.IsBool()) return false;
         // Stored before ApplyPause, which reads it. A false here resumes the torrent only if the
         // game does not hold it.
         m_userPaused = e.ConstCast<json::Boolean>().Value();
         ApplyPause();
         return true;
       }},
      {"local_limit",
       [this](const Element& e) {
         if (!e.IsNumber()) return false;
         SetLimit(&::Downloader::RateLimits::localDownload, Truncated(NumberOf(e)));
         return true;
       }},
      {"download_limit",
       [this](const Element& e) {
         if (!e.IsNumber()) return false;
         SetLimit(&::Downloader::RateLimits::download, Truncated(NumberOf(e)));
         return true;
       }},
      {"prioritize_bins",
       [this](const Element& e) {
         if (!e.IsArray()) return false;
         PrioritizeBins(NumbersOf(e.ConstCast<json::Array>()));
         return true;
       }},
      {"prioritize_files",
       [this](const Element& e) {
         if (!e.IsArray()) return false;
         std::vector<std::string> names;
         for (const Element& name : e.ConstCast<json::Array>()) {
           if (name.IsString()) names.push_back(name.ConstCast<json::String>().Value());
         }
         PrioritizeFiles(names);
         return true;
       }},
      {"stop_at_bin",
       [this](const Element& e) {
         if (!e.IsNumber()) return false;
         GetConfiguration()->SetStopAtBin(Truncated(NumberOf(e)));
         return true;
       }},
      {"set_thresholds",
       [this](const Element& e) {
         if (!e.IsArray()) return false;
         const std::vector<int32_t> thresholds = NumbersOf(e.ConstCast<json::Array>());
         // Tested after non-numbers were dropped: [10, 20] passes, while [10], [10, "x"] and [-1,
         // 5] are refused with 400 before anything is set.
         if (thresholds.size() < 2 || thresholds[0] < 0 || thresholds[1] < 0) return false;
         SetThresholds(thresholds);
         return true;
       }},
  };
  // A restored task learns from its saved configuration that it fetches the next release: the
  // tags it was made with may lack "NEXT" (the stored-task maker knows only the product).
  bool background = false;
  // Only taken before the start; on a running task the key has no effect. The IsNextDownload test
  // keeps the tag from being added twice.
  if (!HasStarted() && Json::GetBool(body, "background_download", background) && background &&
      !IsNextDownload()) {
    GetConfiguration()->AddTags({kNextTag});
  }
  for (const Setting& setting : settings) {
    const auto found = body.Find(setting.key);
    // A key the body lacks leaves its setting as it is, and body keys outside the table are not
    // looked at here.
    if (found == body.end()) continue;
    if (!setting.apply(found->element)) {
      result["error"] = json::Number(Shared::Codes::kUnreadableBody);
      result[setting.key] = found->element;
      return 400;
    }
  }
  return 200;
}

// Limits of 0 or below are left out, so reading the object back makes no limit call for them.
// Bins, files and thresholds are not stored.
void BackfillDownloader::WriteConfig(const char* name, json::Object& object) {
  const ::Downloader::RateLimits limits = GetConfiguration()->GetRateLimits();
  json::Object config;
  config["paused"] = json::Boolean(m_userPaused.load());
  if (limits.download > 0) config["download_limit"] = json::Number(limits.download);
  if (limits.localDownload > 0) config["local_limit"] = json::Number(limits.localDownload);
  if (IsNextDownload()) config["background_download"] = json::Boolean(true);
  object[name] = config;
}

void BackfillDownloader::OnTorrentResumed(BT::Torrent* torrent) {
  // Clearing the error also takes the shown state back from 1100 or 1200 to the task's own.
  m_info->OnError(0);
  IDownloader::OnTorrentResumed(torrent);
}

void BackfillDownloader::OnFilesReleased(BT::Torrent* torrent) {
  IDownloader::OnFilesReleased(torrent);
  // A "NEXT" download sets both marks, any other only the second.
  if (IsNextDownload()) m_product->SetBackgroundDownloadComplete();
  m_product->SetDownloadComplete();
}

bool BackfillDownloader::IsNextDownload() const {
  const std::vector<std::string> tags = GetConfiguration()->GetTags();
  return std::find(tags.begin(), tags.end(), kNextTag) != tags.end();
}

}  // namespace Vedev
