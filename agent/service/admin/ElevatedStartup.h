// The elevated instance's part of the Vedev's start-up.
//
// An elevated instance (--adminport= with a port) runs its start-up with these pieces:
//   before the server    SetParentUser(ElevatingUser()); BuildAdminResourceTree();
//   its server           Vedev::HandleHttpRequest with an AdmissionConfig made by
//                        ConfigureElevatedAdmission (token only, the parent's user only);
//   after registering    SetParentToken(the token it issued the parent at registration).
// From then on /admin answers the parent alone (AdminGate.h).
//
// Threads: the main loop thread, during start-up.
#pragma once

namespace Vedev::Admin {

// The resource tree of an elevated instance: "/" (made and inserted, persistent, when the
// database has none) with a new "admin" child (not persistent) at every start, and the build
// channel in the channel global. False when there is no database.
bool BuildAdminResourceTree();

}  // namespace Vedev::Admin
