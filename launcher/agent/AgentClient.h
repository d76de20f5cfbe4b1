// The Launcher's client of the Vedev: every numbered command becomes one or a few requests to the
// Vedev's local HTTP interface, and their JSON replies a typed command result.
//
// The client owns the status check that finds (and, when none answers, starts) the Vedev; every
// request goes to "http://127.0.0.1:<port>/" with the port of the check's last accepted answer,
// read at each request. It holds the client token that every request carries: empty at first,
// replaced only by a non-empty "authorization" of an agent-running query (GET /agent).
//
// Failures (Transport.h, CommandResults.h): PerformOperation raises EngineException 3 for a
// time-out, 4 for no connection or an HTTP error on a POST, 5 for 401 on a GET or DELETE, 1 for any
// other transport failure, 7 for a reply that is not JSON or lacks a member a reader requires, 8
// for an install request without "install_data". An HTTP error other than 401 on a GET or DELETE
// is a quiet failure: the command goes on as its row says. When an exception leaves, the buffer
// holds no finished result and the "Operation" log line is not written.
//
// Threads: the backend's command thread and every tracker thread call PerformOperation at the
// same time on the one client; each call keeps its request state to itself. The token is guarded
// by a lock of its own; the port is read atomically from the check. Construction and destruction
// run on the backend's creating thread while no request is under way (libcurl's global set-up).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "launcher/agent/CommandRecord.h"
#include "launcher/agent/CommandResults.h"
#include "shared/Json/Elements.h"

namespace Vedev {
class AsyncStatusCheck;
}

namespace Corvane {

// What the agent access is told of the Launcher by its start-up.
struct AgentAccessSettings {
  // The Launcher's bundle in the game's install folder: its override file names the Vedev's
  // folder, and its folder is the last place the Vedev is looked for.
  std::string applicationPath;
  // The current product's locale, passed to a Vedev the check starts.
  std::string locale;
  // The Launcher's own log (core log channel 4); empty: Corvane::GetLogPath(), the file of every
  // other Launcher line.
  std::string launcherLog;
};

// An Vedev client as the backend's executor uses it.
class AgentInterface {
 public:
  virtual ~AgentInterface() = default;
  // Runs the command; true when it succeeded and `buffer` holds its result. False, with no
  // request, for a code without a row; false with an empty buffer for commands 3 and 4.
  virtual bool PerformOperation(const CommandRecord& record, ByteBuffer& buffer) = 0;
  // Command 3: makes sure a Vedev answers (starting it when needed) and takes a fresh token.
  virtual bool EnsureAgentRunning() = 0;
  // The agent-running query alone.
  virtual bool QueryAgentRunning() = 0;
};

class AgentClient final : public AgentInterface {
 public:
  // Starts libcurl's global state and creates the status check for the settings' application
  // path and locale. Sends nothing: the owner runs command 3 (EnsureAgentRunning) first, on a
  // thread that may wait for it (the backend's command thread).
  explicit AgentClient(const AgentAccessSettings& settings);
  ~AgentClient() override;
  AgentClient(const AgentClient&) = delete;
  AgentClient& operator=(const AgentClient&) = delete;

  bool PerformOperation(const CommandRecord& record, ByteBuffer& buffer) override;
  bool EnsureAgentRunning() override { return CheckAgentRunning(); }
  bool QueryAgentRunning() override { return AgentRunning(); }

  // Command 3: the status check's Run, then the agent-running query; false without any request
  // of its own when the check gives up.
  bool CheckAgentRunning();
  // GET /agent: takes the answer's non-empty "authorization" as the client token. True when the
  // Vedev answered with JSON; never raises (a failure is logged to the agent client log).
  bool AgentRunning();
  // Command 4: unless the product's game or background download runs under the Vedev, signs the
  // Launcher off (DELETE /agent), so that the Vedev can end. Reports nothing.
  void StopAgent(const CommandRecord& record);

  // "http://127.0.0.1:<port>", with a closing "/" when asked.
  std::string MakeUrl(bool slash) const;
  // True when a GET of the URL with the token succeeded and its status was not 404; never raises.
  bool HttpGet(const std::string& url);
  // The command's option "install_data"; raises EngineException 8 "Missing Install Data".
  static void AddInstallData(const CommandRecord& record, std::string* out);
  // The agent client log ("Logs/agentclient-<stamp>.log").
  static const char* GetLogPath();

  std::string Token() const;
  Vedev::AsyncStatusCheck& StatusCheck();

  // ---- Reply readers (AgentReplies.cc) ----
  // Readers are lenient unless said otherwise: a missing member, or one of another type, leaves
  // the field as it was; numbers are truncated toward zero into integer fields (saturating at
  // the field's range). A json::Exception out of a reader is the caller's to turn into code 7,
  // except for the three readers that create their own result.

  // Reads the text as one JSON object; false, with a "Caught json::..." line on standard output,
  // when it is not one.
  static bool ParseJson(const std::string& text, json::Object& object);
  static bool ParseProgress(const json::Object& reply, UpdateProgressResult& result);
  static bool ParseCorvaneUpdateProgress(const json::Object& reply,
                                         CorvaneUpdateProgressResult& result);
  static bool ParseVersion(const json::Object& reply, VersionResult& result);
  // False at the first required member that is missing or of another type.
  static bool ParseGamePresent(const json::Object& reply, GamePresentResult& result);
  static bool ParseClientInfo(const json::Object& reply, CorvaneInfoResult& result);
  static bool ParseUpdateReply(const json::Object& reply, UpdateResult& result);
  static bool ParseLaunchReply(const json::Object& reply, LaunchResult& result);
  static bool ParseBackfillProgress(const json::Object& reply, BackfillProgressResult& result);
  static bool ParseConnectionInfo(const json::Object& reply, ConnectionInfoResult& result);
  static bool ParseInstallReply(const json::Object& reply, InstallTicketResult& result);
  static bool ParseInstallDataReply(const json::Object& reply, InstallResult& result);
  // These create their result in `buffer` and turn a json::Exception into EngineException 7.
  static bool ParseOptions(const json::Object& reply, const CommandRecord& record,
                           ByteBuffer& buffer, int32_t httpStatus);
  static bool ParseAgentRunning(const json::Object& reply, const CommandRecord& record,
                                ByteBuffer& buffer, int32_t httpStatus);
  static bool ParseConfigAgentReply(const json::Object& reply, const CommandRecord& record,
                                    ByteBuffer& buffer, int32_t httpStatus);
  // Part readers of an install form's sections. Each refuses a section that says nothing: a
  // folder section without members, a language section with neither its "list" nor the chosen "language", a tome section that
  // names neither a source nor an error.
  static bool ParseInstallFolder(const json::Object& section, InstallFolderInfo& part);
  static bool ParseTome(const json::Object& section, TomeInfo& part);
  static bool ParseLanguages(const json::Object& section, LanguageInfo& part);
  static bool ParseEula(const json::Object& section, EulaInfo& part);

  using BufferReader = bool (*)(const json::Object& reply, const CommandRecord& record,
                                ByteBuffer& buffer, int32_t httpStatus);
  struct Private;

 private:
  std::unique_ptr<Private> m_private;
};

}  // namespace Corvane
