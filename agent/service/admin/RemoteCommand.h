// The commands that the Vedev hands to its elevated instance, and the factory that rebuilds one
// from the body of a POST to /admin.
//
// A command is a small counted object: it writes itself as JSON, is read back on the other side
// and runs there (or, when the sender may do the work itself, in the sender's own process). Its
// JSON form is one object with one member named by the command's key, holding an object of the
// command's fields:
//
//   {"create_folder": {"folder_path": "/Games/Quest"}}        {"ping_task": {}}
//
// Reading a command (ReadJson) walks the members of the given object in order; a member counts
// when its name equals a field's name ignoring case and its value has the field's kind (string,
// number, boolean, array). A later member overwrites an earlier one, but a list grows. Numbers
// are cut to the field's width toward zero (a negative number becomes a negative bit set, and
// wraps in an unsigned field); a list element that is not a string throws json::Exception
// "Bad cast", and the command is then not to be run. Fields no member sets keep their empty
// defaults.
//
// Ownership and threads: a command starts with no reference; every holder takes one while it uses
// the command (Scoped), and the last release destroys it. A command is used by one thread at a
// time; commands keep no shared state, so different commands run at once on different threads.
#pragma once

#include <cstdint>

#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"
#include "shared/Json/Elements.h"

namespace Vedev::Admin {

// The error of an answer to a command that ran and failed.

class BaseRemoteCommand : public Quillmar::Lock::RefCounted {
 public:
  // Runs the command in the calling process: logs its "Executing operation: " line (all but
  // ping_task and disable_firewall), then performs its one operation. True on success; a refused
  // or failed operation answers false and is logged where it failed. Paths of file commands must
  // lie inside the allowed folders (AllowedRoots.h).
  virtual bool Execute() = 0;
  // Appends the command's member (its key, holding its fields) at the end of `object`.
  virtual void WriteJson(json::Object& object) const = 0;
  // Sets the fields from the members of `object` by the rules above.
  virtual void ReadJson(const json::Object& object) = 0;
  // The key; "invalid_task" for a class without one.
  virtual const char* GetName() const { return "invalid_task"; }
};

// Rebuilds a command from a request body. Each member whose value is an object is looked at in
// order: a name that equals a key ignoring case makes a new command of that class in place of
// the one held so far, and the held command then reads the member's object. Members of other
// kinds are skipped. Null when no member named a command. Throws json::Exception ("Bad cast")
// when a list member holds something other than strings.
Scoped<BaseRemoteCommand> CreateCommand(const json::Object& body);

}  // namespace Vedev::Admin
