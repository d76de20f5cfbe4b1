// What the Vedev's start-up wires in for the products: the database hook that makes the products'
// resources from agent.db, the maker of their stored tasks, and their roots under "/".
//
// The start-up code adds AddProductHooks to the database hooks before the database opens, hands
// MakeStoredProductTask to the task resources as their StoredTaskMaker, and calls
// AddProductRoots once the tree's root "/" exists. Start-up thread only.
#pragma once

#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/Database.h"
#include "shared/Json/Elements.h"

namespace Vedev {

class IAsyncHandler;

// Makes "game" (GameResource), "download" (DownloadResource) and the roots' entries
// ("gameroot", "updateroot", "versionroot", "optionroot", "createshortcut", "uninstallroot",
// "gamesessionroot", "backfillroot", "installroot", "registerroot", "repairroot"), the words
// compared ignoring case; any other word goes to the hook that was there before, if any.
void AddProductHooks(DatabaseHooks& hooks);

// The handler of a stored task: "update" (the on-demand updater), "simple_update",
// "hdfile_repairondemand" (the repair), "backfill" and "uninstall" admit their operation (update
// 2, repair 5, background download 7, uninstall 6) on the product of the uid first and hold it;
// "install" makes the installer of the uid; "register" the registration by the URL of its
// stored config. Null when the product is gone, the admission does not answer "start", the
// services make no such handler, the registration has no URL, or the type is unknown.
Scoped<IAsyncHandler> MakeStoredProductTask(const std::string& type, const std::string& uid,
                                            const json::Object* config);

// Adds "game", "update", "version", "option", "createshortcut", "uninstall", "gamesession",
// "backfill", "install", "register" and "repair" to `root` when it has no such children.
void AddProductRoots(CompositeResource& root);

// The Launcher's own product, which every Launcher asks for first (GET /game/client: its patch
// URL and launch path). No install makes it, so a Vedev makes it at start-up when "/game" lacks
// it: uid and product "client", update method "client update", the given patch URL (the Vedev's
// own, so that both update from one server), the Launcher bundle "Quillmar Launcher.app" as its
// launch and version path, installed in `folder` (made when missing, with its ".agent.db"). A
// product already there is left as it is. False when there is no "/game" or the folder cannot
// be made.
inline constexpr const char* kLauncherProductUid = "client";
bool EnsureLauncherProduct(const std::string& folder, const std::string& patchUrl);

}  // namespace Vedev
