// The results of the Launcher's numbered commands, the records some of them carry, the engine
// error, and the connection figures that reach the screens.
//
// Every command the backend runs ends in one result object that lives in a ByteBuffer
// (CommandRecord.h): the Vedev client creates the result of the command's class from the command
// record (each class's Create), the reply readers fill it, the executor puts an ErrorResult in
// its place when the command failed for good, and the flow reads it through CheckResult. A
// receiver tells the class of a result by its `code` and `failed`.
//
// Threads: a result is filled by one thread (the command thread or a tracker thread), moved into
// the result queue under its lock and read by the flow's result thread; it is never shared.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "launcher/agent/CommandRecord.h"

namespace Corvane {

// The codes of EngineException in the agent access layer.
enum EngineError : int32_t {
  kErrorUnknownFailure = 1,  // libcurl failed for a reason not listed below
  kErrorTimeout = 3,         // a request timed out
  kErrorConnection = 4,      // no connection, or a POST answered with an HTTP error status
  kErrorAuthentication = 5,  // a GET or DELETE answered with 401
  kErrorBadReply = 7,        // a reply that is not JSON, or a member missing or of another type
  kErrorMissingData = 8,     // no "install_data" option, or an empty result buffer
};

// The engine's error: a numeric code (above) and a message; for a request the Vedev answered
// with an error status, that status and the "error" code of its answer, when it named one (the
// Vedev said why, so the user can be told that, and retrying changes nothing). Copying copies
// all of it.
class EngineException : public std::exception {
 public:
  EngineException() = default;
  explicit EngineException(int32_t code) : m_code(code) {}
  EngineException(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}
  EngineException(int32_t code, std::string message, int32_t httpStatus, int32_t agentError)
      : m_code(code),
        m_message(std::move(message)),
        m_httpStatus(httpStatus),
        m_agentError(agentError) {}

  const char* what() const noexcept override { return m_message.c_str(); }
  // The message; the text lives as long as the exception.
  virtual const char* Message() const { return m_message.c_str(); }
  int32_t Code() const { return m_code; }
  // The HTTP status of the answer, 0 when none came (no connection, a time-out).
  int32_t HttpStatus() const { return m_httpStatus; }
  // The Vedev's "error" code of the answer, 0 when it named none.
  int32_t AgentError() const { return m_agentError; }

 private:
  int32_t m_code = 0;
  std::string m_message;
  int32_t m_httpStatus = 0;
  int32_t m_agentError = 0;
};

// The common part of every result: a copy of the command and the Vedev's answer to it.
class CommandResult {
 public:
  explicit CommandResult(const CommandRecord& record)
      : code(record.code), options(record.options), uid(record.uid), failed(record.error) {}
  virtual ~CommandResult() = default;
  CommandResult(const CommandResult&) = delete;
  CommandResult& operator=(const CommandResult&) = delete;

  virtual int32_t Status() const { return status; }
  virtual bool HasError() const { return status != 0; }

  int32_t code = 0;
  OptionMap options;
  std::string uid;
  bool failed = false;   // an error result made by the executor for a failed command
  int32_t status = 0;    // the Vedev's "error" code, 0 when none
  bool done = false;     // the operation on the Vedev's side is over: finished, cancelled or gone
  std::string message;   // the Vedev's error text, a conflict URI or a running operation's path
};

// Gives each class its factory: Create builds the class from the record in a fresh buffer and
// moves that buffer into `buffer` (whose former result is destroyed).
template <class Derived, class Base>
class ResultOf : public Base {
 public:
  using Base::Base;
  static Derived* Create(const CommandRecord& record, ByteBuffer& buffer) {
    return buffer.Emplace<Derived>(record);
  }
};

class ProgressResult : public ResultOf<ProgressResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  double progress = 0;  // the fraction done
};

// Codes 2, 10, 12, 37.
class UpdateProgressResult : public ResultOf<UpdateProgressResult, ProgressResult> {
 public:
  using ResultOf::ResultOf;
  int32_t state = 0;  // the Vedev's task state
  bool playable = false;
  bool installed = false;    // the install poll found the product after its task had gone
  bool update_gone = false;  // the update poll found the task gone
  // The install poll found neither the task nor the product: the install was lost (a Vedev that
  // ended took it along and the next one did not take it up).
  bool install_gone = false;
  bool background_download_available = false;
  bool background_download_complete = false;
  std::vector<double> thresholds;
  std::vector<double> download_current;
  std::vector<double> download_total;
  std::vector<double> update_current;
  std::vector<double> update_total;
  OptionMap system_requirements;
  int64_t download_rate = 0;
};

// Code 35.
class CorvaneUpdateProgressResult
    : public ResultOf<CorvaneUpdateProgressResult, UpdateProgressResult> {
 public:
  using ResultOf::ResultOf;
  bool update_applied = false;
  bool critical_update = false;
};

// Codes 11, 19.
class VersionResult : public ResultOf<VersionResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool needs_rebase = false;
  bool playable = false;
  bool background_download_available = false;
  bool background_download_complete = false;
  int32_t build = 0;
  int32_t local_build = 0;  // the number after the last "." of the local version text
};

// Codes 16, 17.
class GamePresentResult : public ResultOf<GamePresentResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool installed = false;        // the Vedev's game answer was read
  bool install_running = false;  // an install task of the product exists (path in `message`)
  bool update_running = false;   // an update task exists (path in `message`)
  bool supports_multibox = false;
  bool background_download_available = false;
  bool background_download_complete = false;
  double update_progress = 0;
  int32_t pid = -1;
  int32_t current_version = 0;
  int32_t expansion_level = -1;
  std::string selected_locale;
  std::string selected_asset_locale;
  std::string patch_url;
  std::string install_dir;
  std::string variant_install_dir;  // the install folder of the product's "_ptr" variant
  std::vector<std::string> installed_locales;
  std::vector<std::string> display_locales;
};

