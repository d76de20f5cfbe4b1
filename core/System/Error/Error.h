// The calling thread's error record and its error-detail chain: how every core and archive
// routine reports why it failed.
//
// A failing call answers false (or a result code), stores a numeric code with SetLast and
// records a readable line with SetLastInfo. Both live in the calling thread's error record, a
// thread-local slot made on first use, so errors never cross threads and need no lock. The
// record and its chain are freed when the thread ends.
//
//   Quillmar::Error::SetLast(8);
//   Quillmar::Error::SetLastInfo(8, "Posix Open - Bad file mode - /a/b", 1);
//   ...
//   const Quillmar::Error::Detail* d = Quillmar::Error::GetLastInfo();
//   puts(d->message);  // "[0] err=8 text=Posix Open - Bad file mode - /a/b\n"
#pragma once

#include <cstdint>

namespace Quillmar::Error {

// Area tags passed as SetLastInfo's `number`; the chain stores them unchanged.
inline constexpr int32_t kAreaFileSystem = 1;    // the file layers and their helpers
inline constexpr int32_t kAreaLockFile = 2;      // the lock file
inline constexpr int32_t kAreaArchive = 4;       // the archive library
inline constexpr int32_t kAreaStreaming = 20;    // streaming manifests and the streaming layer
inline constexpr int32_t kAreaTransport = 21;    // the range transport
inline constexpr int32_t kAreaPartialFile = 22;  // partial data files

// The most nodes a chain holds; a new head past it frees the oldest node.
inline constexpr int32_t kMaxDetailNodes = 16;
// The longest accumulated message kept, terminator included; longer ones are cut.
inline constexpr int32_t kMaxDetailMessage = 4096;

// One error detail, newest first. `message` is this node's line "[depth] err=code text=text\n"
// followed by the older node's message; `text` is the caller's text ("" when none). Either text
// may be null when its allocation failed. Nodes and texts come from the core allocator; a chain
// is owned by the error record that holds its head (or by whoever MakeDetail answered it to)
// and is freed with FreeDetails. Only its own thread touches a chain.
struct Detail {
  Detail* next = nullptr;  // the older node, or null
  int32_t depth = 0;       // 0 for the oldest node the chain ever had, counting up
  char* message = nullptr;
  char* text = nullptr;
  int32_t code = 0;
  int32_t number = 0;  // the reporting area (kArea...)
};

// The thread's error record: the last error code, a second word that callers may use, and the
// head of the detail chain (null when none). Made zeroed on the thread's first use.
struct Record {
  int32_t lastError = 0;
  int32_t extra = 0;
  Detail* info = nullptr;
};

// ---- The thread's error record ------------------------------------------------------------

// The calling thread's record, made on first use; null only when the thread-local slot cannot
// be created (the process is out of keys or memory).
Record* GetRecord();
// Stores `code` as the last error; answers the record.
Record* SetLast(int32_t code);
// The last error code (0 when none was set on this thread).
int32_t GetLast();
// The record's second word.
int32_t GetLastExtra();
void SetLastExtra(int32_t value);
// The head of the thread's detail chain, or null.
Detail* GetLastInfo();
// Makes `object` the thread's chain, taking it over; the previous chain is freed when it is not
// `object` itself.
void SetLastInfoObject(Detail* object);

// ---- The detail chain -----------------------------------------------------------------------

// Records a detail for the calling thread: a new head on its chain with `code`, `text` (null
// means "") and `number`. Does nothing while details are disabled. The head keeps its address:
// a pointer taken from GetLastInfo before shows the newest detail afterwards.
void SetLastInfo(int32_t code, const char* text, int32_t number);
// SetLastInfo with a printf format (through the core printf front end, "%I64" accepted); the
// formatted text is cut at 1023 characters.
void SetLastInfoFormat(int32_t code, int32_t number, const char* format, ...);

// Puts a new detail in front of `head` (null starts a chain) and answers the head, or null
// while details are disabled. With a head, the head node keeps its address and takes the new
// contents; its old contents move to a new node behind it. A chain deeper than
// kMaxDetailNodes loses its oldest node. When memory runs out the head is answered unchanged
// (or null with no head).
Detail* MakeDetail(Detail* head, int32_t code, const char* text, int32_t number);

// Frees every node of the chain with its texts; null does nothing.
void FreeDetails(Detail* head);
// The same, by the name the file layers use.
inline void FreeDetailChain(Detail* head) { FreeDetails(head); }

// The newest node of the chain with this code and area, or null.
const Detail* FindDetail(const Detail* head, int32_t code, int32_t number);

// Switches recording on or off for the whole process (on at start). Existing chains stay.
void EnableDetails(bool on);
bool DetailsEnabled();

}  // namespace Quillmar::Error
