/*
 * Registers a game already on disk under a uid, or hands a known product on to a move. HandlePost
 * sorts the request: a registered product is answered or moved, a body with a URL gets a
 * background task, and the rest is searched on the request worker. Both new-product roads end in
 * RegisterGameHandler, where Search must run before CreateGameResource, because it makes the
 * product and settles its folder. Search passes the candidate folders to Consider one by one,
 * which keeps the lowest score. The task fetches its configuration first and then takes the same
 * two steps.
 */
#include "agent/products/roots/RegisterRootResource.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/service/resources/Database.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "agent/service/util/Json.h"
#include "core/System/File/File.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Registry/KRegCompat.h"
#include "shared/System/System.h"

namespace Vedev {
namespace {

constexpr int32_t kStatusWaiting = 1008;
constexpr int32_t kStatusRunning = 1001;
constexpr int32_t kStatusEnded = 1009;
// One worse than the worst folder score, so whatever folder is considered later replaces it. If it
// is still there at the end, the missing registry value becomes the error.
constexpr int32_t kScoreNoPreference = 6;

// The result code of the best score.
int32_t CodeOfScore(int32_t score) {
  // Scores 0 to 2 all count as found and differ only in rank. The default catches
  // kScoreNoPreference.
  switch (score) {
    case 0:
    case 1:
    case 2:
      return 0;
    case 3:
      return 806;
    case 4:
      return 807;
    case 5:
      return 800;
    default:
      return Shared::Codes::kRegistryReadFailed;
  }
}

bool Exists(const std::string& path) {
  return Quillmar::File::GetFileType(path.c_str()) != Quillmar::File::kKindMissing;
}

std::string GameUri(const std::string& uid) { return "/game/" + uid; }

// {"result_uri"} or the move of a registered product to the body's "install_dir".
void MoveProduct(const Scoped<Product>& product, const std::string& uid, const std::string& folder,
                 json::Object& answer) {
  // Only a false return is turned into an error here; after a true one the answer stays as the
  // move left it.
  if (!MoveRegisteredProduct(product, uid, folder, answer)) {
    json::Object details;
    details["file"] = ReportUnreadAgentDb(folder);
    answer["error_details"] = details;
    answer["error"] = Shared::Codes::kAgentDbUnread;
  }
}

}  // namespace

std::string RegisterRootResource::MakeUserGameUid(const std::string& name) {
  std::string base = "registered_user_game_" + name;
  for (char& c : base) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes of non-ASCII names can be.
    c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string uid = base;
  // The number is put behind the base and not behind the last try. "My Game" gives
  // "registered_user_game_my_game", then "..._my_game_1", then "..._my_game_2".
  for (int n = 1; FindProductByUid(uid); ++n) {
    uid = base + "_" + std::to_string(n);
  }
  return uid;
}

void RegisterRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  json::Object& answer = *result.body;
  const json::Object& body = context.BodyOrEmpty();
  std::string uid;
  Scoped<Product> product;
  if (!BaseRootResource::GetUid(body, uid)) {
    std::string name;
    if (!Json::GetString(body, "name", name)) {
      result.status = 400;
      answer["error"] = Shared::Codes::kUnreadableBody;
      return;
    }
    // This uid was just found to be free, so the product stays null and the request goes on as a
    // new registration.
    uid = MakeUserGameUid(name);
  } else {
    product = FindProductByUid(uid);
  }
  if (product) {
    std::string folder;
    // The folders are compared as text, so another spelling of the same folder counts as a move.
    if (!Json::GetString(body, "install_dir", folder) || folder == product->GetInstallDir()) {
      answer["result_uri"] = GameUri(uid);
      return;
    }
    MoveProduct(product, uid, folder, answer);
    return;
  }
  std::string url;
  if (Json::GetString(body, kInstructionsUrlMember, url)) {
    auto handler = MakeScoped<AsyncRegisterGameHandler>(uid, url);
    Scoped<AsyncTaskResource> task =
        AsyncTaskResource::Create(Uri(uid, true), Scoped<IAsyncHandler>(handler.Get()));
    // The task has to be in the tree before the handler starts, and the URIs are answered only for
    // a task that is really registered.
    if (AddChild(task.Get()) && task->IsRegistered()) {
      handler->Start();
      const std::string taskUri = GetFullUri().GetPath() + "/" + uid;
      answer["response_uri"] = taskUri;
      AddCallerUri(context, taskUri);
      answer["result_uri"] = GameUri(uid);
    }
    return;
  }
  // Without a URL the search runs within the request. On an error the product goes away with this
  // handler and nothing is published.
  auto registration = MakeScoped<RegisterGameHandler>(uid, body);
  const int32_t code = registration->Search();
  if (code != 0) {
    answer["error"] = code;
    return;
  }
  registration->CreateGameResource();
  answer["result_uri"] = GameUri(uid);
}

