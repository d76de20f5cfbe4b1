// The name list of an archive being written: every file's name with its block index, built from
// the hash table and "(listfile)", and the iterator over the names of a list text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/FileInArchive.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/String/String.h"

namespace Quillmar::Kavex {

namespace F = Format;

namespace {

// BuildNameList tries these before the list file, and each one the hash table holds gets a pair
// with block index 0xFFFFFFFF instead of its real one.
const char* const kSpecialNames[] = {F::kListFileName, F::kAttributesName, F::kSignatureName,
                                     F::kPatchMetadataName};

// The loop runs one step past the last character, so a final line without a terminator is still
// taken. Empty pieces are dropped, which also keeps "\r\n" from giving a blank name: "a\r\nb" cuts
// at 1, drops the empty piece at 2 and ends at 4 with "a" and "b".
void SplitLines(const char* text, size_t length, bool semicolons, std::vector<std::string>* out) {
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    const bool end =
        i == length || text[i] == '\r' || text[i] == '\n' || (semicolons && text[i] == ';');
    if (!end) continue;
    if (i > start) out->emplace_back(text + start, i - start);
    start = i + 1;
  }
}

// The patch metadata name counts in any folder, since only its last component is compared; the
// other three must be the whole name.
bool IsSpecial(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  const std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
  return Quillmar::String::CompareNoCase(leaf.c_str(), F::kPatchMetadataName) == 0 ||
         Quillmar::String::CompareNoCase(name.c_str(), F::kSignatureName) == 0 ||
         Quillmar::String::CompareNoCase(name.c_str(), F::kListFileName) == 0 ||
         Quillmar::String::CompareNoCase(name.c_str(), F::kAttributesName) == 0;
}

struct HashRecord {
  uint32_t slot = 0;
  uint32_t nameA = 0;
  uint32_t nameB = 0;
  bool matched = false;
};

// The slot takes no part in the order, but entries that share both name hashes end up side by
// side, so match can find the run with one binary search and walk it.
bool HashLess(const HashRecord& a, const HashRecord& b) {
  return a.nameB != b.nameB ? a.nameB < b.nameB : a.nameA < b.nameA;
}

}  // namespace

void SortNameList(NameList* list) {
  std::stable_sort(list->pairs.begin(), list->pairs.end(),
                   [](const NamePair& a, const NamePair& b) {
                     return Quillmar::String::LessNoCaseThenNumber({a.name.c_str(), a.blockIndex},
                                                                   {b.name.c_str(), b.blockIndex});
                   });
}

// A missing list file is not a failure: the answer is true with present false. Only a failed read
// gives false, and by then present is already true while names is empty.
bool LoadListFile(ArchiveRecord* archive, std::vector<std::string>* names, bool* present) {
  names->clear();
  *present = false;
  // Archives opened with extended tables over classic ones keep only the HET table for names.
  const uint32_t index = FindNameBlock(archive, F::kListFileName);
  if (index == 0xFFFFFFFF || !archive->tables) return true;
  BlockRecord block;
  if (!ReadFileAttributes(&block, archive, index) || (block.flags & F::kBlockExists) == 0) {
    return true;
  }
  *present = true;
  std::vector<uint8_t> text;
  if (!ReadWholeFileInArchive(archive, F::kListFileName, block, index, &text)) return false;
  SplitLines(reinterpret_cast<const char*>(text.data()), text.size(), false, names);
  return true;
}

