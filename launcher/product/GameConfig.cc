/*
 * Merges the game's settings files and a handful of defaults into one case-blind map, and writes
 * the Launcher's own changes back out as a single run-once file. Load sends the files through
 * ParseFile, ParseText and Store, then Apply fills in the keys still missing. The getters and
 * SetValue load on demand, while WriteRunOnce works on the map as it stands. The changed flag of
 * an entry decides whether it is written.
 */
#include "launcher/product/GameConfig.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/File/Replace.h"
#include "core/System/Log/Log.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/SystemInfo.h"

namespace Corvane {
namespace {

constexpr const char* kLogTag = "[GameConfig]";

// Folds ASCII letters only, whatever the C locale; the bytes of UTF-8 sequences pass unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The characters around keys and values. A zero byte ends a key or value as the end of the data
// would, but the scan goes on behind it.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '\r' || c == '\n';
}

bool EndsRun(char c) {
  return IsSeparator(c) || c == '\0';
}

bool IsKeyword(const std::string& text, size_t at) {
  return at + 4 <= text.size() && Lower(text[at]) == 's' && Lower(text[at + 1]) == 'e' &&
         Lower(text[at + 2]) == 't' && text[at + 3] == ' ';
}

bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& folder, const char* name) {
  std::string out;
  Quillmar::File::PathJoinString(out, folder, name);
  return out;
}

}  // namespace

GameConfigEnvironment CurrentGameConfigEnvironment() {
  GameConfigEnvironment environment;
  environment.requestedLocale = CurrentProductEntry().locale;
  environment.is64BitCapable = SystemInfo::Is64BitCapableCached();
  return environment;
}

// Bytes are compared unsigned, so non-ASCII bytes sort behind ASCII even where char is signed. Of
// "gxApi" and "GXAPI" neither is less, so the map takes them as one key.
bool GameConfig::KeyLess::operator()(const std::string& a, const std::string& b) const {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char x = Lower(a[i]);
    const char y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

GameConfig::GameConfig(const std::string& gameFolder,
                       std::function<GameConfigEnvironment()> environment)
    : m_gameFolder(gameFolder.substr(0, 1023)), m_environment(std::move(environment)) {}

std::string GameConfig::SettingsFolder() const {
  return Join(m_gameFolder, kGameSettingsFolder);
}

std::vector<std::string> GameConfig::ListRunOnceFiles(const std::string& folder) {
  std::vector<std::string> files;
  QDir dir(QString::fromStdString(folder));
  if (!dir.exists()) return files;
  // The sort order is part of the result: when RunOnce_A.qtx and RunOnce_B.qtx set the same key,
  // the value from B stays.
  const QStringList names =
      dir.entryList({QString::fromLatin1(kGameConfigFile), QStringLiteral("RunOnce*.qtx")},
                    QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    files.push_back(folder + "/" + name.toStdString());
  }
  return files;
}

void GameConfig::Load() {
  if (m_loaded) return;
  m_loaded = true;
  m_problems.clear();
  for (const std::string& path : ListRunOnceFiles(SettingsFolder())) {
    const std::string name = path.substr(path.rfind('/') + 1);
    // Settings from the Launcher's earlier run-once file come in as changed, because WriteRunOnce
    // replaces that file whole and would otherwise drop them.
    ParseFile(path, EqualsNoCase(name, kLauncherRunOnceFile));
  }
  Apply();
}

void GameConfig::ParseFile(const std::string& path, bool changed) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    m_problems.push_back(path + ": cannot be opened: " + std::strerror(errno));
  } else {
    std::ostringstream content;
    content << file.rdbuf();
    // An empty file sets the fail bit of the output stream, not of the input, so testing the
    // input's bad bit keeps an empty file from counting as a problem.
    if (file.bad()) {
      m_problems.push_back(path + ": cannot be read: " + std::strerror(errno));
    } else {
      ParseText(content.str(), changed, path);
    }
  }
  // The list gathers the problems of all files of a Load; the path prefix picks out this file's,
  // so that those of files read before are not logged again.
  for (const std::string& problem : m_problems) {
    if (problem.compare(0, path.size(), path) == 0) {
      Quillmar::Log::Printf(kLauncherLogChannel, GetLogPath(), "%s %s\n", kLogTag,
                            problem.c_str());
    }
  }
}

void GameConfig::ParseText(const std::string& text, bool changed, const std::string& source) {
  if (const size_t zero = text.find('\0'); zero != std::string::npos) {
    m_problems.push_back(source + ": zero byte at offset " + std::to_string(zero) +
                         ", read on past it");
  }
  const size_t size = text.size();
  size_t at = 0;
  // For the text SET gxWindow "1" the keyword ends at offset 4, the key run stops at the space and
  // the value run skips space and quote and takes 1. Text between entries is passed over one
  // character at a time until the next keyword.
  for (;;) {
    while (at < size && !IsKeyword(text, at)) ++at;
    if (at >= size) return;
    at += 4;
    // Key and value each: skip the separators (line ends too), take the run up to the next one.
    // An entry cut by a zero byte is junk of a damaged file and is dropped.
    std::string runs[2];
    // A zero byte right after the key stops both runs, as it is no separator to skip: the value
    // stays empty and the entry is dropped. The keyword search then steps over the byte.
    bool cut = false;
    for (std::string& run : runs) {
      while (at < size && IsSeparator(text[at])) ++at;
      const size_t start = at;
      while (at < size && !EndsRun(text[at]) && at - start < kGameSettingMaxLength) ++at;
      run = text.substr(start, at - start);
      cut = cut || (at < size && text[at] == '\0');
    }
    if (!cut && !runs[0].empty()) Store(runs[0], runs[1], changed);
  }
}

