// The small services the Vedev's parts share: where the Vedev lives and which build it is, free
// space, file names, digests, removable media, the process helpers of a game start, the folder
// lookup, text helpers and a line reader.
//
// Folder layout: the Vedev's bundle ("Vedev.app") lies in a bundle folder of its own, whose name
// carries the build ("Vedev.7", "Vedev.beta.7"), and that folder lies in the base folder, which
// holds "Vedev.dat", agent.db and the named pipe:
//   /Users/Shared/Apps/Vedev.7/Vedev.app  ->  bundle folder /Users/Shared/Apps/Vedev.7/,
//                                             base folder /Users/Shared/Apps/, channel "retail"
//
// Threads: every function may be called from any thread. The path helpers fill their cache on
// first use (under a lock) and never change it afterwards; a failed lookup leaves it empty and is
// tried again at the next call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <utility>

#include "core/System/Hash/MD5.h"
#include "shared/Version/Version.h"

namespace Vedev::Util {

// The room of each cached path, terminator included. A path that does not fit is not cached
// (the helper answers "" rather than a cut path).
inline constexpr size_t kPathBufferSize = 2048;
// IsDiskSpaceLow's threshold.
inline constexpr uint64_t kLowDiskSpaceBytes = 100000000;
// The longest folder GetApplicationsFolder answers; a longer one gives "".
inline constexpr size_t kMaxFolderPath = 1023;

// The bundle folder with a trailing separator.
const char* GetBundleDir();
// The bundle's file name ("Vedev.app").
const char* GetBundleName();
// The base folder with a trailing separator: the bundle folder cut after its last separator
// that is not its final character (the bundle folder itself when there is none).
const char* GetBaseDir();
// Forgets the cached paths, so that the next calls look them up again. For tests.
void ResetPathsForTesting();

// `version` := the version of the Vedev's own bundle (Version::ReadBundleVersion); the invalid
// quad when it cannot be read.
void ReadAgentVersion(Version::Quad& version);
// The Vedev's bundle version as four numbers joined by "." ("-1.-1.-1.-1" when unknown).
void GetAgentVersionText(std::string& out);
// The build channel from the bundle folder's name: a name matching "^Vedev\.(\w+\.)?(?:\d*)$"
// (ignoring case) gives "retail", or the middle word as it stands ("Vedev.beta.12" gives "beta",
// "Vedev.BETA.1" gives "BETA"); any other name gives "debug".
void GetBuildChannel(std::string& out);

// True when the volume of the bundle (or of `path`) has fewer than 100,000,000 free bytes; also
// when its free space cannot be read.
bool IsDiskSpaceLow();
bool IsDiskSpaceLow(const char* path);

// False when the name holds one of < > | ? * " ; % (or is null), else true.
bool IsValidFileName(const char* name);
// True when the MD5 of the file at `path` equals `expected`; `digest` receives the MD5 computed
// (of what could be read). A file that cannot be opened or read, or a digest of sixteen zeros,
// gives false.
bool CompareDigest(const uint8_t expected[16], uint8_t digest[16], const char* path);
// The first run of 32 hexadecimal digits in the text, converted into `out`; false, with `out`
// unchanged, when there is none.
bool ExtractMd5(const std::string& text, uint8_t out[16]);
// Two digits per byte, the first the high half, upper or lower case; any other character counts
// as 0, and so does every digit past the end of a shorter text (nothing past its terminator is
// read). A null text leaves `out` unchanged.
void HexToBytes(uint8_t out[16], const char* text);
// The digest of HexToBytes (all zero before it reads).
Quillmar::Util::MD5Digest DigestFromHex(const std::string& text);
// Writes the 16 bytes as 32 upper-case hexadecimal digits, the high half of each byte first,
// and a terminator into `buffer`; false (nothing written) when it holds fewer than 33 bytes.
bool BytesToHex(const uint8_t bytes[16], char* buffer, size_t size);
// Removes the leading, then the trailing blanks, then the leading, then the trailing tabs of a
// non-empty text, one pass each in this order: " \tx\t " gives "x", "\t x \t" gives " x ".
void TrimBlanks(std::string& text);
// True when the path, backslashes taken as slashes, starts with "/System" (ignoring case).
bool IsOnSystemVolume(const char* path);
// True when the volume that holds the path is on a medium the user can take out; false on any
// failure.
bool IsOnEjectableMedia(const char* path);

// Looks for a child of `parent` among the running processes: up to 3 passes, `pause`
// milliseconds between them. 1 with its id and its bundle (the ".app" folder its executable lies
// in, else the executable itself) when found; 0 when not; -1 when the process table could not be
// read.
int FindChildProcess(pid_t parent, pid_t* child, std::string* bundlePath, uint32_t pause = 250);
// Sends the kill signal to the process. False, with nothing sent, for an id below 1 (0 and -1
// would reach a whole group of processes); true otherwise.
bool KillProcess(pid_t pid);
// Makes the process the front process. This platform has no front process: the request is
// logged and answered true when the process exists; false for an id below 1 or no such process.
bool BringProcessToFront(pid_t pid);

// A folder by kind: 1 "/Applications/"; 2, 3 the desktop (not made when missing); 4 the
// documents folder; 5 the preferences folder (the settings folder); 6 the shared user data
// folder (its "Shared" folder); 7 the temporary items folder (4 to 7 made when missing). Any
// other kind, a failed lookup or a folder longer than 1023 characters gives "".
void GetApplicationsFolder(std::string& out, int32_t kind);

// `fullMs`, or the shorter wait that the environment variable `variable` asks for: a decimal
// number of milliseconds from 1 to `fullMs`; anything else (unset, empty, not a number, out of
// that range) is ignored. The running program's tests use such variables so that they need not
// wait the full time; they can only shorten a wait, never lengthen it.
int32_t ShortenedWaitMs(const char* variable, int32_t fullMs);

// Every character to lower case by the classification of `locale`.
void ToLower(std::string& text, const std::locale& locale);
// The begin and end of the text's characters.
std::pair<char*, char*> StringRange(std::string& text);

// Reads the non-blank lines of a text one at a time. Blank characters are the zero byte, tab,
// space, carriage return and line feed: they are skipped around each line, so no line is empty
// and none holds a line break. The text must outlive the reader.
class LineReader {
 public:
  void Init(const char* text);
  void Init(const char* text, size_t length);
  // The next line; false at the end.
  bool NextLine(std::string& line);
  bool AtEnd() const { return m_position >= m_length; }

 private:
  void SkipBlanks();

  const char* m_text = nullptr;
  size_t m_length = 0;
  size_t m_position = 0;
};

}  // namespace Vedev::Util
