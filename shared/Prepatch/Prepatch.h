// Running a prepatch archive: a signed archive of the archive library's format that carries a
// command list, "prepatch.lst", whose lines extract files from the archive into the archive's
// folder, start programs there and delete files there.
//
//   Sleet::PrepatchResult result = Sleet::RunPrepatchList("/Games/Qor/Updates/prepatch.kvx", 0);
//   if (result.status != Sleet::kPrepatchDone) report(result.status, result.message);
//
// The command list: lines, each ended by "\r\n"; text after the last "\r\n" is not read and a
// byte 0 ends the list. A line is a word, one blank and an argument that runs to the line's end:
//   extract <name>   the archive's file <name> is written to <folder>/<name> (folders made)
//   execute <name>   the program <folder>/<name> is started, with no arguments, not waited for
//   delete <name>    <folder>/<name> is deleted (nothing to delete is no failure)
// Words are compared case-sensitively; other lines are skipped. <folder> is the archive's own
// folder, and every argument must name a path inside it: an argument that is absolute, holds a
// ".." component, or makes a path longer than kMaxPrepatchPath is refused, even in an archive
// whose signature verified.
//
// A run is synchronous on the caller's thread and reports only through its result; nothing is
// logged (the archive library logs its own errors) and nothing is thrown. Lines run in order;
// the first failing line ends the run and the lines after it do not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sleet {

// Status values of a run.
enum PrepatchStatus : int32_t {
  kPrepatchRunning = 0,
  kPrepatchDone = 1,            // the list was run to its end; message empty
  kPrepatchCannotOpen = 3,      // the archive could not be opened; message: the archive path
  kPrepatchNotVerified = 4,     // the signature did not verify; message: the archive path
  kPrepatchNoList = 5,          // the archive holds no "prepatch.lst"; message: the archive path
  kPrepatchExecuteFailed = 7,   // message: the program's path
  kPrepatchExtractFailed = 8,   // message: the archive path (load) or the target path (write)
  kPrepatchDeleteFailed = 9,    // message: the path
};
// An empty or refused argument fails its line with that line's status; the message is empty
// for an empty argument and the argument itself for a refused one.

// Skip flags: lines of these commands do nothing (the list is still read and walked).
enum PrepatchSkip : uint32_t {
  kSkipExtract = 1,
  kSkipDelete = 2,
  kSkipExecute = 4,
};

inline constexpr const char* kPrepatchListName = "prepatch.lst";
// The signature's purpose text.
inline constexpr const char* kPrepatchSignatureTag = "ARCHIVE";
// The longest folder part and target path, in bytes.
inline constexpr size_t kMaxPrepatchPath = 1024;

struct PrepatchResult {
  int32_t status = kPrepatchRunning;
  std::string archivePath;  // as the caller passed it
  std::string folder;       // the archive path up to and including its last '/' or '\'
  std::string message;      // the path a failure concerns, or empty
  uint32_t skipFlags = 0;
};

// The key the archive's signature must verify against: a 256-byte modulus and a 4-byte public
// exponent, little-endian. Left empty, the archive library's default key is used (its built-in
// key unless KFileSetDefaultSignatureKey replaced it).
struct PrepatchOptions {
  std::vector<uint8_t> modulus;
  std::vector<uint8_t> exponent;
};

// One line of the list.
enum class PrepatchCommandKind { kExtract, kExecute, kDelete };
struct PrepatchCommand {
  PrepatchCommandKind kind;
  std::string argument;
};

// The commands of a list text of `size` bytes (the text may hold a byte 0), in order. Never
// fails: what is not a command is skipped.
std::vector<PrepatchCommand> ParsePrepatchList(const char* text, size_t size);

// Whether a non-empty argument names a path inside the folder: not absolute ('/' or '\'
// first) and no ".." component (between '/' or '\' separators).
bool IsConfinedArgument(const std::string& argument);

// Opens the archive, verifies its signature over the archive and the tag "ARCHIVE", loads
// "prepatch.lst" from it and runs the lines (see above).
PrepatchResult RunPrepatchList(const char* archivePath, uint32_t skipFlags,
                               const PrepatchOptions& options = PrepatchOptions());

}  // namespace Sleet
