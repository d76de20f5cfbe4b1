// The install handshake: the questions an install still needs answered before it starts (the
// licence agreement, where the install data comes from, the target folder, the languages, the
// machine's minimum requirements), and the client's answers, checked at every step.
//
// The install task's handler owns one handshake and calls, for every POST of the exchange,
// ReadForm (the posted answers, then the checks), and when that returned true WriteForm (the
// stored form updated by the post, kept by the handler) and WriteResponse (the next form, or,
// once every check passes and the client asked to finalize, the product's future resource). The
// install starts once IsFinalized holds. The installer component later reads the answers
// through GetInstallSettings and GetInstallForm.
//
// Answers accumulate over the posts; lists are replaced whole; the checks recompute their codes
// every time, and a post without "finalized": true, or one that fails a check, makes the
// handshake incomplete again (unless "preinstalled": true, which completes it unchecked).
//
// Codes in the form: 701 licence not accepted, 702 no data source, 703 no target folder, 704 a
// selected locale that is not among the chosen languages, 800 a refused folder or path, 801 not
// enough free space, 802/807 a missing data file (on removable media / elsewhere), 804 the system
// folder, 806 no access (a warning for the target folder), 808 a folder name of 1024 bytes or
// more; in "user_hardware": 2511 system version, 2512 memory, 2513 processor too slow.
//
// Threads: no lock of its own; its owner calls it on one request worker at a time, and the
// installer reads it only after the handshake completed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/Json/Elements.h"

struct OSVersion;

namespace Vedev {

class InstallerHandshaking {
 public:
  struct SystemRequirements {
    std::string requiredSystemVersion;  // "a.b.c.d"
    std::string requiredServicePack;    // "a.b"
    uint64_t requiredRam = 0;           // MiB; 0: none
    std::vector<uint64_t> requiredCpuSpeed;  // MHz, indexed by the number of physical cores
  };
  struct UserHardware {
    std::string systemVersion;
    uint64_t ram = 0;
    int32_t numCores = 1;
    uint64_t cpuSpeed = 0;
    int32_t error = 0;
  };
  struct InstallSettings {
    std::string product;
    std::string patchUrl;
    double installProgressSpeed = 1.0;
    std::vector<int64_t> installProgressInfo;
    std::vector<int64_t> downloadProgressInfo;
    bool preinstalled = false;
    SystemRequirements requirements;
    UserHardware hardware;
  };
  struct EulaSection {
    std::string url;
    bool eula = false;
    int32_t error = 0;
  };
  struct TomeSection {
    std::string tomeDir;
    std::string tomePath;
    std::string tomeTorrent;
    int32_t error = 0;
  };
  struct GameDirSection {
    std::string defaultDir;
    std::string dirname;
    std::string gameDir;
    int64_t requiredSpace = -1;  // bytes; -1: unset
    int32_t error = 0;
    int32_t warning = 0;
  };
  struct LanguageSection {
    std::vector<std::string> defaults;
    std::vector<std::string> list;
    std::vector<std::string> language;
    std::string selectedLocale;
    std::string selectedAssetLocale;
    int32_t error = 0;
  };
  struct InstallForm {
    EulaSection eula;
    TomeSection tome;
    GameDirSection gameDir;
    LanguageSection language;
    std::string shortcut;
  };

  // What the checks ask of the machine. Defaults: the running system.
  struct Machine {
    std::function<void(OSVersion* version)> osVersion;
    std::function<uint64_t()> memoryBytes;
    std::function<int32_t()> physicalCores;
    std::function<uint64_t()> cpuHertz;
    std::function<int64_t(const std::string& folder)> freeSpace;
    std::function<bool(const std::string& path)> ejectable;
  };
  static void SetMachineForTesting(Machine machine);
  static void ResetMachineForTesting();

  InstallerHandshaking();
  ~InstallerHandshaking();
  InstallerHandshaking(const InstallerHandshaking&) = delete;
  InstallerHandshaking& operator=(const InstallerHandshaking&) = delete;

  // Reads the posted object and validates; false when a member had a form the readers refuse
  // (what was read and the validation stand all the same).
  bool ReadForm(const json::Object& body, const std::string& uid);
  // The stored form updated by the posted body.
  json::Object WriteForm(const json::Object& body, const json::Object& storedForm) const;
  // The handshake's answer members.
  void WriteResponse(json::Object& response, const std::string& uid) const;
  bool IsFinalized() const;
  const InstallSettings& GetInstallSettings() const;
  const InstallForm& GetInstallForm() const;

  // ---- The checks (public for their callers' tests) ----
  bool CheckGameDirSection();
  bool CheckTomeSection();
  bool CheckLanguageSection();
  bool CheckMinimumSpecification();
  // 0, or the code of a data-source path; kind 2 a tome_dir, 1 a tome_path.
  static int32_t IsTomePathComplete(const std::string& path, int32_t kind);
  // The nearest existing folder at or above the path, with one trailing separator.
  static bool FindExistingParentFolder(const std::string& path, std::string& folder);

 private:
  struct State {
    std::string uid;
    bool complete = false;
    bool finalizeRequested = false;  // cleared at every ReadForm and by a failed check
    InstallSettings settings;
    InstallForm form;
  };
  bool ReadFormObject(const json::Object& form);
  bool ReadSystemRequirements(const json::Object& object);
  void Validate();

  std::unique_ptr<State> m_state;
};

}  // namespace Vedev