RegisterGameHandler::RegisterGameHandler(std::string uid, json::Object configuration)
    : m_uid(std::move(uid)), m_configuration(std::move(configuration)) {}

// Rates one folder, lower being better. The product itself is pointed at the folder to get its
// paths, so a call changes m_product, except when the folder is refused by the first test. Search
// must have made the product before.
int32_t RegisterGameHandler::Score(const std::string& folder) {
  Scoped<GameRootResource> games = FindGameRoot();
  if (!Quillmar::File::IsDirectory(folder.c_str()) ||
      (games && games->IsFolderClaimed(folder, ""))) {
    return 5;
  }
  m_product->SetInstallDir(folder);
  const std::string launch = m_product->GetBinaryLaunchPath(false);
  if (m_checkBinaries) {
    const std::string version = m_product->GetBinaryVersionPath();
    if (!Exists(launch) || !Exists(version)) {
      return 4;
    }
    // The launched program must be readable and executable, while the file that gives the version
    // need only be readable.
    return CheckPathAccess(launch.c_str(), kPathReadable | kPathExecutable) &&
                   CheckPathAccess(version.c_str(), kPathReadable)
               ? 2
               : 3;
  }
  // Stays 3 when the folder has an agent db file that neither loads for this uid nor can be read.
  // A readable one that did not load for the uid gives 5.
  int32_t score = 3;
  if (m_product->LoadAgentDbFile(m_uid)) {
    score = 0;
  } else if (!m_product->HasAgentDbFile()) {
    score = 4;
  } else if (m_product->IsAgentDbReadable()) {
    score = 5;
  }
  // A product with a migration build may lack the agent db file. With build 0 and a readable
  // launch file the 4 becomes 1, which counts as found.
  if (score == 4 && m_product->Snapshot().migrationRequiredBuild >= 0) {
    if (!Exists(launch)) {
      return 4;
    }
    return CheckPathAccess(launch.c_str(), kPathReadable) ? 1 : 3;
  }
  return score;
}

void RegisterGameHandler::Consider(const std::string& folder) {
  const int32_t score = Score(folder);
  // Strictly less, so the earlier folder wins a tie. Starting from 5, a folder that scores 5 is
  // never recorded; after a missing registry value the start is 6, and a 5 then replaces it and
  // the result is 800.
  if (score < m_bestScore) {
    m_bestScore = score;
    m_bestFolder = m_product->GetInstallDir();
  }
}