// The four parts of an install answer, one per question of the Vedev's install form.
struct InstallFolderInfo {
  int32_t error = 0;
  int32_t warning = 0;
  std::string default_dir;
  std::string dirname;
  int64_t required_space = 0;
  bool replace_install = false;
  std::string game_dir;
};
struct TomeInfo {
  std::string tome_path;
  std::string tome_dir;
  std::string tome_torrent;
  int32_t error = 0;
};
struct LanguageInfo {
  std::vector<std::string> defaults;
  std::vector<std::string> list;
  std::vector<std::string> language;
  int32_t error = 0;
};
struct EulaInfo {
  std::string url;
  bool eula = false;
  int32_t error = 0;
};

// Codes 7, 8, 9.
class InstallResult : public ResultOf<InstallResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  // True when `status` or the error of any part is not 0.
  bool HasError() const override { return ErrorCode() != 0; }
  // The first of `status` and the parts' errors (folder, tome, languages, eula) that is not 0.
  virtual int32_t ErrorCode() const;

  InstallFolderInfo folder;
  TomeInfo tome;
  LanguageInfo languages;
  EulaInfo eula;
  bool ticket_accepted = false;  // set only by the reader of an install ticket's answer
  std::string response_uri;
};

// Code 5.
class InstallTicketResult : public ResultOf<InstallTicketResult, InstallResult> {
 public:
  using ResultOf::ResultOf;
  std::string result_uri;
};

// Code 31.
class ConnectionInfoResult : public ResultOf<ConnectionInfoResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  int64_t total = 0;
  double completed = 0;  // the fraction of `total` done
  int64_t downloaded = 0;
  int64_t download_rate = 0;
  std::string local_address;
  std::string public_address;
  int64_t p2p_download = 0;
  int64_t p2p_download_rate = 0;
  int64_t direct_download = 0;
  int64_t direct_download_rate = 0;
  int64_t uploaded = 0;
  int64_t upload_rate = 0;
};

// The agent-running query (no command code of its own).
class AgentPresentResult : public ResultOf<AgentPresentResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  std::string authorization;
  int32_t pid = -1;
};

// Code 15.
class CorvaneInfoResult : public ResultOf<CorvaneInfoResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  std::string patch_url;
  std::string launch_path;
};

// Code 32.
class GetOptionsResult : public ResultOf<GetOptionsResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool p2penable = true;
  bool ignorespeedtest = false;
  bool backfillwhileplaying = true;
  bool backfillafterquitting = true;
};

// Code 21: `launched` when the reply carried no numeric "error".
class LaunchResult : public ResultOf<LaunchResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool launched = false;
};

// Code 6: `accepted` when the reply carried no numeric "error".
class SelectLocaleResult : public ResultOf<SelectLocaleResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool accepted = false;
};

// Code 39: `accepted` when the reply carried no numeric "error".
class SetAlternateResult : public ResultOf<SetAlternateResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool accepted = false;
};

// Code 41.
class BackfillProgressResult : public ResultOf<BackfillProgressResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  bool background_download_complete = false;
};

// The result of any command whose execution failed for good: `failed` is set (from the record's
// error flag) and `error` carries the failure, code 0 and empty until the executor stores it.
class ErrorResult : public ResultOf<ErrorResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  void SetException(const EngineException& exception) { error = exception; }
  EngineException error;
};

// Results without fields of their own.
class UpdateResult : public ResultOf<UpdateResult, CommandResult> {  // 20, 34, 36
 public:
  using ResultOf::ResultOf;
};
class DeleteResult : public ResultOf<DeleteResult, CommandResult> {  // 13, 14, 22-25, 27-30, 38
 public:
  using ResultOf::ResultOf;
};
class ConfigAgentResult : public ResultOf<ConfigAgentResult, CommandResult> {  // 18
 public:
  using ResultOf::ResultOf;
};
class SetOptionsResult : public ResultOf<SetOptionsResult, CommandResult> {  // 33
 public:
  using ResultOf::ResultOf;
};
class BackfillStartResult : public ResultOf<BackfillStartResult, CommandResult> {  // 40
 public:
  using ResultOf::ResultOf;
};
class WaitForQueueResult : public ResultOf<WaitForQueueResult, CommandResult> {  // 42
 public:
  using ResultOf::ResultOf;
};

// Throws a copy of the failure an error result carries, so that the failure that ended a command
// reaches its reader with its own code and message (code 8 for a failed result of another class).
[[noreturn]] void ThrowResultError(const CommandResult& result);

// The typed result check: the buffer's result as a T. Throws EngineException 8 (empty message)
// for an empty buffer or a result of another class, and the stored failure of an error result.
template <class T>
T& CheckResult(const ByteBuffer& buffer) {
  CommandResult* result = buffer.Result();
  if (result == nullptr) throw EngineException(kErrorMissingData);
  if (result->failed) ThrowResultError(*result);
  T* typed = dynamic_cast<T*>(result);
  if (typed == nullptr) throw EngineException(kErrorMissingData);
  return *typed;
}

// The download connection figures as the screens show them. The addresses are plain 8-bit text
// at this layer; the flow turns them into the interface's text type.
struct ConnectionInfo {
  bool error = false;  // the result's HasError
  int64_t total = 0;
  double completed = 0;
  int64_t downloaded = 0;
  int64_t download_rate = 0;
  std::string local_address;
  std::string public_address;
  int64_t p2p_download = 0;
  int64_t p2p_download_rate = 0;
  int64_t direct_download = 0;
  int64_t direct_download_rate = 0;
  int64_t uploaded = 0;
  int64_t upload_rate = 0;
};

}  // namespace Corvane
