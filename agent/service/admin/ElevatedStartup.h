// The elevated instance's part of the Vedev's start-up.
//
// An elevated instance (--adminport= with a port) runs the start-up with three calls of its own:
//   resource tree        BuildAdminResourceTree: "/" with "/admin" in place of the normal tree;
//   HTTP server          PrepareElevatedAdmission: the parent's user and the admission for the
//                        instance, whatever --nohttpauth and --allowexternip say;
//   after registering    SetParentToken (AdminGate.h) with the token the instance issued the
//                        parent when it registered there.
// From then on /admin answers the parent alone (AdminGate.h).
//
// Threads: the main loop thread, during start-up.
#pragma once

namespace Vedev {
struct AdmissionConfig;
}  // namespace Vedev

namespace Vedev::Admin {

// Records the parent's user (ElevatingUser) and sets `admission` for the instance
// (ConfigureElevatedAdmission).
void PrepareElevatedAdmission(AdmissionConfig* admission);

// The resource tree of an elevated instance: "/" (made and inserted, persistent, when the
// database has none) with a new "admin" child (not persistent) at every start, and the build
// channel in the channel global. False when there is no database.
bool BuildAdminResourceTree();

}  // namespace Vedev::Admin
