#include "agent/products/InstallerHandshaking.h"

#include <strings.h>

#include <cmath>
#include <limits>

#include "agent/service/util/Util.h"

namespace Vedev {

namespace {

bool Is(const std::string& name, const char* word) { return strcasecmp(name.c_str(), word) == 0; }

const std::string& Text(const json::UnknownElement& element) {
  return element.ConstCast<json::String>().Value();
}

bool Flag(const json::UnknownElement& element) {
  return element.ConstCast<json::Boolean>().Value();
}

// A number cut to a signed 64-bit integer (0 outside its range or not a number).
int64_t Whole(const json::UnknownElement& element) {
  if (!element.IsNumber()) {
    return 0;
  }
  const double value = element.ConstCast<json::Number>().Value();
  if (!(value > -9.2e18 && value < 9.2e18)) {
    return 0;
  }
  return static_cast<int64_t>(value);
}

std::vector<std::string> Texts(const json::Array& array) {
  std::vector<std::string> texts;
  for (const json::UnknownElement& element : array) {
    texts.push_back(element.IsString() ? Text(element) : std::string());
  }
  return texts;
}

std::vector<int64_t> Wholes(const json::Array& array) {
  std::vector<int64_t> numbers;
  for (const json::UnknownElement& element : array) {
    numbers.push_back(Whole(element));
  }
  return numbers;
}

json::Array TextArray(const std::vector<std::string>& texts) {
  json::Array array;
  for (const std::string& text : texts) {
    array.Insert(json::UnknownElement(text));
  }
  return array;
}

// Posted values win; the stored side's order first, then what only the post holds.
json::Object MergeObjects(const json::Object& stored, const json::Object& posted) {
  json::Object merged = stored;
  for (const json::Object::Member& member : posted) {
    auto found = merged.Find(member.name);
    if (found != merged.end() && found->element.IsObject() && member.element.IsObject()) {
      found->element = MergeObjects(found->element.ConstCast<json::Object>(),
                                    member.element.ConstCast<json::Object>());
    } else {
      merged[member.name] = member.element;
    }
  }
  return merged;
}

// object[name] as an object, made (or put in place of another kind) when needed.
json::Object& Child(json::Object& object, const char* name) {
  json::UnknownElement& element = object[name];
  if (!element.IsObject()) {
    element = json::Object();
  }
  return element.Cast<json::Object>();
}

void SetFormMember(json::Object& result, const char* section, const std::string& name,
                   const json::UnknownElement& value) {
  Child(Child(result, "form"), section)[name] = value;
}

}  // namespace

InstallerHandshaking::InstallerHandshaking() : m_state(std::make_unique<State>()) {}
InstallerHandshaking::~InstallerHandshaking() = default;

bool InstallerHandshaking::IsFinalized() const { return m_state->complete; }
const InstallerHandshaking::InstallSettings& InstallerHandshaking::GetInstallSettings() const {
  return m_state->settings;
}
const InstallerHandshaking::InstallForm& InstallerHandshaking::GetInstallForm() const {
  return m_state->form;
}

bool InstallerHandshaking::ReadForm(const json::Object& body, const std::string& uid) {
  State& state = *m_state;
  InstallForm& form = state.form;
  InstallSettings& settings = state.settings;
  state.uid = uid;
  state.finalizeRequested = false;
  bool ok = true;
  for (const json::Object::Member& member : body) {
    const std::string& name = member.name;
    const json::UnknownElement& value = member.element;
    if (value.IsString()) {
      if (Is(name, "tome_dir")) form.tome.tomeDir = Text(value);
      else if (Is(name, "tome_path")) form.tome.tomePath = Text(value);
      else if (Is(name, "tome_torrent")) form.tome.tomeTorrent = Text(value);
      else if (Is(name, "game_dir")) form.gameDir.gameDir = Text(value);
      else if (Is(name, "shortcut")) form.shortcut = Text(value);
      else if (Is(name, "selected_locale")) form.language.selectedLocale = Text(value);
      else if (name == "selected_asset_locale") form.language.selectedAssetLocale = Text(value);
      else if (Is(name, "product")) settings.product = Text(value);
      else if (Is(name, "patch_url")) settings.patchUrl = Text(value);
    } else if (value.IsNumber()) {
      if (Is(name, "install_progress_speed")) {
        settings.installProgressSpeed = value.ConstCast<json::Number>().Value();
      }
    } else if (value.IsArray()) {
      const json::Array& array = value.ConstCast<json::Array>();
      if (Is(name, "language")) form.language.language = Texts(array);
      else if (Is(name, "install_progress_info")) settings.installProgressInfo = Wholes(array);
      else if (Is(name, "download_progress_info")) settings.downloadProgressInfo = Wholes(array);
    } else if (value.IsBool()) {
      if (Is(name, "eula")) form.eula.eula = Flag(value);
      else if (Is(name, "finalized")) state.finalizeRequested = Flag(value);
      else if (Is(name, "preinstalled")) settings.preinstalled = Flag(value);
    } else if (value.IsObject()) {
      const json::Object& object = value.ConstCast<json::Object>();
      if (Is(name, "form")) ok = ReadFormObject(object) && ok;
      else if (Is(name, "system_requirements")) ok = ReadSystemRequirements(object) && ok;
    }
    // A "form" that is no object is a form the client got wrong.
    if (!value.IsObject() && Is(name, "form")) {
      ok = false;
    }
  }
  Validate();
  return ok;
}

bool InstallerHandshaking::ReadFormObject(const json::Object& form) {
  State& state = *m_state;
  InstallForm& sections = state.form;
  bool ok = true;
  for (const json::Object::Member& member : form) {
    const std::string& name = member.name;
    const json::UnknownElement& value = member.element;
    if (value.IsBool()) {
      if (Is(name, "finalized")) state.finalizeRequested = Flag(value);
      else if (!Is(name, "force_install")) ok = false;
      continue;
    }
    if (!value.IsObject()) {
      ok = false;
      continue;
    }
    const json::Object& section = value.ConstCast<json::Object>();
    for (const json::Object::Member& entry : section) {
      const std::string& key = entry.name;
      const json::UnknownElement& item = entry.element;
      if (Is(name, "eula")) {
        if (item.IsBool()) {
          if (Is(key, "eula")) sections.eula.eula = Flag(item);
        } else if (item.IsString()) {
          if (Is(key, "url")) sections.eula.url = Text(item);
        } else {
          ok = false;
        }
      } else if (Is(name, "tome_path")) {
        if (!item.IsString()) ok = false;
        else if (Is(key, "tome_dir")) sections.tome.tomeDir = Text(item);
        else if (Is(key, "tome_path")) sections.tome.tomePath = Text(item);
        else if (Is(key, "tome_torrent")) sections.tome.tomeTorrent = Text(item);
      } else if (Is(name, "game_dir")) {
        GameDirSection& dir = sections.gameDir;
        if (item.IsNumber()) {
          if (Is(key, "required_space")) dir.requiredSpace = Whole(item);
        } else if (!item.IsString()) {
          ok = false;
        } else if (Is(key, "default")) {
          dir.defaultDir.clear();
          if (Is(Text(item), "Applications")) Util::GetApplicationsFolder(dir.defaultDir, 1);
        } else if (Is(key, "dirname")) {
          dir.dirname = Text(item);
        } else if (Is(key, "game_dir") && !Is(Text(item), dir.gameDir.c_str())) {
          dir.gameDir = Text(item);
        }
      } else if (Is(name, "language")) {
        LanguageSection& language = sections.language;
        if (item.IsArray()) {
          const json::Array& array = item.ConstCast<json::Array>();
          if (Is(key, "default")) language.defaults = Texts(array);
          else if (Is(key, "list")) language.list = Texts(array);
          else if (Is(key, "language")) language.language = Texts(array);
        } else if (item.IsString()) {
          if (Is(key, "selected_locale")) language.selectedLocale = Text(item);
          else if (Is(key, "selected_asset_locale")) language.selectedAssetLocale = Text(item);
        } else {
          ok = false;
        }
      }
    }
  }
  return ok;
}

bool InstallerHandshaking::ReadSystemRequirements(const json::Object& object) {
  SystemRequirements& requirements = m_state->settings.requirements;
  bool ok = true;
  for (const json::Object::Member& member : object) {
    const std::string& name = member.name;
    const json::UnknownElement& value = member.element;
    if (value.IsString()) {
      if (Is(name, "required_system_version")) requirements.requiredSystemVersion = Text(value);
      else if (Is(name, "required_service_pack")) requirements.requiredServicePack = Text(value);
    } else if (value.IsNumber()) {
      const uint64_t number = static_cast<uint64_t>(Whole(value));
      if (Is(name, "required_ram")) requirements.requiredRam = number;
      else if (Is(name, "required_cpu_speed")) requirements.requiredCpuSpeed.push_back(number);
    } else if (value.IsArray()) {
      if (Is(name, "required_cpu_speed")) {
        for (const json::UnknownElement& speed : value.ConstCast<json::Array>()) {
          if (speed.IsNumber()) {
            requirements.requiredCpuSpeed.push_back(static_cast<uint64_t>(Whole(speed)));
          }
        }
      }
    } else {
      ok = false;
    }
  }
  return ok;
}

void InstallerHandshaking::Validate() {
  State& state = *m_state;
  if (state.settings.preinstalled) {
    state.complete = true;
    return;
  }
  bool passed = CheckGameDirSection();
  passed = CheckLanguageSection() && passed;
  passed = CheckTomeSection() && passed;
  state.form.eula.error = state.form.eula.eula ? 0 : 701;
  passed = state.form.eula.error == 0 && passed;
  passed = CheckMinimumSpecification() && passed;
  if (passed) {
    state.complete = state.finalizeRequested;
  } else {
    state.finalizeRequested = false;
    state.complete = false;
  }
}

bool InstallerHandshaking::CheckLanguageSection() {
  LanguageSection& language = m_state->form.language;
  language.error = 0;
  for (const std::string* selected : {&language.selectedLocale, &language.selectedAssetLocale}) {
    if (selected->empty()) {
      continue;
    }
    bool chosen = false;
    for (const std::string& entry : language.language) {
      chosen = chosen || Is(entry, selected->c_str());
    }
    if (!chosen) {
      language.error = 704;
      break;
    }
  }
  return language.error == 0;
}

json::Object InstallerHandshaking::WriteForm(const json::Object& body,
                                             const json::Object& storedForm) const {
  json::Object result = storedForm;
  for (const json::Object::Member& member : body) {
    const std::string& name = member.name;
    const json::UnknownElement& value = member.element;
    if (value.IsString() && (name == "tome_dir" || name == "tome_path" || name == "tome_torrent")) {
      SetFormMember(result, "tome_path", name, value);
    } else if (value.IsString() && name == "game_dir") {
      SetFormMember(result, "game_dir", "game_dir", value);
    } else if (value.IsArray() && name == "language") {
      SetFormMember(result, "language", "language", value);
    } else if (value.IsBool() && name == "eula") {
      SetFormMember(result, "eula", "eula", value);
    } else if (value.IsString() &&
               (name == "selected_locale" || name == "selected_asset_locale")) {
      SetFormMember(result, "language", name, value);
    } else if (value.IsObject()) {
      auto stored = result.Find(name);
      const json::Object empty;
      const json::Object& base = stored != result.end() && stored->element.IsObject()
                                     ? stored->element.ConstCast<json::Object>()
                                     : empty;
      result[name] = MergeObjects(base, value.ConstCast<json::Object>());
    } else {
      result[name] = value;
    }
  }
  return result;
}

void InstallerHandshaking::WriteResponse(json::Object& response, const std::string& uid) const {
  const State& state = *m_state;
  if (!uid.empty()) {
    response["response_uri"] = "/install/" + uid;
    if (state.complete) {
      response["result_uri"] = "/game/" + uid;
    }
  }
  if (state.complete) {
    return;
  }
  const InstallForm& form = state.form;
  json::Object built;
  int count = 0;
  auto section = [&](const char* name, json::Object& object, int entries) {
    if (entries > 0) {
      built[name] = object;
      count += entries;
    }
  };
  {
    json::Object eula;
    int entries = 1;
    if (!form.eula.url.empty()) {
      eula["url"] = form.eula.url;
      ++entries;
    }
    eula["eula"] = form.eula.eula;
    if (form.eula.error != 0) {
      eula["error"] = form.eula.error;
      ++entries;
    }
    section("eula", eula, entries);
  }
  {
    json::Object tome;
    int entries = 0;
    for (auto [key, text] : {std::pair{"tome_path", &form.tome.tomePath},
                             std::pair{"tome_dir", &form.tome.tomeDir},
                             std::pair{"tome_torrent", &form.tome.tomeTorrent}}) {
      if (!text->empty()) {
        tome[key] = *text;
        ++entries;
      }
    }
    if (form.tome.error != 0) {
      tome["error"] = form.tome.error;
      ++entries;
    }
    section("tome_path", tome, entries);
  }
  {
    const GameDirSection& dir = form.gameDir;
    json::Object gameDir;
    int entries = 0;
    for (auto [key, text] : {std::pair{"default", &dir.defaultDir},
                             std::pair{"game_dir", &dir.gameDir},
                             std::pair{"dirname", &dir.dirname}}) {
      if (!text->empty()) {
        gameDir[key] = *text;
        ++entries;
      }
    }
    if (dir.requiredSpace > 0) {
      gameDir["required_space"] = static_cast<double>(dir.requiredSpace);
      ++entries;
    }
    for (auto [key, code] : {std::pair{"error", dir.error}, std::pair{"warning", dir.warning}}) {
      if (code != 0) {
        gameDir[key] = code;
        ++entries;
      }
    }
    section("game_dir", gameDir, entries);
  }
  {
    const LanguageSection& language = form.language;
    json::Object object;
    int entries = 0;
    for (auto [key, list] : {std::pair{"default", &language.defaults},
                             std::pair{"list", &language.list},
                             std::pair{"language", &language.language}}) {
      if (!list->empty()) {
        object[key] = TextArray(*list);
        entries += static_cast<int>(list->size());
      }
    }
    object["selected_locale"] = language.selectedLocale;
    object["selected_asset_locale"] = language.selectedAssetLocale;
    if (language.error != 0) {
      object["error"] = language.error;
      ++entries;
    }
    section("language", object, entries);
  }
  if (!state.finalizeRequested) {
    built["finalized"] = false;
    ++count;
  }
  if (count > 0) {
    response["form"] = built;
  }

  const SystemRequirements& requirements = state.settings.requirements;
  json::Object required;
  int requiredCount = 0;
  if (!requirements.requiredSystemVersion.empty()) {
    required["required_system_version"] = requirements.requiredSystemVersion;
    ++requiredCount;
  }
  if (!requirements.requiredServicePack.empty()) {
    required["required_service_pack"] = requirements.requiredServicePack;
    ++requiredCount;
  }
  if (requirements.requiredRam != std::numeric_limits<uint64_t>::max()) {
    required["required_ram"] = static_cast<double>(requirements.requiredRam);
    ++requiredCount;
  }
  if (!requirements.requiredCpuSpeed.empty()) {
    required["required_cpu_speed"] = static_cast<double>(requirements.requiredCpuSpeed.front());
    ++requiredCount;
  }
  const UserHardware& hardware = state.settings.hardware;
  json::Object measured;
  int measuredCount = 0;
  if (!hardware.systemVersion.empty()) {
    measured["system_version"] = hardware.systemVersion;
    ++measuredCount;
  }
  for (auto [key, value] : {std::pair{"ram", hardware.ram}, std::pair{"cpu_speed", hardware.cpuSpeed}}) {
    if (value != 0) {
      measured[key] = static_cast<double>(value);
      ++measuredCount;
    }
  }
  if (hardware.error != 0) {
    measured["error"] = hardware.error;
    ++measuredCount;
  }
  if (measuredCount > 0) {
    measured["num_cores"] = hardware.numCores;
    if (requiredCount > 0) {
      response["system_requirements"] = required;
    }
    response["user_hardware"] = measured;
  }
}

}  // namespace Vedev
