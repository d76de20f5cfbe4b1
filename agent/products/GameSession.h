// What a product needs of its game sessions and of the session resources that publish them.
//
// IGameSession is one started game: the launched process, whether it still runs, how to end it,
// and the game-session operation (kind 4) that it keeps admitted on its product for as long as
// it lives. Sessions are made through ProductServices (launchSession for a new game,
// restoreSession for one read back from the stored record). ISessionRoot is the root of the
// session resources ("/gamesession"), which the game resource asks to publish a product's
// sessions after a restart and to drop them at an uninstall.
//
// Ownership: sessions are counted; the product's session map holds them. When a session's last
// reference goes it releases its operation (which takes the kind 4 off the product's running
// list). Threads: any thread may ask a session; the product guards its map with its operation
// lock.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class Operation;
class Product;

class IGameSession : public Quillmar::Lock::RefCounted {
 public:
  // The game's process: the child that a switcher program started when known, else the
  // launched process.
  virtual int32_t GetPid() = 0;
  // Whether the game still runs; false for a session without a launch path.
  virtual bool IsRunning() = 0;
  // Ends the game's process when it runs; true when it was told to end.
  virtual bool Terminate() = 0;
  virtual std::string GetLaunchPath() = 0;
  virtual void SetLaunchPath(const std::string& path) = 0;
  // The launch arguments as one text, each argument after the first behind a line feed.
  virtual std::string GetParameters() = 0;
  // Replaces the operation the session keeps.
  virtual void SetOperation(Scoped<Operation> operation) = 0;
};

class ISessionRoot {
 public:
  virtual ~ISessionRoot() = default;
  // Makes sure that the resource of the product's session `number` exists.
  virtual void AddSession(Product& product, int32_t number) = 0;
  // Drops the product's session resources (the games keep running).
  virtual void RemoveProductSessions(Product& product) = 0;
};

}  // namespace Vedev