void BuildNameList(ArchiveRecord* archive) {
  NameList& list = *WriteStateOf(archive).nameList;
  list.pairs.clear();
  std::vector<HashRecord> records;
  if (archive->tables) {
    const std::vector<HashEntry>& entries = archive->tables->hashEntries;
    for (uint32_t i = 0; i < entries.size(); ++i) {
      if (entries[i].blockIndex < F::kHashSlotDeleted) {
        records.push_back({i, entries[i].nameA, entries[i].nameB, false});
      }
    }
  }
  std::sort(records.begin(), records.end(), HashLess);
  size_t unmatched = records.size();
  // Marks every record of the name; answers the slot of the first, or -1.
  auto match = [&](const std::string& name) -> int64_t {
    const NameHashes h = HashName(name.c_str());
    HashRecord key{0, h.nameA, h.nameB, false};
    auto it = std::lower_bound(records.begin(), records.end(), key, HashLess);
    if (it == records.end() || it->nameA != h.nameA || it->nameB != h.nameB) return -1;
    const int64_t slot = it->slot;
    for (; it != records.end() && it->nameA == h.nameA && it->nameB == h.nameB; ++it) {
      // A record is counted down only once, however often its name turns up; a second countdown
      // could take the unsigned count below zero or hide a record that still has no name.
      if (!it->matched) --unmatched;
      it->matched = true;
    }
    return slot;
  };
  for (const char* special : kSpecialNames) {
    if (match(special) >= 0) list.pairs.push_back({special, 0xFFFFFFFF});
  }
  std::vector<std::string> names;
  bool present = false;
  // The result can be ignored: after a failed read names is empty, and any record left unmatched
  // makes the list incomplete.
  LoadListFile(archive, &names, &present);
  for (const std::string& name : names) {
    const int64_t slot = match(name);
    if (slot < 0) {
      RecordDiagnostic("Listfile references unknown file \"%s\"!\n", name.c_str());
      continue;
    }
    // A slot can only come from records, which are filled from the tables, so tables is set here.
    list.pairs.push_back(
        {name, archive->tables->hashEntries[static_cast<size_t>(slot)].blockIndex});
  }
  SortNameList(&list);
  list.complete = unmatched == 0;
  if (!list.complete) {
    RecordDiagnostic("Archive \"%s\" has an incomplete listfile!\n", archive->path.c_str());
  }
}

bool AcquireNameList(ArchiveRecord* archive) {
  ArchiveWriteState& state = WriteStateOf(archive);
  // Every call counts, even one that finds the list already built, so each needs its own
  // ReleaseNameList.
  ++state.nameListAcquisitions;
  if (state.nameList) return state.nameList->complete;
  InitializeTables(archive);
  state.nameList = std::make_unique<NameList>();
  const ArchiveTables* tables = archive->tables.get();
  // With only HET and BET there are no classic hash entries to match names against, so the names
  // come from the list file alone and complete is set without a count.
  if (tables != nullptr && tables->hashEntries.empty() && tables->het && tables->bet) {
    std::vector<std::string> names;
    bool present = false;
    LoadListFile(archive, &names, &present);
    std::string text;
    for (const std::string& n : names) text += n + "\r\n";
    NameIterator it(text);
    std::string name;
    bool special = false;
    while (it.Next(&name, &special)) {
      if (special) continue;
      // A name the HET table lacks still gets a pair, with 0xFFFFFFFF as its block index.
      state.nameList->pairs.push_back({name, tables->het->FindName(name.c_str(), *tables->bet)});
    }
    SortNameList(state.nameList.get());
    state.nameList->complete = true;
  } else {
    BuildNameList(archive);
  }
  return state.nameList->complete;
}

void ReleaseNameList(ArchiveRecord* archive) {
  ArchiveWriteState& state = WriteStateOf(archive);
  if (--state.nameListAcquisitions <= 0) state.nameList.reset();
}

// The names of the text keep their order; the signature, list file and attributes names follow as
// special entries if the text lacks them. The patch metadata name is marked special when listed
// but never added.
NameIterator::NameIterator(const std::string& text) {
  std::vector<std::string> names;
  SplitLines(text.data(), text.size(), true, &names);
  for (const std::string& n : names) m_names.emplace_back(n, IsSpecial(n));
  for (const char* special : {F::kSignatureName, F::kListFileName, F::kAttributesName}) {
    const bool held = std::any_of(names.begin(), names.end(), [special](const std::string& n) {
      return Quillmar::String::CompareNoCase(n.c_str(), special) == 0;
    });
    if (!held) m_names.emplace_back(special, true);
  }
}

bool NameIterator::Next(std::string* name, bool* special) {
  if (m_next >= m_names.size()) return false;
  *name = m_names[m_next].first;
  *special = m_names[m_next].second;
  ++m_next;
  return true;
}

}  // namespace Quillmar::Kavex
