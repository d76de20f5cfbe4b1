// The client information the Vedev answers for the Launcher, the Launcher's fixed paths, and the
// start of a new Launcher copy after a critical self-update.
//
// The record and the paths are process-wide. The record is written once, by the flow's handler
// of the client information (on the flow's result thread), before anything reads it; each path
// is computed on its first call and never changes afterwards (so the Launcher application path
// takes the Vedev's launch path only when the client information arrived before that call).
//
// Threads: the paths may be asked for from any thread (computed once, under a lock).
#pragma once

#include <string>
#include <vector>

namespace Corvane {

struct ClientInfo {
  std::string patchUrl;    // the product's patch URL as the Vedev answered it
  std::string unused;      // no operation reads or writes it
  std::string launchPath;  // the Launcher application the Vedev names
};

// The process's record, made on first use.
ClientInfo& CurrentClientInfo();

// "Quillmar Launcher.app".
const char* LauncherBundleName();
// The running Launcher itself: its application bundle when it runs from one, else its program
// file. Its override file ("<name>.DEBUG") lies beside it; "" when the system cannot say.
std::string RunningLauncherPath();
// The user's shared data folder joined with "Sorvendale".
const std::string& ServiceFolderPath();
// The Vedev's launch path when known at the first call, else the service folder's
// "client/Quillmar Launcher.app".
const std::string& LauncherAppPath();

// Logs "Relaunch <path>" and starts a new copy of the Launcher at LauncherAppPath with the
// arguments, each exactly as it is, as a new instance beside the running one. The outcome is not
// examined.
void Relaunch(const std::vector<std::string>& arguments);

// The product code of the product's public-test release: "_ptr" before the first underscore,
// or at the end ("qor" gives "qor_ptr", "qor_beta" gives "qor_ptr_beta").
std::string PublicTestProductCode(const std::string& code);
// The public-test Launcher of the current product: its title followed by ".app" in the entry's
// public-test folder (the bare name when there is none).
std::string PublicTestLauncherPath();
// Logs "Launch PTR at <path>" and starts the public-test Launcher without arguments (a running
// copy is brought forward where the system can). The outcome is not examined.
void LaunchPublicTest();

// Forgets the paths and the record (for tests in their own process).
void ResetLauncherPathsForTesting();

}  // namespace Corvane
