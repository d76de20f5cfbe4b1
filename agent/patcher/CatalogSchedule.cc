// The catalog's work: making each entry's job, handing jobs to the pool bucket by bucket, the
// sections' progress and completion, and the loose-file check.
#include <algorithm>

#include "agent/patcher/Catalog.h"
#include "agent/patcher/PathText.h"
#include "agent/service/base/Log.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/File/File.h"
#include "core/System/String/String.h"

namespace Vedev {

namespace {

// The last bucket of a section that runs to the end.
constexpr int64_t kLastBucket = 0x7FFFFFFF;

}  // namespace

// ---- Jobs ----

Scoped<PatchJobBase> Catalog::CreateProcessingJob(CatalogEntry& entry) {
  const std::string& name = entry.GetName();
  if (entry.GetSources().empty()) {
    // A deleted name: its loose file goes, when the catalog extracts loose files.
    const std::string path =
        (m_mode & kModeExtract) != 0 ? m_resolver->ResolveLoosePath(name) : std::string();
    if (path.empty()) return {};
    return Scoped<PatchJobBase>(new DeleteJob(path));
  }
  // The newest copy across the open archives, its patch chain applied by the archive layer.
  KFileHandle handle = nullptr;
  if (!KFileOpenFileByPath(name.c_str(), &handle) || handle == nullptr) return {};
  Scoped<AutocloseFile> file = MakeScoped<AutocloseFile>(handle);
  uint64_t archive = 0;
  if (!KFileGetFileArchiveHandle(handle, &archive)) return {};
  if ((m_mode & kModePatchAndConvert) != 0 && PathText::HasExtension(name, "ogg")) {
    const uint64_t target = m_resolver->ResolveSoundTarget(archive);
    if (target == 0) return {};
    const std::string wav = PathText::WithExtension(name, "wav");
    return Scoped<PatchJobBase>(new OggJob(file, wav, target, m_converter));
  }
  if ((m_mode & kModeExtract) != 0) {
    const std::string path = m_resolver->ResolveLoosePath(name);
    if (path.empty()) return {};
    Scoped<ExtractJob> job = MakeScoped<ExtractJob>(file, path);
    m_resolver->AttachLaunchAction(*job);
    return Scoped<PatchJobBase>(job.Get());
  }
  const uint64_t target = m_resolver->ResolvePatchTarget(archive);
  if (target == 0) return {};
  return Scoped<PatchJobBase>(new PatchJob(file, name, target));
}

void Catalog::QueueEntry(CatalogEntry& entry) {
  if (entry.m_bucket < 0 || static_cast<size_t>(entry.m_bucket) >= m_buckets.size()) return;
  Bucket& bucket = m_buckets[static_cast<size_t>(entry.m_bucket)];
  if (Scoped<PatchJobBase> job = CreateProcessingJob(entry)) {
    bucket.queued.push_back(std::move(job));
    return;
  }
  // Counted done in the next pass, which reports it like a job handed out.
  ++bucket.failed;
  LogAndPrint(kLogErrors, "Failed to Create Processing Job for file %s\n", entry.GetName().c_str());
}

bool Catalog::Schedule() {
  int32_t budget = kJobsPerPass;
  for (size_t index = 0; index < m_buckets.size() && budget > 0; ++index) {
    Bucket& bucket = m_buckets[index];
    if (bucket.done == bucket.total) continue;
    if (const uint32_t counted = bucket.handedOut + bucket.failed; counted != 0) {
      bucket.done += counted;
      bucket.handedOut = 0;
      bucket.failed = 0;
      const int32_t section = FindSection(static_cast<int64_t>(index)).index;
      ReportProgress(section);
      if (bucket.done == bucket.total) CheckSectionComplete(section);
    }
    while (budget > 0 && !bucket.queued.empty()) {
      // A job the pool refuses stays at the front of its bucket for a later pass.
      if (!Enqueue(Quillmar::Jobs::RefPtr<Quillmar::Jobs::Job>(bucket.queued.front().Get()))) {
        return budget < kJobsPerPass;
      }
      bucket.queued.pop_front();
      ++bucket.handedOut;
      --budget;
    }
  }
  return budget < kJobsPerPass;
}

bool Catalog::HasWork() {
  if (!m_pieceWaiters.empty()) return true;
  for (const Bucket& bucket : m_buckets) {
    if (!bucket.queued.empty() || bucket.handedOut != 0 || bucket.failed != 0) return true;
  }
  return GetTotalPending() > 0;
}

// ---- Sections ----

Catalog::SectionRange Catalog::SectionBounds(int32_t section) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const int64_t count = static_cast<int64_t>(m_thresholds.size());
  SectionRange range{section, 0, -1};
  if (section < 0 || section > count) return range;
  // 64-bit bounds: a bound of 0xFFFFFFFF ends the buckets; the next section is empty.
  if (section > 0) range.first = static_cast<int64_t>(m_thresholds[section - 1]) + 1;
  range.last = section < count ? static_cast<int64_t>(m_thresholds[section]) : kLastBucket;
  return range;
}

Catalog::SectionRange Catalog::FindSection(int64_t bucket) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (size_t i = 0; i < m_thresholds.size(); ++i) {
    if (static_cast<int64_t>(m_thresholds[i]) >= bucket) {
      return SectionBounds(static_cast<int32_t>(i));
    }
  }
  return SectionBounds(static_cast<int32_t>(m_thresholds.size()));
}

bool Catalog::IsSectionComplete(int32_t section) {
  return GetSectionDone(section) == GetSectionTotal(section);
}

int64_t Catalog::SumSection(int32_t section, uint32_t Bucket::*count) {
  const SectionRange range = SectionBounds(section);
  const int64_t last = std::min<int64_t>(range.last, static_cast<int64_t>(m_buckets.size()) - 1);
  int64_t sum = 0;
  for (int64_t b = range.first; b <= last; ++b) sum += m_buckets[static_cast<size_t>(b)].*count;
  return sum;
}

int64_t Catalog::GetSectionDone(int32_t section) {
  return SumSection(section, &Bucket::done);
}

int64_t Catalog::GetSectionTotal(int32_t section) {
  return SumSection(section, &Bucket::total);
}

void Catalog::ReportProgress(int32_t section) {
  if (m_progress) m_progress(section, GetSectionDone(section));
}

void Catalog::CheckSectionComplete(int32_t section) {
  if (m_sectionComplete && IsSectionComplete(section)) m_sectionComplete(section);
}

// ---- The loose-file check ----

bool Catalog::CheckLooseFiles() {
  int64_t checked = 0;
  const Quillmar::File::StackRef stack = [] {
    Quillmar::File::StackRef local;
    Quillmar::File::GetStackBelowStreaming(local);
    return local;
  }();
  for (const auto& [key, entry] : m_entries) {
    if (m_cancelled.load()) return false;
    const std::string path = m_resolver->ResolveLoosePath(entry->GetName());
    if (entry->GetSources().empty()) {
      if (!path.empty() && Quillmar::File::GetFileTypeOnStack(stack, path.c_str()) ==
                               Quillmar::File::kKindFile) {
        return true;
      }
    } else if (!path.empty()) {
      KFileHandle handle = nullptr;
      if (KFileOpenFileByPath(entry->GetName().c_str(), &handle) && handle != nullptr) {
        // A job that never runs: only its check is asked.
        const Scoped<ExtractJob> probe = MakeScoped<ExtractJob>(MakeScoped<AutocloseFile>(handle), path);
        if (probe->NeedsUpdate()) return true;
      }
    }
    ++checked;
    if (m_progress) m_progress(0, checked);
  }
  return false;
}

}  // namespace Vedev
