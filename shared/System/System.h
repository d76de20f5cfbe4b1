// Shared system utilities: number and text conversions, the running system's version as a
// comparable record, access checks and the permission repair of a folder tree, the effective-
// root test, and the shared data folder.
//
// Nothing here keeps state beyond what the platform layer keeps (the folder lookups); every
// function may be called from any thread. Failures answer false (or the empty text); nothing is
// logged: callers log and escalate (for example to the elevated instance).
#pragma once

#include <cstdint>
#include <string>

namespace Quillmar::Util {

// The decimal conversion of formatted input: leading white space skipped, an optional sign, then
// digits up to the first other character; 0 when there is no number. A value past the type's
// range gives its limit (never a wrapped number).
int32_t ParseInt(const char* text);
int32_t ParseInt(const std::string& text);
int64_t ParseInt64(const char* text);
int64_t ParseInt64(const std::string& text);
// "%0.2f", with "." as the point whatever the process's locale: 2.5 gives "2.50".
std::string FormatDouble(double value);
// "%lld".
std::string FormatInt64(int64_t value);

}  // namespace Quillmar::Util

// The version of an operating system. Requirement texts of the installer fill the fourth to
// sixth fields; the running system fills only the first three. Copied by value.
struct OSVersion {
  // The kind of the running system's record.
  static constexpr int32_t kKindRunningSystem = 4;

  int32_t major = 0;
  int32_t minor = 0;
  int32_t bugfix = 0;
  int32_t build = 0;
  int32_t servicePack = 0;
  int32_t servicePackMinor = 0;
  int32_t kind = kKindRunningSystem;

  // Sets the first six fields to 0; the kind stays.
  void Clear();
  void Set(int32_t majorPart, int32_t minorPart, int32_t bugfixPart, int32_t buildPart,
           int32_t servicePackPart, int32_t servicePackMinorPart);
  // "Linux %d.%d.%d" with major, minor and bugfix.
  std::string ToString() const;
  // -1, 0 or 1 by the first field that differs, in the order major, minor, bugfix, service
  // pack, service pack minor, build (a field of a below b's gives -1); the kind is not compared.
  static int Compare(const OSVersion& a, const OSVersion& b);
};

// Fills the record for the running system: the kernel's release numbers (the platform's system
// facts), kind 4.
void GetSystemOSVersion(OSVersion* version);
// ToString of the running system's record.
std::string GetSystemOSVersionText();

// Rights of CheckPathAccess.
enum PathAccessFlags : int {
  kPathReadable = 1,
  kPathWritable = 2,
  kPathExecutable = 4,
};

// True when every asked right holds for this process. A path that the access check calls not
// writable still counts as writable when a folder "<path>.temp_<n>_" can be made beside it (not
// inside it; n a number of this process, another when that name exists); the folder is removed
// at once, so nothing is left behind either way.
bool CheckPathAccess(const char* path, int flags);

// True when the effective user id is 0.
bool IsRunningAsRoot();

// Makes the path and everything below it usable by its owner, and readable by its group: folders
// get u+rwx and g+rx, files u+rw and g+r. Only missing bits are added; nothing is ever made
// writable for others or for the group, and no symbolic link is followed (links inside are
// passed over; a path that is a link is refused). True when every entry could be read and every
// change was made; the walk goes on past a failure.
bool EnsureOpenPermissions(const char* path);

// "<users folder>/Shared/Quillmar", where the users folder is the user's settings folder
// (XDG_CONFIG_HOME, else ~/.config); "" when it cannot be found. The folder of the registry
// emulation's Local Machine root.
std::string GetSharedDataFolder();
// The current user's preferences folder: the settings folder itself; "" when it cannot be found.
std::string GetUserPrefsPath();
// With `userFolder` the preferences folder, else the shared data folder: true when it exists as
// a folder that this process may read.
bool CanUseDataFolder(bool userFolder);
// Repairs the data folder's permissions (EnsureOpenPermissions) when something exists there,
// else creates it with its missing parents. True on success.
bool EnsureDataFolder(bool userFolder);
