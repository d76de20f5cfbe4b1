// The switcher ("Zizer Uduzozuv"): the small program that starts the Vedev of a release channel.
// It lives beside the Vedev's bundle folders, as the bundle of the Vedev's own name in the base
// folder ("<base>/Vedev.app"), which is what the Launcher starts when no Vedev answers and what a
// Vedev relaunches after its own update. It has two roles, told apart by "--switcheradmin".
//
// The user's Vedev (each once, in any order):
//   --switcherretail | --switcherbeta | --switcherptr   [--locale=<1 to 15 letters, digits, _ or
//   ->]
// starts the channel's Vedev with the user's own rights and the locale argument, if any.
//
// The elevated instance (exactly these, each once, in any order):
//   --switcheradmin  --adminport=<port>  [--switcherbeta | --switcherptr]  [--testagentadmin]
//   [--parentsecret=- | --parentsecret=<32 hexadecimal digits>]
//
// The secret is the parent's permit for the instance: with "-" it is the first line of the
// switcher's standard input (where the parent puts it: no other user can read it there, while
// anyone can read a command line); the digits themselves come from older parents. It goes on to
// the started Vedev as "--parentsecret=-" with the secret on that Vedev's standard input, and
// the instance's registration with the parent shows it.
//
// It picks the Vedev of the asked channel beside itself: among the bundle folders of its own
// folder, "Vedev.<n>" (retail), "Vedev.beta.<n>" or "Vedev.ptr.<n>" (the channel word in any
// case), the one with the highest number that holds "Vedev.app" with its executable. It asks the
// platform's elevation service for administrator rights (the user may be asked) and starts that
// Vedev with "--adminport=<port>" (and "--testagentadmin"), which makes it the elevated instance
// that registers with the parent on that port. The user's Vedev is started directly, asking for
// nothing. In both roles the switcher then waits until the started Vedev writes its first output
// (it writes its command line at once): only then is it known to run, since the desktop's
// privilege helper asks the user only as the program starts and tells a refusal by its exit
// status (126 or 127). The wait has a time-out.
//
// Exit codes:
//   0  the elevated Vedev runs
//   1  no suitable Vedev was found
//   2  a malformed argument
//   3  the Vedev could not be started (no elevation service, a failed start, the time-out)
//   5  the user declined or cancelled the prompt
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vedev::Switcher {

enum ExitCode : int {
  kStarted = 0,
  kNoAgent = 1,
  kBadArgument = 2,
  kStartFailed = 3,
  kDeclined = 5,
};

struct Request {
  bool admin = false;              // the elevated instance; else the user's Vedev
  int32_t port = 0;                // the elevated instance's parent
  std::string locale;              // the user's Vedev: "" when none was given
  std::string channel = "retail";  // "retail", "beta" or "ptr"
  bool testAgentAdmin = false;
  std::string parentSecret;  // "" when none was given (or until it is read from the input)
  bool parentSecretOnInput = false;
};

// Reads the arguments (without the program path). kStarted when they are well formed, else
// kBadArgument. A secret on the input is not read here (Run reads it).
int ParseArguments(const std::vector<std::string>& arguments, Request* request);

// The bundle ("<folder>/Vedev.<n>/Vedev.app") of the channel's highest-numbered Vedev in
// `folder`, or "" when there is none.
std::string FindAgent(const std::string& folder, const std::string& channel);

struct Settings {
  // Where a secret given as "-" is read.
  int secretInput = 0;  // standard input
  // The longest wait for the elevated Vedev's first output, the user's answer included.
  uint32_t startTimeoutMs = 120000;
  // The longest wait for the user's Vedev's first output (the Launcher waits 30 s for an answer).
  uint32_t userStartTimeoutMs = 30000;
};

// The whole run: arguments (without the program path), the folder that holds the switcher's
// bundle. Answers the exit code.
int Run(const std::vector<std::string>& arguments, const std::string& folder,
        const Settings& settings);

}  // namespace Vedev::Switcher
