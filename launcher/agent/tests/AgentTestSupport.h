// The surroundings of an agent access test: a fresh folder that holds the Launcher's bundle path,
// its override file, the Vedev's folder with its port file, the shared data folder and the log
// files, and a capture of the Launcher's own log lines (core log channel 4).
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/System/Log/Log.h"
#include "launcher/agent/AgentClient.h"
#include "platform/KnownFolders.h"
#include "platform/Testing/TempFolder.h"

namespace Corvane::Testing {

struct LoggedLine {
  std::string file;
  std::string text;
};

class AgentEnvironment {
 public:
  AgentEnvironment() : m_folder("launcher-agent") {
    Quillmar::Log::ResetForTesting();
    // Channels 1 and 2 start with a copy of channel 0's folder: each is pointed here.
    for (int32_t channel : {0, 2}) {
      Quillmar::Log::SetChannelOption(channel, Quillmar::Log::kOptionFolder,
                                      reinterpret_cast<uintptr_t>(m_folder.Path().c_str()));
    }
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData,
                                                 Path("shared"));
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Lines().clear();
    }
    Quillmar::Debug::SetErrorCallback(&Capture);
  }
  ~AgentEnvironment() {
    Quillmar::Debug::SetErrorCallback(nullptr);
    Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kSharedData, "");
    Quillmar::Log::ResetForTesting();
  }
  AgentEnvironment(const AgentEnvironment&) = delete;
  AgentEnvironment& operator=(const AgentEnvironment&) = delete;

  std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }
  std::string ApplicationPath() const { return Path("Launcher.app"); }
  std::string VedevFolder() const { return Path("vedev"); }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void MakeFolders(const std::string& path) {
    std::string partial;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
      partial += part + "/";
      mkdir(partial.c_str(), 0755);
    }
  }

  // <root>/vedev/Vedev.app (with its executable file) and Vedev.dat with the port, named by the
  // override file beside the Launcher.
  void PlaceVedev(int port) {
    MakeFolders(VedevFolder() + "/Vedev.app/Contents/MacOS");
    WriteFile(VedevFolder() + "/Vedev.app/Contents/MacOS/Vedev", "");
    WriteFile(VedevFolder() + "/Vedev.dat", std::to_string(port) + "\n");
    WriteFile(Path("Launcher.DEBUG"), "agentdir=" + VedevFolder() + "\n");
  }

  AgentAccessSettings Settings() const {
    AgentAccessSettings settings;
    settings.launcherLog = "Logs/Launcher.log";
    settings.applicationPath = ApplicationPath();
    settings.locale = "enUS";
    return settings;
  }

  // The agent client log of this test (there is one per process run).
  std::string ClientLog() const {
    std::string text;
    DIR* logs = opendir(Path("Logs").c_str());
    if (logs == nullptr) return text;
    while (dirent* entry = readdir(logs)) {
      const std::string name = entry->d_name;
      if (name.rfind("agentclient-", 0) == 0) text += ReadFile(Path("Logs/" + name));
    }
    closedir(logs);
    return text;
  }

  // The channel-4 lines logged so far into the file of that name.
  static std::vector<std::string> LinesOf(const std::string& file) {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> texts;
    for (const LoggedLine& line : Lines()) {
      if (line.file == file) texts.push_back(line.text);
    }
    return texts;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<LoggedLine>& Lines() {
    static std::vector<LoggedLine> lines;
    return lines;
  }
  static void Capture(const char* name, const char* text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back({name != nullptr ? name : "", text != nullptr ? text : ""});
  }

  Quillmar::Testing::TempFolder m_folder;
};

}  // namespace Corvane::Testing
