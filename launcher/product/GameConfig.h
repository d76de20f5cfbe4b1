// The main game's settings files, as the Launcher reads and writes them.
//
// The game keeps its settings in text files in the folder "QTX" of the game folder. The
// Launcher reads "Config.qtx" and every "RunOnce*.qtx" (case ignored, in the folder's name order
// ignoring case) and writes its own changes only into "RunOnce_Launcher.qtx", never into the
// game's "Config.qtx". Format notes: GameConfigFormat.md.
//
// Ownership: the main game's product-specific object makes one on first use and owns it.
// Threads: no lock; its users call it one at a time (GUI thread, the flow's launching state).
//
// Failures: a missing or unreadable folder or file is not an error (the map holds what could be
// read, plus the defaults). What went wrong while reading is kept as text (ReadProblems) and
// logged; a zero byte or other binary junk never hides the settings behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Corvane {

inline constexpr const char* kGameSettingsFolder = "QTX";
inline constexpr const char* kGameConfigFile = "Config.qtx";
inline constexpr const char* kLauncherRunOnceFile = "RunOnce_Launcher.qtx";
// Keys and values are cut after this many characters when read.
inline constexpr size_t kGameSettingMaxLength = 199;
// The caller's value buffer of GetValue: at most 99 characters and a terminator.
inline constexpr size_t kGameValueBufferSize = 100;

// What the defaults depend on.
struct GameConfigEnvironment {
  std::string requestedLocale;  // the interface locale of the current product entry
  bool is64BitCapable = true;   // the machine can run 64-bit code
};
// From the current product entry and the system probe.
GameConfigEnvironment CurrentGameConfigEnvironment();

class GameConfig {
 public:
  struct Setting {
    std::string value;
    bool changed = false;  // belongs in the Launcher's run-once file
  };
  // Case-insensitive key order: character by character after lower-casing, a proper prefix
  // first. Keys that differ only in case are one key.
  struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Map = std::map<std::string, Setting, KeyLess>;

  // Stores the folder (cut at 1023 characters); reads nothing yet.
  explicit GameConfig(const std::string& gameFolder,
                      std::function<GameConfigEnvironment()> environment =
                          CurrentGameConfigEnvironment);
  GameConfig(const GameConfig&) = delete;
  GameConfig& operator=(const GameConfig&) = delete;

  // Reads the settings files once, then adds the defaults.
  void Load();
  // Copies the value into the 100-byte buffer (cut at 99 characters) and answers true; false
  // (buffer untouched) when the key is not set.
  bool GetValue(const std::string& key, char* buffer);
  bool GetValue(const std::string& key, std::string* value);
  // Sets the value and marks it changed (an equal value changes nothing). True when the key
  // existed. Writes nothing to disk.
  bool SetValue(const std::string& key, const std::string& value);
  // Writes every changed setting to "RunOnce_Launcher.qtx" (made with its folder when missing),
  // replacing the file whole (written beside, renamed over); with no changed setting the file
  // is deleted. False only when the file cannot be written; the flags then stay for a later call.
  bool WriteRunOnce();
  // Deletes "Config.qtx" and "RunOnce_Launcher.qtx" and loads again.
  void Reset();

  // The settings files of the folder, in reading order (full paths).
  static std::vector<std::string> ListRunOnceFiles(const std::string& folder);
  // Reads one file into the map (its values' changed flag as given).
  void ParseFile(const std::string& path, bool changed);
  // Scans settings text as the game writes it and stores each key and value.
  void ParseText(const std::string& text, bool changed, const std::string& source);

  const Map& Settings() const { return m_settings; }
  const std::string& GameFolder() const { return m_gameFolder; }
  // "<file>: <what>" for every problem met by the reads since the last Load or Reset.
  const std::vector<std::string>& ReadProblems() const { return m_problems; }

 private:
  void Apply();
  void Store(const std::string& key, const std::string& value, bool changed);
  std::string SettingsFolder() const;

  bool m_loaded = false;
  std::string m_gameFolder;
  std::function<GameConfigEnvironment()> m_environment;
  Map m_settings;
  std::vector<std::string> m_problems;
};

}  // namespace Corvane
