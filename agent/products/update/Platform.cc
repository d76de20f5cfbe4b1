/*
 * Supplies the fixed platform words and uses them to choose an update archive by its file name.
 * The finder puts the words into the name pattern, walks the folder once and notes the two build
 * numbers of each matching name. The choice is then made from these notes alone, so archives added
 * later are seen only by a new finder.
 */
#include "agent/products/update/Platform.h"

#include "core/System/File/File.h"
#include "shared/Components/ComponentRecords.h"

namespace Vedev {
namespace Platform {

const char* PlatformName() { return "Mac"; }
const char* OSName() { return "OSX"; }
const char* ExtensionName() { return "app"; }
const char* CpuName() { return "PPC"; }

void SubstituteTokens(std::string& pattern) {
  static const struct {
    const char* token;
    const char* word;
  } kTokens[] = {{"{CPU}", "PPC"}, {"{PLATFORM}", "Mac"}, {"{EXT}", "app"}, {"{OS}", "OSX"}};
  for (const auto& [token, word] : kTokens) {
    const std::string tokenText(token);
    // Each search starts from the front again; this ends because no word contains a token.
    // "{OS}-{CPU}" becomes "OSX-PPC".
    for (size_t at = pattern.find(tokenText); at != std::string::npos;
         at = pattern.find(tokenText)) {
      pattern.replace(at, tokenText.size(), word);
    }
  }
}

}  // namespace Platform

void UpdateArchiveFinder::Scan() {
  m_scanned = true;
  std::string pattern = kUpdateArchivePattern;
  Platform::SubstituteTokens(pattern);
  // The callback captures nothing, so the finder and the pattern reach it through the entry's
  // context pointer.
  struct Walk {
    UpdateArchiveFinder* finder;
    const std::string* pattern;
  } walk{this, &pattern};
  Quillmar::File::ProcessDirFast(
      m_folder.c_str(), &walk,
      [](const Quillmar::File::DirEntry* entry) {
        auto* state = static_cast<Walk*>(entry->context);
        if (entry->isFolder) return true;
        int32_t first = 0;
        int32_t second = 0;
        if (Version::MatchBuildNumbers(state->pattern->c_str(), entry->name, &first, &second)) {
          std::string path = state->finder->m_folder;
          if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
          state->finder->m_entries.push_back({first, second, path + entry->name});
        }
        return true;
      },
      false);
}

std::string UpdateArchiveFinder::FindBest() {
  if (!m_scanned) Scan();
  // Full archives carry 0 as their first number. At build 15000, full archives of 15100 and 15200
  // beside a patch from 15000 give the one of 15200; the patch is taken only when no full archive
  // is newer.
  const Entry* best = nullptr;
  for (const Entry& entry : m_entries) {
    if (entry.first == 0 && entry.second > m_currentBuild &&
        (best == nullptr || entry.second > best->second)) {
      best = &entry;
    }
  }
  if (best != nullptr) return best->path;
  for (const Entry& entry : m_entries) {
    if (entry.first == m_currentBuild) return entry.path;
  }
  return std::string();
}

std::string FindStreamingPatchArchive(const std::string& folder) {
  return UpdateArchiveFinder(folder, 0).FindBest();
}

}  // namespace Vedev
