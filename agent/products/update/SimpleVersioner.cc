/*
 * Asks the version service for builds, patch paths and instructions by posting a small table of
 * query rows. Each BuildQuery fixes the order of the rows, and the matching TakeAnswers reads the
 * answers back by the same index, so the two must change together. BaseRemoteVersioner::Fetch
 * formats, posts and parses, and SimpleRemoteVersioner wraps it with a single second try.
 */
#include "agent/products/update/SimpleVersioner.h"

#include <cstdlib>

#include "agent/products/update/Platform.h"
#include "agent/service/settings/Settings.h"

namespace Vedev {
namespace {

// The text after the last "/" or "\".
std::string FileNamePart(const std::string& path) {
  // "a/b\c.torrent" gives "c.torrent". A path that ends in a separator gives an empty name, which
  // the updater refuses.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HttpDownloadSettings ReadHttpSettings(Settings* store) {
  Settings& settings = store != nullptr ? *store : Settings::Instance();
  HttpDownloadSettings read;
  read.retries = settings.GetInt("url_retry", read.retries);
  // Negative settings are raised to 0 before the cast; -1 would otherwise become a wait of
  // 4294967295 ms. A missing setting falls back to the default already in `read`.
  read.timeoutMs = static_cast<uint32_t>(
      std::max(0, settings.GetInt("url_timeout", static_cast<int32_t>(read.timeoutMs))));
  read.connectionTimeoutMs = static_cast<uint32_t>(std::max(
      0, settings.GetInt("url_connection_timeout", static_cast<int32_t>(read.connectionTimeoutMs))));
  return read;
}

BaseRemoteVersioner::BaseRemoteVersioner(std::string url, std::string key,
                                         std::string queryArgument)
    : RemoteVersioner(std::move(url), std::move(queryArgument)), m_key(std::move(key)) {}

bool BaseRemoteVersioner::Fetch() {
  std::string query;
  if (!Format(GetQueryArgument(), query)) return false;
  std::string answer;
  HttpDownloadSettings settings = ReadHttpSettings(nullptr);
  settings.textLimit = kAnswerTextLimit;
  // A poster replaces PostTo entirely and gets neither the settings nor the cancel flag, which is
  // why the flag is looked at again after the post.
  const bool posted = m_poster ? m_poster(GetUrl(), query, answer)
                               : PostTo(GetUrl().c_str(), query, "text/html", &answer, m_cancel,
                                        settings);
  // A post ended by the cancel flag is no answer.
  if (!posted || (m_cancel != nullptr && m_cancel->load()) || !Parse(answer)) return false;
  StampAnswer();
  return true;
}

bool BaseRemoteVersioner::Equals(RemoteVersioner& other) {
  return other.GetUrl() == GetUrl() && other.GetQueryArgument() == GetQueryArgument();
}

SimpleRemoteVersioner::SimpleRemoteVersioner(std::string url, std::string key,
                                             std::function<int32_t(bool)> buildProvider)
    : BaseRemoteVersioner(std::move(url), key, std::string()),
      RemoteInstructions(key),
      m_buildProvider(std::move(buildProvider)) {}

bool SimpleRemoteVersioner::Fetch() {
  // The flag must be set before each try, because BuildQuery hands it to the build provider. It
  // stays true after a second try, and Equals on another versioner reads it.
  m_retry = false;
  if (BaseRemoteVersioner::Fetch()) return true;
  m_retry = true;
  return BaseRemoteVersioner::Fetch();
}

bool SimpleRemoteVersioner::Equals(RemoteVersioner& other) {
  auto* simple = dynamic_cast<SimpleRemoteVersioner*>(&other);
  if (simple == nullptr) return false;
  const int32_t mine = m_buildProvider ? m_buildProvider(simple->m_retry) : 0;
  // The comparison goes one way: this provider's answer against the build the other last reported,
  // which is 0 until its first query.
  return simple->m_currentBuild == mine;
}

// The returned pointer leads into this object and its content is overwritten by the next call.
const SimpleVersionAnswer* SimpleRemoteVersioner::GetSimpleAnswer() {
  m_answer.build = m_firstBuild;
  m_answer.gameMd5 = GetGameMd5();
  m_answer.gameBlob = GetGameBlob();
  m_answer.cdnHosts = m_cdnText;
  return &m_answer;
}

void SimpleRemoteVersioner::BuildQuery(const std::string&) {
  // Kept in the member so that Equals later compares the build that was really sent.
  if (m_buildProvider) m_currentBuild = m_buildProvider(m_retry);
  m_rows.assign(5, Versioning::QueryRow());
  m_rows[0].Set("Orvo", Platform::PlatformName(), "1");
  RemoteCdnList::AddCdnQuery(m_rows[1]);
  m_rows[2].Set("Daza", "cfg", "1");
  m_rows[3].Set(GetKey(), Platform::PlatformName(), std::to_string(m_currentBuild));
  AddBlobQuery(m_rows[4]);
}

bool SimpleRemoteVersioner::TakeAnswers() {
  m_cdnText = RowText(1);
  m_cfgText = RowText(2);
  if (!RemoteInstructions::Parse(RowText(4))) return false;
  std::string own = RowText(3);
  // No patch row still counts as success and leaves the earlier values. Before any answer these
  // are -1, so every local build from 0 up passes as up to date.
  if (own.empty()) return true;
  // Cuts the text before the next ";"; false when there is none.
  auto cut = [&own](std::string& field) {
    const size_t at = own.find(';');
    if (at == std::string::npos) return false;
    field = own.substr(0, at);
    own.erase(0, at + 1);
    return true;
  };
  std::string field;
  // For "a/p.torrent;a/f.torrent;500;480;450" the cuts give the incremental path, the full path,
  // newest build 500 and starting build 480, with 450 left as the critical build. A local 480 then
  // takes the incremental patch, and 440 is critical and takes the full one.
  if (!cut(field)) return false;
  m_patchPath = field;
  // An empty field clears the path but keeps the old file name, so callers must test the path.
  if (!field.empty()) m_patchFileName = FileNamePart(field);
  if (!cut(field)) return false;
  m_fullPath = field;
  if (!field.empty()) m_fullFileName = FileNamePart(field);
  if (!cut(field)) return false;
  m_firstBuild = std::atoi(field.c_str());
  if (!cut(field)) return false;
  m_patchFromBuild = std::atoi(field.c_str());
  // The last field needs no closing ";", and anything after one is ignored. Text without digits
  // reads as 0, which makes no build from 0 up critical.
  m_criticalBuild = std::atoi(own.substr(0, own.find(';')).c_str());
  return true;
}

InstructionsVersioner::InstructionsVersioner(std::string url, std::string key)
    : BaseRemoteVersioner(std::move(url), key, std::string()), RemoteInstructions(key) {}

void InstructionsVersioner::BuildQuery(const std::string&) {
  m_rows.assign(3, Versioning::QueryRow());
  m_rows[0].Set("Orvo", Platform::PlatformName(), "1");
  AddCdnQuery(m_rows[1]);
  // The blobs are row 2 here but row 4 in SimpleRemoteVersioner, so the indices cannot be shared
  // between the two.
  AddBlobQuery(m_rows[2]);
}

bool InstructionsVersioner::TakeAnswers() {
  m_cdnText = RowText(1);
  RemoteInstructions::Parse(RowText(2));
  return true;
}

}  // namespace Vedev
