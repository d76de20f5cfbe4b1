// The Vedev's options, read from its command line once at start-up.
//
// ParseCommandLine fills the process-wide block (GetOptions) as the first step of the start-up;
// afterwards the block is only read, from any thread. Every option is matched ignoring case
// against the arguments after the program path:
//
//   switches  --allowgamepost --allowexternip --nohttpauth --testagentadmin --show
//             on when an argument is exactly the option; never turned off
//   numbers   --port= --adminport= --betaport= --autoclosedelay=
//             the first argument that starts with the option decides: the decimal number at the
//             start of the rest ("12ab" gives 12, "ab" and "" give 0)
//   texts     --db_path= --locale= --config=
//             the last argument that starts with the option decides, when its rest fits the
//             field (at most 2047, 31 and 2047 characters); a longer rest leaves the field as it
//             was
//
// A --adminport= of 1 or more makes this process the elevated instance with that parent port;
// otherwise the parent port is --betaport=. Every other argument is ignored and only logged.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vedev {

// The argument that hands the elevated instance its parent's permit (through the switcher). It
// is no option of the block: the registration with the parent reads it. Its value is
// kParentSecretOnInput: the secret itself comes as the first line of the program's standard
// input, since a command line is for every user of the machine to read (/proc/<pid>/cmdline).
// A value of 32 hexadecimal digits, as older parents give it, is the secret itself. The argument
// log shows the value as asterisks.
inline constexpr const char* kParentSecretArgument = "--parentsecret=";
inline constexpr const char* kParentSecretOnInput = "-";
// The longest line the secret is read from.
inline constexpr size_t kParentSecretLineSize = 128;

// The first line of what `fd` gives until its end (at most kParentSecretLineSize bytes), blanks
// and the line end trimmed; "" when nothing came. (Inline: the switcher, which reads it too,
// links nothing of the Vedev's options.)
inline std::string ReadParentSecretLine(int fd) {
  std::string line;
  char buffer[kParentSecretLineSize];
  while (line.size() < kParentSecretLineSize && line.find('\n') == std::string::npos) {
    const ssize_t got = read(fd, buffer, kParentSecretLineSize - line.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.append(buffer, static_cast<size_t>(got));
  }
  line.resize(std::min(line.size(), line.find('\n')));
  const size_t first = line.find_first_not_of(" \t");
  const size_t last = line.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

// The largest values of the text options, terminator included.
inline constexpr size_t kLocaleSize = 32;
inline constexpr size_t kDatabasePathSize = 2048;

struct Options {
  bool allowGamePost = false;       // --allowgamepost: a POST on a game resource modifies it
  bool allowExternalAddress = false;  // --allowexternip: serve other addresses, keep browser requests
  bool noHttpAuthorization = false;   // --nohttpauth: no token checks, no closing for lack of clients
  bool testAgentAdmin = false;        // --testagentadmin
  bool show = false;                  // --show: stored, read by nobody
  std::string locale = "enUS";        // --locale=
  std::string databasePath;           // --db_path=; empty: agent.db in the base folder
  // --config=: a configuration XML file whose settings the Vedev takes at start, over those it
  // kept; where a maker's hosts are given before any configuration was downloaded from them.
  // Empty: "Vedev.config.xml" in the base folder, when there is one
  std::string configPath;
  int32_t port = 0;                   // --port=; 0: the server chooses
  int32_t parentPort = 0;             // --adminport=, else --betaport=
  bool adminInstance = false;         // --adminport= gave 1 or more
  int32_t autoCloseDelaySeconds = 10;  // --autoclosedelay=
};

// The process-wide block; never null.
Options* GetOptions();

// Fills `options` from `arguments` (the program path first) by the rules above. Fields no
// argument names keep their values. Outside input of any content is safe here.
void ParseArguments(Options* options, const std::vector<std::string>& arguments);

// Fills `options` from the process's own command line (without the "-psn_" argument the system
// may add), then logs it (LogCommandLine). A command line the system does not give leaves the
// block as it was.
void ParseCommandLine(Options* options);

// Writes "Argument[<n>]: '<argument>'" for each argument, numbered from 0 (the program path), to
// the general log and standard output; the value of a --parentsecret= argument as asterisks.
void LogCommandLine(const std::vector<std::string>& arguments);

// The process's own arguments after the program path, joined with "\n".
std::string JoinCommandLine();

// The message that refuses a combination of options the Vedev does not run with, or null when
// the options are fine. --nohttpauth turns off every token check; with --allowexternip that would
// let any machine that can reach the port drive the Vedev without authorization.
const char* RefusedOptionsMessage(const Options& options);

}  // namespace Vedev
