/*
 * Makes desktop links to a product's target and records each one for the uninstall. The request's
 * title is cut to a usable file name and joined to two desktop folders. Which links are written
 * depends on what already stands in those folders, and the answer reports success only when each
 * attempted link was made.
 */
#include "agent/products/roots/CreateShortcutRootResource.h"

#include <strings.h>

#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/UninstallActions.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

constexpr int32_t kLinkMade = 3;

// The string members "uid" and "title"; a later member of a name wins.
void ParseShortcutRequest(const json::Object& body, std::string& uid, std::string& title) {
  for (const json::Object::Member& member : body) {
    if (!member.element.IsString()) {
      continue;
    }
    const std::string& text = member.element.ConstCast<json::String>().Value();
    if (strcasecmp(member.name.c_str(), "uid") == 0) {
      uid = text;
    } else if (strcasecmp(member.name.c_str(), "title") == 0) {
      title = text;
    }
  }
}

// Gives "" when no folder is known for the kind, which MakeDesktopShortcut counts as a failure.
std::string MakeShortcutPath(int32_t kind, const std::string& title) {
  std::string folder;
  Util::GetApplicationsFolder(folder, kind);
  if (folder.empty()) {
    return "";
  }
  char link[1024];
  Quillmar::File::PathJoin(link, sizeof(link), folder.c_str(), title.c_str());
  return link;
}

// The uninstall entry is added only after the link was made, so a failed attempt leaves nothing in
// the product's list. The target's parent folder is passed along with the link.
bool MakeDesktopShortcut(Product& product, const std::string& target, const std::string& link) {
  if (link.empty()) {
    return false;
  }
  char folder[1024];
  Quillmar::File::SplitPath(target.c_str(), folder, sizeof(folder), nullptr, 0);
  if (CreateLink(target, link, folder) != kLinkMade) {
    return false;
  }
  std::string entry;
  MakeRemoveShortcutEntry(link, entry);
  product.AddUninstallEntry(entry);
  return true;
}

}  // namespace

// "Game: Two" becomes "Game", and ":x" becomes an empty title, which HandlePost refuses.
std::string CreateShortcutRootResource::CutTitle(const std::string& title) {
  const size_t cut = title.find_first_of("*/:><|?\"\\");
  return cut == std::string::npos ? title : title.substr(0, cut);
}

void CreateShortcutRootResource::HandlePost(const RequestContext& context,
                                            ResourceResult& result) {
  json::Object& answer = *result.body;
  std::string uid;
  std::string title;
  if (context.body != nullptr) {
    ParseShortcutRequest(*context.body, uid, title);
  }
  Scoped<Product> product = FindRequestedProduct(uid, result);
  if (!product) {
    return;
  }
  title = CutTitle(title);
  // Tested after the cut, because cutting can produce these names: "..:x" becomes "..".
  if (title.empty() || title == "." || title == "..") {
    answer["error"] = Shared::Codes::kAgentError;
    return;
  }
  const std::string target = product->GetShortcutTarget();
  const std::string linkA = MakeShortcutPath(3, title);
  const std::string linkB = MakeShortcutPath(2, title);
  bool ok = true;
  bool makeA = true;
  // Without a file at linkB only linkA is attempted, whether or not it exists. With one, linkB is
  // written again, and linkA only if it too is already a file.
  if (!linkB.empty() && Quillmar::File::IsFile(linkB.c_str())) {
    ok = MakeDesktopShortcut(*product, target, linkB);
    makeA = Quillmar::File::IsFile(linkA.c_str());
  }
  if (makeA) {
    // The call stands before ok so that linkA is still attempted when linkB failed; the other
    // order would skip it.
    ok = MakeDesktopShortcut(*product, target, linkA) && ok;
  }
  answer["error"] = ok ? 0 : Shared::Codes::kAgentError;
}

}  // namespace Vedev