int32_t RegisterGameHandler::Search() {
  m_product = MakeScoped<Product>(m_uid, false);
  json::Object config;
  Json::GetObject(m_configuration, "config", config);
  m_product->Load(config);
  // Must follow Load, since the launch path and the migration build come from the configuration. A
  // product without a launch path is judged by its agent db file instead.
  m_checkBinaries = !m_product->GetBinaryLaunchPath(false).empty() &&
                    m_product->Snapshot().migrationRequiredBuild < 0;

  std::vector<std::string> candidates;
  auto dirs = m_configuration.Find("search_dirs");
  if (dirs != m_configuration.end() && dirs->element.IsArray()) {
    for (const json::UnknownElement& dir : dirs->element.ConstCast<json::Array>()) {
      if (dir.IsString()) {
        candidates.push_back(dir.ConstCast<json::String>().Value());
      }
    }
  }
  std::string text;
  if (Json::GetString(m_configuration, "install_dir", text)) {
    // Put in front so that it wins ties against the search folders.
    candidates.insert(candidates.begin(), text);
  }
  std::string folderName;
  Scoped<GameRootResource> games = FindGameRoot();
  if (Json::GetString(m_configuration, "folder_name", folderName) && games) {
    std::vector<std::string> known;
    games->CollectInstallDirs(known);
    // Works on a copy, since the separators are changed for the split. A known "/games/alpha" and
    // the folder name "beta" give the candidate "/games/beta".
    for (std::string folder : known) {
      std::replace(folder.begin(), folder.end(), '\\', '/');
      const size_t slash = folder.rfind('/');
      if (slash == std::string::npos) {
        continue;
      }
      const std::string sibling = folder.substr(0, slash + 1) + folderName;
      const bool listed = std::any_of(candidates.begin(), candidates.end(), [&](auto& c) {
        // Case is ignored, so a folder that differs from a listed one only in case is not tried
        // twice.
        return strcasecmp(c.c_str(), sibling.c_str()) == 0;
      });
      if (!listed) {
        candidates.push_back(sibling);
      }
    }
  }
  Json::KeyValueFlags preference;
  if (Json::GetKeyValueFlags(m_configuration, "registry_info", preference)) {
    char value[1024];
    if (KRegLoadString(preference.key.c_str(), preference.value.c_str(), preference.flags, value,
                       sizeof(value))) {
      // The folder from the registry is tried before all the candidates and so wins ties against
      // them.
      Consider(value);
    } else {
      m_bestScore = kScoreNoPreference;
    }
  } else if (candidates.empty()) {
    // Reached only without registry information; with it, an empty candidate list is allowed and
    // the score decides the result.
    return Shared::Codes::kUnreadableBody;
  }
  for (const std::string& candidate : candidates) {
    if (m_bestScore == 0) {
      break;
    }
    Consider(candidate);
  }
  // Each try left its own folder in the product, so the best one has to be put back. It is empty
  // when no folder was recorded.
  m_product->SetInstallDir(m_bestFolder);
  return CodeOfScore(m_bestScore);
}

void RegisterGameHandler::CreateGameResource() {
  if (AddGameResource(m_product)) {
    // A flush is asked for only when the game was really added.
    if (Scoped<Database> database = Database::Instance()) {
      database->RequestFlush();
    }
  }
}

AsyncRegisterGameHandler::AsyncRegisterGameHandler(const std::string& uid,
                                                   std::string instructionsUrl)
    : IAsyncHandler("Register Game " + uid, true),
      m_url(std::move(instructionsUrl)),
      m_registration(MakeScoped<RegisterGameHandler>(uid, json::Object())) {}

// The thread uses this object's members and its Work, so it must have ended before they are
// destroyed.
AsyncRegisterGameHandler::~AsyncRegisterGameHandler() { Join(); }

void AsyncRegisterGameHandler::WriteConfig(const char* name, json::Object& object) {
  json::Object config;
  config[kInstructionsUrlMember] = m_url;
  object[name] = config;
}

uint32_t AsyncRegisterGameHandler::Work() {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  TextFetch fetch;
  fetch.path = m_url;
  // A cancel (the shutdown's among them) ends the download at once, whatever the server does.
  fetch.cancel = &m_cancel;
  fetch.kind = TextFetch::Kind::kDocument;
  std::string failure;
  fetch.failure = &failure;
  std::string text;
  // A cancel set before the fetch skips it and is reported as a failed download, as is an absent
  // fetch service. Neither fills in the failure text, so the general sentence is used.
  if (m_cancel || !services->fetchText || !services->fetchText(fetch, text)) {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_failure = failure.empty() ? "The registration document at " + m_url + " could not be fetched"
                                : failure;
    m_result = Shared::Codes::kDownloadFailed;
    return static_cast<uint32_t>(m_result.load());
  }
  json::Object document;
  // Text that does not parse leaves the empty configuration from the constructor. Search then
  // finds neither candidates nor registry information and returns kUnreadableBody.
  if (Database::ParseJson(document, text)) {
    m_registration->SetConfiguration(document);
  }
  m_result = m_registration->Search();
  if (m_result == 0) {
    m_registration->CreateGameResource();
  }
  return static_cast<uint32_t>(m_result.load());
}

int32_t AsyncRegisterGameHandler::GetStatus(json::Object& result) {
  if (IsFinished()) {
    if (m_result == 0) {
      result["result_uri"] = GameUri(m_registration->GetUid());
    } else {
      result["error"] = m_result.load();
      std::lock_guard<std::mutex> lock(m_failureMutex);
      if (!m_failure.empty()) result["error_message"] = m_failure;
    }
    result["status"] = kStatusEnded;
  } else if (HasStarted()) {
    result["status"] = kStatusRunning;
  } else {
    result["status"] = kStatusWaiting;
  }
  // A failed registration also answers 200; the failure is told only in the body.
  return 200;
}

}  // namespace Vedev
