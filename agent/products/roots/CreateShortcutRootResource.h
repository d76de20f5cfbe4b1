// "/createshortcut": puts a shortcut to an installed product on the user's desktop.
//
//   POST /createshortcut {"uid": <uid>, "title": <the shortcut's file name>}
//     no uid (or not a text)      400 {"error": 2312}
//     unknown uid or folder gone  {"error": 2421}
//     every shortcut made         {"error": 0}
//     a shortcut not made         {"error": 2400}
//
// The title is cut before its first character that a file name may not hold (* / : > < | ? "
// and, so that no title climbs out of the desktop, \); an empty title, "." or ".." makes no
// shortcut. The link points at the product's shortcut target (normally its launcher) and is made
// through the elevated-command client; each link made is recorded in the product's uninstall
// list ({"type": "remove_shortcut", "path": <link>}) so that the uninstall removes it. Of the two
// desktop folder kinds, the second is written again only when a file already stands there.
//
// Threads: request workers.
#pragma once

#include <string>

#include "agent/service/resources/RootResources.h"

namespace Vedev {

class Product;

class CreateShortcutRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "createshortcut";

  explicit CreateShortcutRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;

  // The title cut before its first refused character.
  static std::string CutTitle(const std::string& title);
};

}  // namespace Vedev
