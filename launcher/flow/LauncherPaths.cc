/*
 * Works out where the Launcher, its service folder and the public-test Launcher lie, and starts
 * copies from there. The service folder and the application path are computed under one mutex and
 * then kept, while the running Launcher's path and the public-test path are worked out anew on
 * each call. Relaunch uses the kept application path; LaunchPublicTest follows the registry's
 * current product.
 */
#include "launcher/flow/LauncherPaths.h"

#include <cstring>
#include <mutex>

#include "core/System/File/Bundle.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Process/Process.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane {
namespace {

constexpr size_t kPathBufferSize = 1024;

struct Paths {
  std::mutex mutex;
  std::string serviceFolder;  // guarded by mutex; empty until computed
  std::string launcherApp;    // guarded by mutex; empty until computed
};

Paths& ThePaths() {
  // Never deleted, so the strings returned by reference stay valid even while static objects are
  // destroyed at exit.
  static Paths* paths = new Paths();
  return *paths;
}

}  // namespace

ClientInfo& CurrentClientInfo() {
  static ClientInfo* info = new ClientInfo();
  return *info;
}

const char* LauncherBundleName() { return "Quillmar Launcher.app"; }

std::string RunningLauncherPath() {
  char bundle[kPathBufferSize] = {};
  // A bundle path counts only when its extension is exactly "app"; with any other answer the
  // program file below is used.
  if (Quillmar::Process::GetBundlePath(bundle, sizeof bundle) &&
      strcmp(Quillmar::File::GetExtensionPart(bundle), "app") == 0) {
    return bundle;
  }
  char program[kPathBufferSize] = {};
  if (!Quillmar::Process::GetExecutablePath(program, sizeof program, nullptr)) return std::string();
  return program;
}

const std::string& ServiceFolderPath() {
  Paths& paths = ThePaths();
  std::lock_guard<std::mutex> lock(paths.mutex);
  if (paths.serviceFolder.empty()) {
    char shared[kPathBufferSize] = {};
    Quillmar::File::GetSharedDataFolder(shared, sizeof shared);
    char joined[kPathBufferSize];
    Quillmar::File::PathJoin(joined, sizeof joined, shared, "Sorvendale");
    paths.serviceFolder = joined;
  }
  return paths.serviceFolder;
}

const std::string& LauncherAppPath() {
  // Must come before the lock: ServiceFolderPath takes the same mutex, which is not recursive, so
  // calling it with the lock held would deadlock.
  const std::string& service = ServiceFolderPath();
  Paths& paths = ThePaths();
  std::lock_guard<std::mutex> lock(paths.mutex);
  if (paths.launcherApp.empty()) {
    const std::string& launchPath = CurrentClientInfo().launchPath;
    if (!launchPath.empty()) {
      paths.launcherApp = launchPath;
    } else {
      char client[kPathBufferSize];
      Quillmar::File::PathJoin(client, sizeof client, service.c_str(), "client");
      char app[kPathBufferSize];
      Quillmar::File::PathJoin(app, sizeof app, client, LauncherBundleName());
      paths.launcherApp = app;
    }
  }
  return paths.launcherApp;
}

void Relaunch(const std::vector<std::string>& arguments) {
  const std::string& path = LauncherAppPath();
  LogPrintf("Relaunch %s\n", path.c_str());
  // One argument per text: an argument that holds a line feed stays one argument.
  std::vector<const char*> texts;
  // The pointers borrow the text of `arguments`, which the caller keeps alive until the launch
  // call returns.
  for (const std::string& argument : arguments) texts.push_back(argument.c_str());
  Quillmar::Process::LaunchWithArgumentVector(path.c_str(), static_cast<int>(texts.size()),
                                              texts.data(), nullptr, 0, false, nullptr, false);
}

std::string PublicTestProductCode(const std::string& code) {
  std::string result = code;
  const size_t underscore = result.find('_');
  // Only the first underscore counts: in "ab_c_d" it is found at 2, and inserting there gives
  // "ab_ptr_c_d".
  if (underscore == std::string::npos) result += "_ptr";
  else result.insert(underscore, "_ptr");
  return result;
}

std::string PublicTestLauncherPath() {
  const std::string code = PublicTestProductCode(ProductRegistry::Instance().CurrentProductCode());
  const std::string name = LauncherTitleForCode(code).toStdString() + ".app";
  const std::string& folder = CurrentProductEntry().publicTestFolder;
  if (folder.empty()) return name;
  char path[kPathBufferSize];
  Quillmar::File::PathJoin(path, sizeof path, folder.c_str(), name.c_str());
  return path;
}

void LaunchPublicTest() {
  const std::string path = PublicTestLauncherPath();
  LogPrintf("Launch PTR at %s\n", path.c_str());
  Quillmar::Process::LaunchWithArgumentText(path.c_str(), "", nullptr, 0, true, nullptr, false);
}

void ResetLauncherPathsForTesting() {
  Paths& paths = ThePaths();
  std::lock_guard<std::mutex> lock(paths.mutex);
  // Empty marks a path as not computed, so the next call works it out again. References handed out
  // earlier name these same strings and read as empty until then.
  paths.serviceFolder.clear();
  paths.launcherApp.clear();
  CurrentClientInfo() = ClientInfo();
}

}  // namespace Corvane
