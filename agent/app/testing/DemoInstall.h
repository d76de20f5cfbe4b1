// The demo game installed through the running Vedev the way the Launcher installs it: the
// install request with the product's configuration, then the handshake's answers that finalize
// it, then the task polled until it ends. The data comes from a loopback maker
// (tools/maker/testing/MakerFixture.h).
//
// Part of the running-Vedev harness (library `quillmar_testing_vedev`). Program tests of
// every floor may use it, the Launcher's too: it reaches the Vedev only as a program, over HTTP.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "agent/app/testing/DemoVedev.h"
#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Vedev::Testing {

// Long enough for an install of the demo on a machine loaded with other tests.
inline constexpr auto kInstallPatience = std::chrono::seconds(120);

// The JSON text of `text`, quoted.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The number after `"<name>" : ` in a JSON answer of the Vedev, or `otherwise`.
inline double NumberIn(const std::string& body, const std::string& name, double otherwise = -1) {
  const std::string key = "\"" + name + "\" : ";
  const size_t at = body.find(key);
  return at == std::string::npos ? otherwise : std::atof(body.c_str() + at + key.size());
}

// Whether a task's state is an end: complete (1004) or failed (1100 and up). 1007 (refreshing)
// and the other running states below 1100 are not.
inline bool TaskStateEnded(double state) { return state == 1004 || state >= 1100; }

// GETs the task's status until its state is no longer one of a running task; "" on a time-out.
// `seen` gets every answer on the way.
inline std::string AwaitTaskEnd(Client& client, const std::string& path,
                                std::chrono::seconds patience = kInstallPatience,
                                std::vector<std::string>* seen = nullptr,
                                const VedevRun* run = nullptr) {
  const auto deadline = Clock::now() + patience;
  std::string body;
  while (Clock::now() < deadline) {
    if (client.Get(path, &body) == 200) {
      if (seen != nullptr) seen->push_back(body);
      const double state = NumberIn(body, "state");
      if (TaskStateEnded(state)) return body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the task " << path << " did not end: " << body
                << (run != nullptr ? "\n" + run->ThreadStacks() : "");
  return std::string();
}

// The task answers among `seen` whose progress lies outside 0 to 1, falls back, or whose times
// left are negative.
inline std::vector<std::string> ProgressFaults(const std::vector<std::string>& seen) {
  std::vector<std::string> faults;
  double last = 0;
  for (const std::string& body : seen) {
    const double progress = NumberIn(body, "progress", 0);
    const bool fell = progress < last;
    last = std::max(last, progress);
    if (progress < 0 || progress > 1 || fell || NumberIn(body, "time_playable", 0) < 0 ||
        NumberIn(body, "time_complete", 0) < 0 || NumberIn(body, "playable_progress", 0) > 1) {
      faults.push_back(body);
    }
  }
  return faults;
}

// Where the install data comes from: a torrent's URL, or a file or folder on disk.
struct DemoSource {
  std::string torrent;
  std::string path;    // "tome_path"
  std::string folder;  // "tome_dir"
};

// Starts the install of `uid` into `target` and finalizes its handshake; the task's path, or ""
// after a failure that the test was told of. `request` is the install request's body; empty:
// the demo product's configuration itself.
inline std::string StartDemoInstall(Client& client, const std::string& uid,
                                    const std::string& target, const DemoSource& source,
                                    const VedevRun* run = nullptr,
                                    int64_t progressSize = 1000000,
                                    const std::string& request = {}) {
  std::string body;
  const long created = client.Post(
      "/install",
      !request.empty()
          ? request
          : "{\"uid\":" + Quoted(uid) +
                ",\"config\":{\"update_method\":\"manual update\",\"product\":\"qor\","
                "\"install_progress_info\":[" + std::to_string(progressSize) + "]}}",
      &body);
  if (created != 201) {
    ADD_FAILURE() << "POST /install: " << created << " " << body;
    return {};
  }
  std::string answers = "{\"form\":{\"game_dir\":{\"required_space\":1000}},\"eula\":true,"
                        "\"game_dir\":" + Quoted(target) + ",\"language\":[\"enUS\"],";
  if (!source.torrent.empty()) answers += "\"tome_torrent\":" + Quoted(source.torrent) + ",";
  if (!source.path.empty()) answers += "\"tome_path\":" + Quoted(source.path) + ",";
  if (!source.folder.empty()) answers += "\"tome_dir\":" + Quoted(source.folder) + ",";
  answers += "\"product\":\"qor\",\"finalized\":true}";
  const std::string path = "/install/" + uid;
  const long finalized = client.Post(path, answers, &body);
  if (finalized != 200) {
    ADD_FAILURE() << "POST " << path << ": " << finalized << " " << body
                  << (finalized == 0 && run != nullptr ? "\n" + run->ThreadStacks() : "");
    return {};
  }
  return path;
}

}  // namespace Vedev::Testing
