// The reply readers: the Vedev's JSON answers into the fields of the command results.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AgentClientPrivate.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Json/Reader.h"

namespace Corvane {
namespace {

// Task states the readers test.
constexpr int32_t kStateComplete = 1004;
// Counts as done for ParseVersion alone; the two progress readers accept just kStateComplete.
constexpr int32_t kStateFinished = 1009;
// The Vedev's errors for minimum requirements not met.

const json::UnknownElement* Member(const json::Object& object, const char* name) {
  // The pointer leads into `object` and is valid no longer than it. Null means the member is
  // missing, which the readers below keep apart from a member of the wrong type where that
  // matters.
  auto found = object.Find(name);
  return found == object.end() ? nullptr : &found->element;
}

// A double truncated toward zero into an integer type; out of its range the nearest end, and 0
// for not-a-number (the conversion itself would be undefined).
template <class Integer>
Integer Truncate(double value) {
  // Tested first because a NaN compares false with both limits and would fall through to the cast.
  if (std::isnan(value)) return 0;
  // The comparisons include the limits because the largest 64-bit integer has no exact double: it
  // rounds up to a value just out of range, which >= still catches. For int32_t, 3e9 gives
  // 2147483647 and -1.9 gives -1.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Integer>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<Integer>::max());
  if (value <= kLow) return std::numeric_limits<Integer>::min();
  if (value >= kHigh) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(value);
}

// Writes `out` only when the member is there and is a number, so the caller's value serves as the
// default. The return value tells the two cases apart, and callers use it to spot a required or
// deciding member. ReadInteger, ReadBool and ReadString keep the same rule.
bool ReadNumber(const json::Object& object, const char* name, double* out) {
  const json::UnknownElement* element = Member(object, name);
  if (element == nullptr || !element->IsNumber()) return false;
  *out = element->ConstCast<json::Number>().Value();
  return true;
}

// Takes the number as a double and then truncates it, so 1004.9 is read as 1004. The separate
// `value` keeps `out` untouched when the member is missing or not a number.
template <class Integer>
bool ReadInteger(const json::Object& object, const char* name, Integer* out) {
  double value = 0;
  if (!ReadNumber(object, name, &value)) return false;
  *out = Truncate<Integer>(value);
  return true;
}

bool ReadBool(const json::Object& object, const char* name, bool* out) {
  const json::UnknownElement* element = Member(object, name);
  if (element == nullptr || !element->IsBool()) return false;
  *out = element->ConstCast<json::Boolean>().Value();
  return true;
}

bool ReadString(const json::Object& object, const char* name, std::string* out) {
  const json::UnknownElement* element = Member(object, name);
  if (element == nullptr || !element->IsString()) return false;
  *out = element->ConstCast<json::String>().Value();
  return true;
}

// An array member into a list: emptied first, then every element of the list's type in order.
bool ReadNumbers(const json::Object& object, const char* name, std::vector<double>* out) {
  // Elements of another type are skipped without a trace, so [1, "x", 3] gives {1, 3} and later
  // positions shift. A missing member leaves the old list, while an empty array empties it.
  const json::UnknownElement* element = Member(object, name);
  if (element == nullptr || !element->IsArray()) return false;
  out->clear();
  for (const json::UnknownElement& item : element->ConstCast<json::Array>()) {
    if (item.IsNumber()) out->push_back(item.ConstCast<json::Number>().Value());
  }
  return true;
}

// True means that the array was there, not that it held any string: an empty array also answers
// true. ParseGamePresent and ParseLanguages both decide by this answer.
bool ReadStrings(const json::Object& object, const char* name, std::vector<std::string>* out) {
  const json::UnknownElement* element = Member(object, name);
  if (element == nullptr || !element->IsArray()) return false;
  out->clear();
  for (const json::UnknownElement& item : element->ConstCast<json::Array>()) {
    if (item.IsString()) out->push_back(item.ConstCast<json::String>().Value());
  }
  return true;
}

// An optional boolean: a missing member leaves `out` (its default); one of another kind is a
// fault of the reply: json::Exception "Not a boolean: <name>".
void OptionalBool(const json::Object& object, const char* name, bool* out) {
  // Stricter than ReadBool: a number or a string in place of the boolean raises instead of leaving
  // the default.
  const json::UnknownElement* element = Member(object, name);
  if (element == nullptr) return;
  if (!element->IsBool()) throw json::Exception(std::string("Not a boolean: ") + name);
  *out = element->ConstCast<json::Boolean>().Value();
}

// The install form's sections, in the order the readers take them: a missing section resets its
// part to the defaults, a section of another type or one its part reader refuses fails the reply.
bool ReadFormSections(const json::Object& form, InstallResult& result) {
  // One row of the table below. The lambdas capture nothing, which is what lets them convert to
  // these plain function pointers.
  struct Section {
    const char* name;
    bool (*read)(const json::Object& section, InstallResult& result);
    void (*reset)(InstallResult& result);
  };
  static const Section kSections[] = {
      {"eula", [](const json::Object& s, InstallResult& r) { return AgentClient::ParseEula(s, r.eula); },
       [](InstallResult& r) { r.eula = EulaInfo(); }},
      {"tome_path",
       [](const json::Object& s, InstallResult& r) { return AgentClient::ParseTome(s, r.tome); },
       [](InstallResult& r) { r.tome = TomeInfo(); }},
      {"game_dir",
       [](const json::Object& s, InstallResult& r) {
         return AgentClient::ParseInstallFolder(s, r.folder);
       },
       [](InstallResult& r) { r.folder = InstallFolderInfo(); }},
      {"language",
       [](const json::Object& s, InstallResult& r) {
         return AgentClient::ParseLanguages(s, r.languages);
       },
       [](InstallResult& r) { r.languages = LanguageInfo(); }},
  };
  // Stops at the first refused section. Parts handled before it keep what was read and parts after
  // it keep their earlier content, so after false the result is only partly updated. A form with
  // "eula" alone fills that part and resets the other three.
  for (const Section& section : kSections) {
    const json::UnknownElement* element = Member(form, section.name);
    if (element == nullptr) {
      section.reset(result);
      continue;
    }
    // A member that is present but null is not an object, so it fails the form; only a missing one
    // counts as a reset.
    if (!element->IsObject()) return false;
    if (!section.read(element->ConstCast<json::Object>(), result)) return false;
  }
  return true;
}

}  // namespace

// Gives the other source files the 32-bit case of the template, which is local to this one.
int32_t Detail::TruncateToInt32(double value) { return Truncate<int32_t>(value); }

// The two specific exceptions must be caught before json::Exception, their base, or their
// positions would be lost. The library counts lines and columns from zero, hence the added 1 in
// the printed lines.
bool AgentClient::ParseJson(const std::string& text, json::Object& object) {
  try {
    json::Reader::Read(text, object);
    return true;
  } catch (const json::Reader::ParseException& e) {
    printf("Caught json::ParseException: %s, Line/offset: %u/%u\n\n", e.what(),
           e.m_begin.line + 1, e.m_begin.column + 1);
  } catch (const json::Reader::ScanException& e) {
    printf("Caught json::ScanException: %s, Line/offset: %u/%u\n\n", e.what(),
           e.m_position.line + 1, e.m_position.column + 1);
  } catch (const json::Exception& e) {
    printf("Caught json::Exception: %s\n\n", e.what());
  }
  // Drops whatever was read before the fault, so a caller that gets false holds an empty object
  // and not half a reply.
  object = json::Object();
  return false;
}

bool AgentClient::ParseProgress(const json::Object& reply, UpdateProgressResult& result) {
  // `done` follows the state only when the reply names one; without it both keep their earlier
  // values. State 1004 sets `done`, and any other number clears it.
  if (ReadInteger(reply, "state", &result.state)) result.done = result.state == kStateComplete;
  ReadNumber(reply, "progress", &result.progress);
  ReadBool(reply, "playable", &result.playable);
  ReadInteger(reply, "error", &result.status);
  ReadString(reply, "error_message", &result.message);
  ReadNumbers(reply, "download_current", &result.download_current);
  ReadNumbers(reply, "download_total", &result.download_total);
  ReadNumbers(reply, "update_current", &result.update_current);
  ReadNumbers(reply, "update_total", &result.update_total);
  ReadInteger(reply, "download_rate", &result.download_rate);
  ReadNumbers(reply, "thresholds", &result.thresholds);
  // Goes to the same field as "error_message" and is read later, so the conflict address wins when
  // a reply has both. Swapping the two reads would reverse that.
  ReadString(reply, "conflict_uri", &result.message);
  ReadBool(reply, "background_download_available", &result.background_download_available);
  ReadBool(reply, "background_download_complete", &result.background_download_complete);
  // The requirements are read only for an error within this range, both ends included, so the
  // status has to be read before this point.
  if (result.status >= Shared::Codes::kFirstRequirement &&
      result.status <= Shared::Codes::kLastRequirement) {
    const json::UnknownElement* requirements = Member(reply, "system_requirements");
    if (requirements != nullptr && requirements->IsObject()) {
      for (const json::Object::Member& entry : requirements->ConstCast<json::Object>()) {
        // Unlike the lenient reads above, an entry that is not a string is not skipped here: the
        // cast raises a json::Exception, which the caller turns into code 7. Entries are stored by
        // name, so a repeated name overwrites the earlier text.
        result.system_requirements[entry.name] = entry.element.ConstCast<json::String>().Value();
      }
    }
  }
  return true;
}

bool AgentClient::ParseCorvaneUpdateProgress(const json::Object& reply,
                                             CorvaneUpdateProgressResult& result) {
  ReadInteger(reply, "state", &result.state);
  ReadInteger(reply, "error", &result.status);
  ReadNumber(reply, "progress", &result.progress);
  ReadBool(reply, "critical_update", &result.critical_update);
  ReadBool(reply, "update_applied", &result.update_applied);
  // Computed on each call from the state held in the result, so a reply without "state" is judged
  // by the state read before, where ParseProgress would leave `done` alone.
  result.done = result.state == kStateComplete;
  return true;
}

bool AgentClient::ParseVersion(const json::Object& reply, VersionResult& result) {
  // Kept local because only `done` is derived from it here. A reply without a state leaves `done`
  // as it was.
  int32_t state = 0;
  if (ReadInteger(reply, "state", &state)) {
    result.done = state == kStateComplete || state == kStateFinished;
  }
  // A check the Vedev refused, or one that failed, ends with its reason: without it the flow
  // would wait for a version that never comes.
  ReadInteger(reply, "error", &result.status);
  ReadBool(reply, "needs_rebase", &result.needs_rebase);
  ReadBool(reply, "playable", &result.playable);
  ReadBool(reply, "background_download_available", &result.background_download_available);
  ReadBool(reply, "background_download_complete", &result.background_download_complete);
  ReadInteger(reply, "build", &result.build);
  std::string local;
  if (ReadString(reply, "local_version", &local)) {
    const size_t dot = local.rfind('.');
    if (dot != std::string::npos) {
      int64_t build = 0;
      for (size_t i = dot + 1; i < local.size() && isdigit(static_cast<unsigned char>(local[i]));
           ++i) {
        // Capped at every digit, so a long run of digits ends at INT32_MAX and does not overflow.
        build = std::min<int64_t>(build * 10 + (local[i] - '0'), INT32_MAX);
      }
      result.local_build = static_cast<int32_t>(build);
    }
  }
  return true;
}

bool AgentClient::ParseGamePresent(const json::Object& reply, GamePresentResult& result) {
  // Set before the required members are checked, so it is true even when the reader answers false.
  result.installed = true;
  // The process id may stand at the top or inside an object named "1", and the top one wins. It is
  // optional: with neither, the field keeps its value and reading goes on.
  if (!ReadInteger(reply, "pid", &result.pid)) {
    const json::UnknownElement* first = Member(reply, "1");
    if (first != nullptr && first->IsObject()) {
      ReadInteger(first->ConstCast<json::Object>(), "pid", &result.pid);
    }
  }
  // The chain stops at the first failure, and members read before it stay in the result, so a
  // false answer comes with a partly filled one. An empty "installed_locales" array is accepted,
  // since only its presence is required.
  if (!ReadInteger(reply, "current_version", &result.current_version) ||
      !ReadString(reply, "install_dir", &result.install_dir) ||
      !ReadString(reply, "selected_locale", &result.selected_locale) ||
      !ReadString(reply, "patch_url", &result.patch_url) ||
      !ReadStrings(reply, "installed_locales", &result.installed_locales)) {
    return false;
  }
  // Named for products whose texts come in other languages than their data; none without.
  ReadStrings(reply, "display_locales", &result.display_locales);
  ReadInteger(reply, "expansion_level", &result.expansion_level);
  ReadString(reply, "selected_asset_locale", &result.selected_asset_locale);
  ReadBool(reply, "supports_multibox", &result.supports_multibox);
  ReadNumber(reply, "update_progress", &result.update_progress);
  ReadBool(reply, "background_download_available", &result.background_download_available);
  ReadBool(reply, "background_download_complete", &result.background_download_complete);
  return true;
}

// Neither member is required and the answer is true in any case, so a caller learns of a missing
// one only from the field left as it was.
bool AgentClient::ParseClientInfo(const json::Object& reply, CorvaneInfoResult& result) {
  ReadString(reply, "patch_url", &result.patch_url);
  ReadString(reply, "launch_path", &result.launch_path);
  return true;
}

bool AgentClient::ParseUpdateReply(const json::Object& reply, UpdateResult& result) {
  ReadInteger(reply, "error", &result.status);
  ReadString(reply, "conflict_uri", &result.message);
  // Asked after "error" has been read, so that the status of this reply counts. With an error
  // `done` is left as it was, not cleared.
  if (!result.HasError()) result.done = true;
  return true;
}

bool AgentClient::ParseLaunchReply(const json::Object& reply, LaunchResult& result) {
  // The presence of a numeric "error" decides, not its value: a reply without one sets `launched`,
  // while one with "error" 0 stores the 0 and leaves the flag alone.
  if (!ReadInteger(reply, "error", &result.status)) result.launched = true;
  ReadString(reply, "conflict_uri", &result.message);
  return true;
}

// A reply without the member leaves the flag as it was and is still answered with true.
bool AgentClient::ParseBackfillProgress(const json::Object& reply,
                                        BackfillProgressResult& result) {
  ReadBool(reply, "background_download_complete", &result.background_download_complete);
  return true;
}

bool AgentClient::ParseConnectionInfo(const json::Object& reply, ConnectionInfoResult& result) {
  // The figures lie in an object named after the product, so `result.uid` must be filled before
  // this reader runs.
  const json::UnknownElement* product = Member(reply, result.uid.c_str());
  // A reply that does not list the product is no failure: the answer is true and the figures stay
  // as they were.
  if (product == nullptr || !product->IsObject()) return true;
  const json::Object& figures = product->ConstCast<json::Object>();
  ReadInteger(figures, "total", &result.total);
  ReadNumber(figures, "completed", &result.completed);
  ReadInteger(figures, "downloaded", &result.downloaded);
  ReadInteger(figures, "download_rate", &result.download_rate);
  ReadString(figures, "local_address", &result.local_address);
  ReadString(figures, "public_address", &result.public_address);
  ReadInteger(figures, "p2p_download", &result.p2p_download);
  ReadInteger(figures, "p2p_download_rate", &result.p2p_download_rate);
  ReadInteger(figures, "direct_download", &result.direct_download);
  ReadInteger(figures, "direct_download_rate", &result.direct_download_rate);
  ReadInteger(figures, "uploaded", &result.uploaded);
  ReadInteger(figures, "upload_rate", &result.upload_rate);
  return true;
}

bool AgentClient::ParseInstallReply(const json::Object& reply, InstallTicketResult& result) {
  // An error ends the reading with true, because the reply itself was understood. The caller has
  // to look at the status: `ticket_accepted` is not set, and the addresses and the form are not
  // read.
  if (ReadInteger(reply, "error", &result.status)) return true;
  ReadString(reply, "result_uri", &result.result_uri);
  ReadString(reply, "response_uri", &result.response_uri);
  const json::UnknownElement* form = Member(reply, "form");
  // A missing form, or one that is not an object, is passed over and the ticket still counts as
  // accepted. Only a form that is there and has a refused section fails the reply.
  if (form != nullptr && form->IsObject() &&
      !ReadFormSections(form->ConstCast<json::Object>(), result)) {
    return false;
  }
  // Set last, so a refused form does not leave a ticket marked as accepted by this reply.
  result.ticket_accepted = true;
  return true;
}

// Takes the same form as ParseInstallReply, but does not read "result_uri" and clears the ticket
// flag where the other sets it.
bool AgentClient::ParseInstallDataReply(const json::Object& reply, InstallResult& result) {
  if (ReadInteger(reply, "error", &result.status)) return true;
  ReadString(reply, "response_uri", &result.response_uri);
  const json::UnknownElement* form = Member(reply, "form");
  // Without a form the reply is accepted early: the parts and `ticket_accepted` keep their earlier
  // values, whereas a form that is read resets the parts it does not name.
  if (form == nullptr || !form->IsObject()) return true;
  if (!ReadFormSections(form->ConstCast<json::Object>(), result)) return false;
  result.ticket_accepted = false;
  return true;
}

bool AgentClient::ParseOptions(const json::Object& reply, const CommandRecord& record,
                               ByteBuffer& buffer, int32_t httpStatus) {
  // Created before anything is read, so the defaults stand for options that the reply leaves out.
  GetOptionsResult* result = GetOptionsResult::Create(record, buffer);
  try {
    // An option the Vedev does not know (an older one) keeps its default.
    OptionalBool(reply, "p2penable", &result->p2penable);
    OptionalBool(reply, "ignorespeedtest", &result->ignorespeedtest);
    OptionalBool(reply, "backfillwhileplaying", &result->backfillwhileplaying);
    OptionalBool(reply, "backfillafterquitting", &result->backfillafterquitting);
  } catch (const json::Exception& e) {
    throw EngineException(kErrorBadReply, e.what());
  }
  return true;
}

bool AgentClient::ParseAgentRunning(const json::Object& reply, const CommandRecord& record,
                                    ByteBuffer& buffer, int32_t httpStatus) {
  // Created before the status is looked at, so that a 404 too leaves a result in the buffer. Its
  // authorization is then not filled from the reply, and AgentRunning takes a token only from a
  // non-empty one.
  AgentPresentResult* result = AgentPresentResult::Create(record, buffer);
  if (httpStatus == 404) return true;
  ReadString(reply, "authorization", &result->authorization);
  ReadInteger(reply, "pid", &result->pid);
  return true;
}

bool AgentClient::ParseConfigAgentReply(const json::Object& reply, const CommandRecord& record,
                                        ByteBuffer& buffer, int32_t httpStatus) {
  ConfigAgentResult* result = ConfigAgentResult::Create(record, buffer);
  // The Vedev refuses a folder it cannot take with 200 and its error as well as with an error
  // status; an error status must name the error.
  if (httpStatus >= 400 && httpStatus <= 499) {
    try {
      // Strict on purpose of the rule above: a missing "error", or one that is not a number,
      // raises and becomes code 7. With 400 and no "error" the command therefore fails, while with
      // 200 and no "error" the branch below leaves the status as it was.
      result->status = Truncate<int32_t>(reply["error"].ConstCast<json::Number>().Value());
    } catch (const json::Exception& e) {
      throw EngineException(kErrorBadReply, e.what());
    }
  } else {
    ReadInteger(reply, "error", &result->status);
  }
  // The file is named when the Vedev knows it; the error alone still says what failed.
  ReadString(reply, "file", &result->message);
  return true;
}

bool AgentClient::ParseEula(const json::Object& section, EulaInfo& part) {
  // Starts from the defaults, so values of an earlier answer do not survive in members this one
  // leaves out. No member is required, and even an empty section is accepted.
  part = EulaInfo();
  ReadString(section, "url", &part.url);
  ReadBool(section, "eula", &part.eula);
  ReadInteger(section, "error", &part.error);
  return true;
}

bool AgentClient::ParseTome(const json::Object& section, TomeInfo& part) {
  // Reset first, so the test at the end judges this section alone and not a source left from an
  // earlier one. An "error" of 2 without a source passes; an empty section, or one with just
  // "error" 0, is refused.
  part = TomeInfo();
  ReadInteger(section, "error", &part.error);
  ReadString(section, "tome_path", &part.tome_path);
  ReadString(section, "tome_dir", &part.tome_dir);
  ReadString(section, "tome_torrent", &part.tome_torrent);
  // The Vedev's first answer names no source yet, only the error that asks for one.
  return !part.tome_path.empty() || !part.tome_dir.empty() || !part.tome_torrent.empty() ||
         part.error != 0;
}

bool AgentClient::ParseInstallFolder(const json::Object& section, InstallFolderInfo& part) {
  // Reset before the emptiness test, so a refused section leaves defaults behind. The test counts
  // members, not known ones: a section with a single unknown member is accepted and changes
  // nothing further.
  part = InstallFolderInfo();
  // The space is named once the Vedev knows the install's size; an answer to a chosen folder
  // may name only the folder. A section that names nothing says nothing and is refused.
  if (section.Empty()) return false;
  ReadInteger(section, "required_space", &part.required_space);
  ReadString(section, "default", &part.default_dir);
  ReadString(section, "dirname", &part.dirname);
  ReadString(section, "game_dir", &part.game_dir);
  ReadBool(section, "replace_install", &part.replace_install);
  ReadInteger(section, "warning", &part.warning);
  ReadInteger(section, "error", &part.error);
  return true;
}

bool AgentClient::ParseLanguages(const json::Object& section, LanguageInfo& part) {
  part.defaults.clear();
  part.list.clear();
  part.language.clear();
  part.error = 0;
  // The answer to a chosen language may name the choice alone.
  const bool listed = ReadStrings(section, "list", &part.list);
  ReadStrings(section, "default", &part.defaults);
  // The read stands on the left of && so that it runs in any case; with `listed` first, a section
  // that has a list would skip its chosen language. A section with "language" alone passes, one
  // with "default" alone is refused before its error is read, and an empty "list" array counts as
  // listed.
  if (!ReadStrings(section, "language", &part.language) && !listed) return false;
  ReadInteger(section, "error", &part.error);
  return true;
}

}  // namespace Corvane
