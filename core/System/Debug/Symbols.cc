// The symbol cache behind StackCrawl::Symbolize.
//
// Pairs of (address, name) sorted by address; a pair without a name marks the end of a loaded
// segment. Names are packed into 64 KiB blocks that are never freed, so loading a large table
// makes few allocations. The segments already loaded are remembered so that an address below a
// segment's first symbol does not load it again.
#include <cxxabi.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/System/Debug/StackCrawl.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/Once.h"
#include "core/System/String/String.h"
#include "platform/ImageSymbols.h"
#include "platform/LoadedImages.h"

namespace Quillmar::Debug {

namespace {

constexpr size_t kNameBlockSize = 64 * 1024;
constexpr int kCrashLockTries = 100;
constexpr size_t kDemangledSize = 8192;

struct SymbolPair {
  uint64_t address;
  const char* name;
};

// Loading, merging and lookup must all use this same order, since the merge and the binary search
// rely on it.
bool PairLess(const SymbolPair& a, const SymbolPair& b) {
  if (a.address != b.address) return a.address < b.address;
  return (a.name != nullptr) < (b.name != nullptr);  // a named pair wins over an end mark
}

Lock::OnceFlag g_once;
Lock::Mutex g_mutex;
std::atomic<bool> g_crashMode{false};

// Guarded by g_mutex.
std::vector<SymbolPair>* g_pairs = nullptr;
std::vector<uint64_t>* g_loadedSegments = nullptr;
char* g_block = nullptr;
size_t g_blockUsed = 0;
Platform::LoadedImage g_images[kMaxModules];

// Runs once, before the first lock attempt. The vectors are never deleted, so no destructor can
// take them away at process exit while another thread is still looking up a symbol.
void Setup(void*) {
  Lock::MutexCreate(&g_mutex);
  g_pairs = new std::vector<SymbolPair>();
  g_loadedSegments = new std::vector<uint64_t>();
}

const char* StoreName(const char* name, size_t length) {
  // Cut to 65535 characters, so that a name and its terminator always fit into an empty block.
  length = std::min(length, kNameBlockSize - 1);
  // A name that does not fit starts a new block and leaves the old one's tail unused. The old
  // block must stay allocated, because stored pairs point into it.
  if (g_block == nullptr || g_blockUsed + length + 1 > kNameBlockSize) {
    g_block = static_cast<char*>(std::malloc(kNameBlockSize));
    g_blockUsed = 0;
    // g_block is null now, so the next name tries the allocation again.
    if (g_block == nullptr) return nullptr;
  }
  char* stored = g_block + g_blockUsed;
  std::memcpy(stored, name, length);
  stored[length] = '\0';
  g_blockUsed += length + 1;
  return stored;
}

// Carries the segment's bounds through the symbol reader's untyped callback argument; `last` is
// the last address inside, not one past it.
struct LoadContext {
  uint64_t bias;
  uint64_t start;
  uint64_t last;
  std::vector<SymbolPair>* found;
};

void AddSymbol(void* data, const char* name, size_t length, uint64_t value) {
  auto* context = static_cast<LoadContext*>(data);
  const uint64_t address = value + context->bias;
  // The reader goes by image, so symbols of its other segments arrive here too and are dropped.
  if (address < context->start || address > context->last) return;
  const char* stored = StoreName(name, length);
  if (stored != nullptr) context->found->push_back({address, stored});
}

void LoadSegment(const Platform::LoadedImage& image, const Platform::ImageSegment& segment) {
  std::vector<SymbolPair> found;
  // A segment at 0x1000 of 0x200 bytes has 0x11ff as its last address. Symbolize passes a segment
  // that contains an address, so its size is at least 1.
  LoadContext context{image.bias, segment.start, segment.start + segment.size - 1, &found};
  Platform::LoadImageSymbols(image.path, &AddSymbol, &context);
  // Without the end mark, an address in a higher segment that is not loaded yet would get this
  // segment's last symbol, and the higher segment would never be loaded.
  found.push_back({context.last, nullptr});
  std::sort(found.begin(), found.end(), PairLess);
  const size_t middle = g_pairs->size();
  g_pairs->insert(g_pairs->end(), found.begin(), found.end());
  // Both halves are sorted already, so a merge is enough. The boundary is kept as an index because
  // the insert may move the vector's storage.
  std::inplace_merge(g_pairs->begin(), g_pairs->begin() + static_cast<ptrdiff_t>(middle),
                     g_pairs->end(), PairLess);
  // Noted even when no symbols were found, so that such an image is not read again for every
  // address.
  g_loadedSegments->push_back(segment.start);
}

// The caller must hold g_mutex, and the result is valid until the next segment is loaded. With
// names at 0x1000 and 0x1040, address 0x1050 finds the second and 0x1000 the first.
const SymbolPair* Lookup(uint64_t address) {
  // The name is never read. Being non-null, it ranks the probe level with named pairs at the same
  // address, so the search steps past them.
  const SymbolPair probe{address, reinterpret_cast<const char*>(1)};
  auto above = std::upper_bound(g_pairs->begin(), g_pairs->end(), probe, PairLess);
  if (above == g_pairs->begin()) return nullptr;
  --above;
  return above->name != nullptr ? &*above : nullptr;
}

// Only an answer of true means the mutex is held and must be unlocked.
bool LockForSymbols() {
  if (!g_crashMode.load(std::memory_order_acquire)) {
    Lock::MutexLock(&g_mutex);
    return true;
  }
  for (int i = 0; i < kCrashLockTries; ++i) {
    if (Lock::MutexTryLock(&g_mutex) != nullptr) return true;
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void Demangle(char* name, size_t size) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A plain C name does not demangle and stays as it is.
  if (status == 0 && plain != nullptr) String::Copy(name, plain, size);
  std::free(plain);
}

}  // namespace

namespace StackCrawl {

void SetCrashMode(bool on) {
  g_crashMode.store(on, std::memory_order_release);
}

// "main + 12" is scanned from the right to the plus sign, giving 12 and "main". A plus sign within
// the name survives, as in "operator+ + 4".
bool SplitSymbolText(char* text, int32_t* offset) {
  if (text == nullptr) return false;
  size_t end = std::strlen(text);
  size_t at = end;
  while (at > 0 && (std::isdigit(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == ' '))
    --at;
  if (at == 0 || text[at - 1] != '+') return false;
  if (offset != nullptr) *offset = std::atoi(text + at);
  size_t cut = at - 1;
  if (cut > 0 && text[cut - 1] == ' ') --cut;
  text[cut] = '\0';
  return true;
}

bool Symbolize(uint64_t address, char* name, size_t size, int32_t* offset) {
  if (name == nullptr || size == 0) return false;
  name[0] = '\0';
  if (offset != nullptr) *offset = 0;
  Lock::CallOnce(g_once, &Setup, nullptr);
  if (!LockForSymbols()) return false;

  const Platform::LoadedImage* image = nullptr;
  const Platform::ImageSegment* segment = nullptr;
  const size_t count = Platform::GetLoadedImages().List(g_images, kMaxModules);
  for (size_t i = 0; i < count && segment == nullptr; ++i) {
    for (int32_t s = 0; s < g_images[i].segmentCount; ++s) {
      const Platform::ImageSegment& candidate = g_images[i].segments[s];
      // Subtracting, rather than adding the size to the start, cannot overflow for a segment at
      // the top of the address space.
      if (address >= candidate.start && address - candidate.start < candidate.size) {
        image = &g_images[i];
        segment = &candidate;
        break;
      }
    }
  }
  bool found = false;
  if (segment != nullptr) {
    const SymbolPair* pair = Lookup(address);
    if (pair == nullptr && std::find(g_loadedSegments->begin(), g_loadedSegments->end(),
                                     segment->start) == g_loadedSegments->end()) {
      LoadSegment(*image, *segment);
      pair = Lookup(address);
    }
    if (pair != nullptr) {
      static char text[kDemangledSize];  // guarded by g_mutex
      String::Format(text, sizeof text, "%s + %d", pair->name,
                     static_cast<int32_t>(address - pair->address));
      int32_t distance = 0;
      // The offset has to go first: the demangler accepts a bare mangled name, not one followed by
      // " + 12".
      SplitSymbolText(text, &distance);
      Demangle(text, sizeof text);
      String::Copy(name, text, size);
      if (offset != nullptr) *offset = distance;
      found = true;
    }
  }
  // Every path that took the mutex ends here; a return added above would leave it locked.
  Lock::MutexUnlock(&g_mutex);
  return found;
}

}  // namespace StackCrawl

}  // namespace Quillmar::Debug
