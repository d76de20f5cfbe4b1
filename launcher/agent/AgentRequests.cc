// The Vedev client's commands: for each code its requests, its body and its reply reader.
#include <unistd.h>

#include <cstdarg>

#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "launcher/agent/AgentClientPrivate.h"
#include "launcher/agent/BoundedFormat.h"
#include "launcher/agent/Transport.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Json/Writer.h"

namespace Corvane {
namespace Detail {

bool Exchange(AgentClient& client, Verb verb, const std::string& url, const char* body,
              const ReplyReader& read) {
  const std::string token = client.Token();
  std::string reply;
  CURLcode result = CURLE_FAILED_INIT;
  int32_t status = 0;
  bool sent = false;
  const char* verbName = "GET";
  switch (verb) {
    case Verb::kGet:
      sent = Transport::Get(token.c_str(), url, &reply, &result, &status);
      break;
    case Verb::kPost:
      verbName = "POST";
      sent = Transport::Post(token.c_str(), url, body, &reply, &result, &status);
      break;
    case Verb::kDelete:
      verbName = "DELETE";
      sent = Transport::Delete(token.c_str(), url, &reply, &result, &status);
      break;
  }
  if (!sent) {
    Transport::ReportError(result, url, verbName, status, reply);
    return false;  // a quiet failure
  }
  json::Object object;
  if (!AgentClient::ParseJson(reply, object)) {
    throw EngineException(kErrorBadReply, "parseJSON failure");
  }
  try {
    return read(object, status);
  } catch (const json::Exception& e) {
    throw EngineException(kErrorBadReply, e.what());
  }
}

}  // namespace Detail

namespace {

using Detail::Exchange;
using Detail::Verb;

constexpr size_t kBodySize = 1024;
constexpr size_t kLargeBodySize = 8192;
constexpr size_t kPathSize = 1024;

// A body formatted into a buffer of `size` bytes: a longer text is cut so the terminator fits.
std::string FormatBody(size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatBody(size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatBounded(size, format, args);
  va_end(args);
  return text;
}

std::string Url(AgentClient& client, const std::string& path) { return client.MakeUrl(true) + path; }

template <class Result>
bool GetAndRead(AgentClient& client, const std::string& url, Result& result,
                bool (*reader)(const json::Object&, Result&)) {
  return Exchange(client, Verb::kGet, url, nullptr,
                  [&](const json::Object& reply, int32_t) { return reader(reply, result); });
}

template <class Result>
bool PostAndRead(AgentClient& client, const std::string& url, const std::string& body,
                 Result& result, bool (*reader)(const json::Object&, Result&)) {
  return Exchange(client, Verb::kPost, url, body.c_str(),
                  [&](const json::Object& reply, int32_t) { return reader(reply, result); });
}

// The reply must be JSON; `done` is set. False after a quiet failure.
bool DeleteAndParse(AgentClient& client, const std::string& url, CommandResult& result) {
  return Exchange(client, Verb::kDelete, url, nullptr, [&](const json::Object&, int32_t) {
    result.done = true;
    return true;
  });
}

// A POST whose failure is no error; the reply read in place for "error" and "conflict_uri"
// when it is JSON. `accepted` is set when it carries no numeric "error".
template <class Result>
bool PostAndAccept(AgentClient& client, const std::string& url, const std::string& body,
                   Result& result) {
  std::string reply;
  CURLcode code = CURLE_FAILED_INIT;
  int32_t status = 0;
  const std::string token = client.Token();
  if (!Transport::Post(token.c_str(), url, body.c_str(), &reply, &code, &status)) return false;
  json::Object object;
  if (!AgentClient::ParseJson(reply, object)) return true;
  auto error = object.Find("error");
  if (error != object.end() && error->element.IsNumber()) {
    result.status = Detail::TruncateToInt32(error->element.ConstCast<json::Number>().Value());
  } else {
    result.accepted = true;
  }
  auto conflict = object.Find("conflict_uri");
  if (conflict != object.end() && conflict->element.IsString()) {
    result.message = conflict->element.ConstCast<json::String>().Value();
  }
  return true;
}

// "abc_de" -> "abc_ptr_de", "abc" -> "abc_ptr".
std::string VariantUid(const std::string& uid) {
  const size_t underscore = uid.find('_');
  if (underscore == std::string::npos) return uid + "_ptr";
  return uid.substr(0, underscore) + "_ptr" + uid.substr(underscore);
}

// ---- Request functions, one per row of the command table ----

bool GetAgent(AgentClient& client, const CommandRecord&, ByteBuffer& buffer) {
  return GetAndRead(client, Url(client, "agent"), CheckResult<UpdateProgressResult>(buffer),
                    &AgentClient::ParseProgress);
}

bool SubmitInstallTicket(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  std::string body;
  AgentClient::AddInstallData(record, &body);
  PostAndRead(client, Url(client, "install"), body, CheckResult<InstallTicketResult>(buffer),
              &AgentClient::ParseInstallReply);
  return true;
}

bool PostInstallData(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  std::string body;
  AgentClient::AddInstallData(record, &body);
  PostAndRead(client, Url(client, "install"), body, CheckResult<InstallResult>(buffer),
              &AgentClient::ParseInstallDataReply);
  return true;
}

bool SelectLocale(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  json::Object object;
  const std::string locale = record.Option("select_locale");
  const std::string assetLocale = record.Option("select_asset_locale");
  if (!locale.empty()) object["selected_locale"] = locale;
  if (!assetLocale.empty()) object["selected_asset_locale"] = assetLocale;
  std::string body;
  json::Writer::Write(object, body);
  return PostAndAccept(client, Url(client, "game/" + record.uid), body,
                       CheckResult<SelectLocaleResult>(buffer));
}

bool SetAlternate(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  const std::string body =
      FormatBody(kBodySize, "{ \n   \"alternate\":%s\n}\n", record.Option("alternate").c_str());
  return PostAndAccept(client, Url(client, "game/" + record.uid), body,
                       CheckResult<SetAlternateResult>(buffer));
}

bool GetProgress(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  UpdateProgressResult& result = CheckResult<UpdateProgressResult>(buffer);
  const bool install = record.code == 10;
  const std::string path = (install ? "install/" : "update/") + record.uid;
  if (!GetAndRead(client, Url(client, path), result, &AgentClient::ParseProgress)) {
    if (!install) {
      result.update_gone = true;
    } else if (client.HttpGet(Url(client, "game/" + record.uid))) {
      result.installed = true;  // the install has ended and left the product behind
    } else {
      // Neither the install task nor the product exists.
      result.status = Shared::Codes::kInstallerMessage;
      result.install_gone = true;
    }
  }
  return true;
}

bool GetVersion(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  return GetAndRead(client, Url(client, "version/" + record.uid), CheckResult<VersionResult>(buffer),
                    &AgentClient::ParseVersion);
}

bool CancelOperation(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  const bool install = record.code == 13 || record.code == 27;
  CommandResult& result = CheckResult<DeleteResult>(buffer);
  DeleteAndParse(client, Url(client, (install ? "install/" : "update/") + record.uid), result);
  result.done = true;
  return true;
}

bool GetClientInfo(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  GetAndRead(client, Url(client, "game/" + record.uid), CheckResult<CorvaneInfoResult>(buffer),
             &AgentClient::ParseClientInfo);
  return true;
}

bool GetGamePresent(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  GamePresentResult& result = CheckResult<GamePresentResult>(buffer);
  {
    // The variant's folder; a variant that is not installed is no error.
    std::string reply;
    CURLcode code = CURLE_FAILED_INIT;
    int32_t status = 0;
    const std::string token = client.Token();
    if (Transport::Get(token.c_str(), Url(client, "game/" + VariantUid(record.uid)), &reply, &code,
                       &status) &&
        status != 404) {
      json::Object object;
      if (!AgentClient::ParseJson(reply, object)) {
        throw EngineException(kErrorBadReply, "parseJSON failure");
      }
      auto folder = object.Find("install_dir");
      if (folder != object.end() && folder->element.IsString()) {
        result.variant_install_dir = folder->element.ConstCast<json::String>().Value();
      }
    }
  }
  GetAndRead(client, Url(client, "game/" + record.uid), result, &AgentClient::ParseGamePresent);
  if (record.code == 17) return true;

  if (client.HttpGet(Url(client, "install/" + record.uid))) {
    result.install_running = true;
    result.message = "install/" + record.uid;
  } else if (client.HttpGet(Url(client, "update/" + record.uid))) {
    result.update_running = true;
    result.message = "update/" + record.uid;
  }
  GetAndRead(client, Url(client, "gamesession/" + record.uid), result,
             &AgentClient::ParseGamePresent);
  // A full presence query cancels the product's background download; its answer is read into
  // the result like the others.
  Exchange(client, Verb::kDelete, Url(client, "backfill/" + record.uid), nullptr,
           [&](const json::Object& reply, int32_t) {
             AgentClient::ParseGamePresent(reply, result);
             return true;
           });
  return true;
}

bool ConfigAgent(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  char folder[kPathSize];
  Quillmar::File::ToPosixPath(record.Option("install_dir").c_str(), folder, sizeof folder);
  json::Object object;
  object["uid"] = record.uid;
  object["install_dir"] = std::string(folder);
  std::string body;
  json::Writer::Write(object, body);
  return Exchange(client, Verb::kPost, Url(client, "install"), body.c_str(),
                  [&](const json::Object& reply, int32_t status) {
                    return AgentClient::ParseConfigAgentReply(reply, record, buffer, status);
                  });
}

bool PostVersion(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  const std::string body = FormatBody(kLargeBodySize, "{ \n\t\"uid\":\"%s\"\n}\n", record.uid.c_str());
  return PostAndRead(client, Url(client, "version"), body, CheckResult<VersionResult>(buffer),
                     &AgentClient::ParseVersion);
}

bool StartUpdate(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  const std::string body =
      FormatBody(kLargeBodySize, "{ \n\t\"monitor_pid\":%d,\n\t\"uid\":\"%s\"\n}\n",
                 static_cast<int>(getpid()), record.uid.c_str());
  return PostAndRead(client, Url(client, "update"), body, CheckResult<UpdateResult>(buffer),
                     &AgentClient::ParseUpdateReply);
}

bool LaunchGame(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  auto postdata = record.options.find("postdata");
  std::string body;
  if (postdata != record.options.end()) {
    body = postdata->second;
  } else {
    auto run64 = record.options.find("run64bit");
    body = FormatBody(kBodySize, "{\"uid\":\"%s\",\"run64bit\":%s}", record.uid.c_str(),
                      run64 != record.options.end() ? run64->second.c_str() : "false");
  }
  return PostAndRead(client, Url(client, "gamesession"), body, CheckResult<LaunchResult>(buffer),
                     &AgentClient::ParseLaunchReply);
}

bool DeleteConflict(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  const std::string conflict = record.Option("conflictUri");
  const std::string url = !conflict.empty() && conflict[0] == '/'
                              ? client.MakeUrl(false) + conflict
                              : client.MakeUrl(true) + conflict;
  DeleteAndParse(client, url, CheckResult<DeleteResult>(buffer));
  return true;
}

bool GetConnectionInfo(AgentClient& client, const CommandRecord&, ByteBuffer& buffer) {
  return GetAndRead(client, Url(client, "agent/download"),
                    CheckResult<ConnectionInfoResult>(buffer), &AgentClient::ParseConnectionInfo);
}

bool GetOptions(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  return Exchange(client, Verb::kGet, Url(client, "option"), nullptr,
                  [&](const json::Object& reply, int32_t status) {
                    return AgentClient::ParseOptions(reply, record, buffer, status);
                  });
}

bool SetOptions(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  json::Object object;
  for (const auto& [key, value] : record.options) object[key] = value == "true";
  std::string body;
  json::Writer::Write(object, body);
  SetOptionsResult::Create(record, buffer);
  std::string reply;
  CURLcode code = CURLE_FAILED_INIT;
  int32_t status = 0;
  const std::string token = client.Token();
  return Transport::Post(token.c_str(), Url(client, "option"), body.c_str(), &reply, &code,
                         &status);
}

bool UpdateCorvane(AgentClient& client, const CommandRecord&, ByteBuffer&) {
  const std::string url = Url(client, "update");
  const std::string body = FormatBody(kBodySize, "{\"uid\":\"%s\"}", "client");
  std::string reply;
  CURLcode code = CURLE_FAILED_INIT;
  int32_t status = 0;
  const std::string token = client.Token();
  if (Transport::Post(token.c_str(), url, body.c_str(), &reply, &code, &status)) return true;
  Transport::ReportError(code, url, "POST", status, reply);
  return false;
}

// A progress poll of a task that may be gone: `done` when it is, or when its reader refuses.
template <class Result>
bool PollTask(AgentClient& client, const std::string& path, ByteBuffer& buffer,
              bool (*reader)(const json::Object&, Result&)) {
  Result& result = CheckResult<Result>(buffer);
  if (!GetAndRead(client, Url(client, path), result, reader)) result.done = true;
  return true;
}

bool GetCorvaneUpdateProgress(AgentClient& client, const CommandRecord& record,
                              ByteBuffer& buffer) {
  return PollTask(client, "update/" + record.uid, buffer,
                  &AgentClient::ParseCorvaneUpdateProgress);
}

bool GetRepairProgress(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  return PollTask(client, "repair/" + record.uid, buffer, &AgentClient::ParseProgress);
}

bool GetBackfillProgress(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  return PollTask(client, "backfill/" + record.uid, buffer, &AgentClient::ParseBackfillProgress);
}

bool StartRepair(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer) {
  const std::string body = FormatBody(kBodySize, "{\"uid\":\"%s\"}", record.uid.c_str());
  return PostAndRead(client, Url(client, "repair"), body, CheckResult<UpdateResult>(buffer),
                     &AgentClient::ParseUpdateReply);
}

bool StartBackfill(AgentClient& client, const CommandRecord& record, ByteBuffer&) {
  const std::string body = FormatBody(
      kBodySize, "{\"uid\":\"%s\", \"background_download\":true}", record.uid.c_str());
  Exchange(client, Verb::kPost, Url(client, "backfill"), body.c_str(),
           [](const json::Object&, int32_t) { return true; });
  return true;
}

// ---- The command table ----

using Factory = void (*)(const CommandRecord& record, ByteBuffer& buffer);
using Request = bool (*)(AgentClient& client, const CommandRecord& record, ByteBuffer& buffer);

template <class Result>
void Make(const CommandRecord& record, ByteBuffer& buffer) {
  Result::Create(record, buffer);
}

struct Operation {
  int32_t code;
  Factory make;  // null: the request function or its reader builds the result
  Request run;
};

constexpr Operation kOperations[] = {
    {2, &Make<UpdateProgressResult>, &GetAgent},
    {5, &Make<InstallTicketResult>, &SubmitInstallTicket},
    {6, &Make<SelectLocaleResult>, &SelectLocale},
    {7, &Make<InstallResult>, &PostInstallData},
    {8, &Make<InstallResult>, &PostInstallData},
    {9, &Make<InstallResult>, &PostInstallData},
    {10, &Make<UpdateProgressResult>, &GetProgress},
    {11, &Make<VersionResult>, &GetVersion},
    {12, &Make<UpdateProgressResult>, &GetProgress},
    {13, &Make<DeleteResult>, &CancelOperation},
    {14, &Make<DeleteResult>, &CancelOperation},
    {15, &Make<CorvaneInfoResult>, &GetClientInfo},
    {16, &Make<GamePresentResult>, &GetGamePresent},
    {17, &Make<GamePresentResult>, &GetGamePresent},
    {18, nullptr, &ConfigAgent},
    {19, &Make<VersionResult>, &PostVersion},
    {20, &Make<UpdateResult>, &StartUpdate},
    {21, &Make<LaunchResult>, &LaunchGame},
    {22, &Make<DeleteResult>, &DeleteConflict},
    {23, &Make<DeleteResult>, &DeleteConflict},
    {24, &Make<DeleteResult>, &DeleteConflict},
    {25, &Make<DeleteResult>, &DeleteConflict},
    {27, &Make<DeleteResult>, &CancelOperation},
    {28, &Make<DeleteResult>, &CancelOperation},
    {30, &Make<DeleteResult>, &CancelOperation},
    {31, &Make<ConnectionInfoResult>, &GetConnectionInfo},
    {32, nullptr, &GetOptions},
    {33, nullptr, &SetOptions},
    {34, &Make<UpdateResult>, &UpdateCorvane},
    {35, &Make<CorvaneUpdateProgressResult>, &GetCorvaneUpdateProgress},
    {36, &Make<UpdateResult>, &StartRepair},
    {37, &Make<UpdateProgressResult>, &GetRepairProgress},
    {38, &Make<DeleteResult>, &DeleteConflict},
    {39, &Make<SetAlternateResult>, &SetAlternate},
    {40, &Make<BackfillStartResult>, &StartBackfill},
    {41, &Make<BackfillProgressResult>, &GetBackfillProgress},
};

const Operation* FindOperation(int32_t code) {
  for (const Operation& operation : kOperations) {
    if (operation.code == code) return &operation;
  }
  return nullptr;
}

}  // namespace

bool AgentClient::PerformOperation(const CommandRecord& record, ByteBuffer& buffer) {
  const int32_t code = record.code;
  // The progress polls would fill the log twice a second.
  const bool logged = code != 10 && code != 12 && code != 31;
  if (logged) LogLauncherLine(m_private->settings, "[AgentClient] Performing operation %d...\n", code);
  if (code == 3) {
    CheckAgentRunning();
    return false;
  }
  if (code == 4) {
    StopAgent(record);
    return false;
  }
  bool answer = false;
  if (const Operation* operation = FindOperation(code)) {
    if (operation->make != nullptr) operation->make(record, buffer);
    answer = operation->run(*this, record, buffer);
  }
  if (logged) {
    LogLauncherLine(m_private->settings, "[AgentClient] Operation %d(%s)\n", code,
                    answer ? "Success" : "Failure");
  }
  return answer;
}

}  // namespace Corvane