// The last entry read wins with both its value and its flag, while the map keeps the key's first
// spelling.
void GameConfig::Store(const std::string& key, const std::string& value, bool changed) {
  auto found = m_settings.find(key);
  if (found == m_settings.end()) {
    m_settings.emplace(key, Setting{value, changed});
  } else {
    found->second = Setting{value, changed};
  }
}

// Defaults enter unflagged, so they never reach the run-once file by themselves. A key that was
// read with an empty value counts as set. For "zhCN" on a 64-bit machine gxWindow becomes "1" and
// overridearchive "1"; for "deDE" gxWindow becomes "0" and overridearchive is not added.
void GameConfig::Apply() {
  const GameConfigEnvironment environment = m_environment();
  const bool chinese =
      environment.requestedLocale == "zhCN" || environment.requestedLocale == "enCN";
  const char* window = chinese ? "1" : "0";
  struct Default {
    const char* key;
    const char* value;
  };
  const Default defaults[] = {
      {"gxWindow", window},
      {"gxMaximize", window},
      {"Sound_EnableHardware", "0"},
      {"gxApi", "D3D11"},
      {"launchThirtyTwoBitClient", environment.is64BitCapable ? "0" : "1"},
      {"overridearchive", chinese ? "1" : nullptr},
  };
  for (const Default& entry : defaults) {
    if (entry.value != nullptr && m_settings.find(entry.key) == m_settings.end()) {
      m_settings.emplace(entry.key, Setting{entry.value, false});
    }
  }
}

bool GameConfig::GetValue(const std::string& key, char* buffer) {
  std::string value;
  if (!GetValue(key, &value)) return false;
  // A value of 150 characters gives min(150, 99) = 99 copied bytes, with the terminator at index
  // 99, the buffer's last.
  const size_t length = std::min(value.size(), kGameValueBufferSize - 1);
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return true;
}

bool GameConfig::GetValue(const std::string& key, std::string* value) {
  Load();
  auto found = m_settings.find(key);
  if (found == m_settings.end()) return false;
  *value = found->second.value;
  return true;
}

bool GameConfig::SetValue(const std::string& key, const std::string& value) {
  Load();
  auto found = m_settings.find(key);
  if (found == m_settings.end()) {
    m_settings.emplace(key, Setting{value, true});
    return false;
  }
  // Setting gxApi to its default "D3D11" again leaves it unflagged and so unwritten. The
  // comparison is exact, so "d3d11" would count as a change.
  if (found->second.value != value) {
    found->second = Setting{value, true};
  }
  return true;
}

// Call it after the settings are loaded: with a map still empty there is no text and the existing
// file is deleted. The flags stay set after a successful write too, since the next write has to
// contain these settings again.
bool GameConfig::WriteRunOnce() {
  const std::string folder = SettingsFolder();
  const std::string path = Join(folder, kLauncherRunOnceFile);
  std::string text;
  for (const auto& [key, setting] : m_settings) {
    // A line longer than the game's 99 characters is written whole, never cut. An empty value
    // is left out: the game's reader would take the next line's keyword for it.
    if (setting.changed && !setting.value.empty()) {
      text += "SET " + key + " \"" + setting.value + "\"\n";
    }
  }
  if (text.empty()) {
    if (Quillmar::File::IsFile(path.c_str())) Quillmar::File::Delete(path.c_str());
    return true;
  }
  if (!Quillmar::File::IsDirectory(folder.c_str())) {
    Quillmar::File::CreateDirectory(folder.c_str(), true, false);
  }
  if (!Quillmar::File::ReplaceData(path.c_str(), text)) {
    Quillmar::Log::Printf(kLauncherLogChannel, GetLogPath(), "%s %s cannot be written\n",
                          kLogTag, path.c_str());
    return false;
  }
  return true;
}

void GameConfig::Reset() {
  m_loaded = false;
  const std::string folder = SettingsFolder();
  for (const char* name : {kGameConfigFile, kLauncherRunOnceFile}) {
    const std::string path = Join(folder, name);
    if (Quillmar::File::IsFile(path.c_str())) Quillmar::File::Delete(path.c_str());
  }
  // Load only adds to the map, so the old values must go first. Settings in other run-once files
  // are not deleted and come back with the reload.
  m_settings.clear();
  Load();
}

}  // namespace Corvane
