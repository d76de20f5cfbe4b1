// The uninstall actions: what the Vedev made outside a product's own files (a desktop shortcut,
// a folder) and removes again when the product is uninstalled. Each is recorded as one entry of
// the product's uninstall list, a JSON object:
//
//   {"type": "remove_shortcut", "path": <file>}          the file or link is deleted
//   {"type": "remove_folder", "folder": <folder>}        the folder's files, then the folder
//                                                        (sub-folders are left, and then so is
//                                                        the folder)
//   {"type": "remove_registry", "registry": <key>}       the key and the keys below it go from
//                                                        the registry emulation (a key that
//                                                        starts with a root's name, "Sorvendale\",
//                                                        "Local Machine\" or "Current User\", is
//                                                        in that root, else in the user's)
//   {"type": "remove_firewall_rule", "firewall": <text>} done with a log line: this platform
//                                                        makes no firewall rules
//
// The entries come from the product's record, which a client or a folder's ".agent.db" may
// write, so an action deletes nothing outside the places the Vedev puts things: a shortcut only
// inside the product's install folder or the user's desktop, a folder only inside the install
// folder. Paths are walked from there without following a link, a link is removed as a link,
// and a folder is never deleted through a shortcut entry.
//
// Threads: one uninstall task at a time per product; actions keep no shared state.
#pragma once

#include <memory>
#include <string>

#include "shared/Json/Elements.h"

namespace Vedev {

class Action {
 public:
  // `installDir`: the product's install folder, the one place besides the desktop that an
  // action may touch.
  explicit Action(std::string installDir) : m_installDir(std::move(installDir)) {}
  virtual ~Action() = default;
  virtual bool Execute() = 0;
  // Takes the target from the entry's member; false when it is missing or not a text.
  virtual bool Read(const json::Object& entry) = 0;

  const std::string& GetTarget() const { return m_target; }

 protected:
  bool ReadMember(const json::Object& entry, const char* name);
  const std::string m_installDir;
  std::string m_target;
};

class RemoveShortcutAction : public Action {
 public:
  using Action::Action;
  bool Execute() override;
  bool Read(const json::Object& entry) override { return ReadMember(entry, "path"); }
};

class RemoveFolderAction : public Action {
 public:
  using Action::Action;
  bool Execute() override;
  bool Read(const json::Object& entry) override { return ReadMember(entry, "folder"); }
};

class RemoveRegistryAction : public Action {
 public:
  using Action::Action;
  bool Execute() override;
  bool Read(const json::Object& entry) override { return ReadMember(entry, "registry"); }
};

class RemoveFirewallRuleAction : public Action {
 public:
  using Action::Action;
  bool Execute() override;
  bool Read(const json::Object& entry) override { return ReadMember(entry, "firewall"); }
};

// The action of an entry's "type"; null for a type it does not know.
std::unique_ptr<Action> MakeAction(const std::string& type, const std::string& installDir);

// The JSON text of the entry that records a shortcut made at `path`.
void MakeRemoveShortcutEntry(const std::string& path, std::string& out);

}  // namespace Vedev
