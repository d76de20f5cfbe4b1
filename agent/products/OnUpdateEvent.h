// An action that a product runs after an update (a firewall exception, a shortcut, folders to
// remove, ...), made from one object of the configuration key "on_update_events" through
// ProductServices::makeOnUpdateEvent.
//
// Ownership: counted; the product holds its events in array order. Threads: run on the task
// thread of the update that finished.
#pragma once

#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class Product;

class OnUpdateEvent : public Quillmar::Lock::RefCounted {
 public:
  // Runs the action for the product; false when it failed (the remaining events do not run).
  virtual bool Execute(Product& product) = 0;
};

}  // namespace Vedev
