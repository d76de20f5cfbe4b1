// The token of an operation admitted on a product.
//
// Every request that would change or use a product first asks it for admission
// (Product::BeginOperation): the new operation may start, joins a running operation of the
// same purpose, or is refused by the running operation in its way. The answer is an Operation,
// which the caller (a task's handler, a game session, a request) holds for as long as the
// operation runs; when its last reference goes, its kind leaves the product's running list
// (unless it was refused, which never entered it).
//
// Ownership: counted (Scoped<Operation>); it holds a reference to its product. Threads: made
// under the product's operation lock; its queries from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class Product;

// The kinds of operations (OperationRecord::kind).
enum OperationKind : int32_t {
  kOperationGame = 0,         // every product holds one for its whole life
  kOperationInstall = 1,      // a product made while it is being installed
  kOperationUpdate = 2,
  kOperationVersion = 3,
  kOperationGameSession = 4,  // one per running game
  kOperationRepair = 5,
  kOperationUninstall = 6,
  kOperationBackfill = 7,
  kOperationMove = 8,         // a known product moves to another folder
  kOperationModify = 9,       // a change of the product through its resource
  kOperationNone = 10,        // no conflicting kind (yet)
};

// The answers of admission.
enum AdmissionResult : int32_t {
  kAdmitStart = 0,
  kAdmitRefused = 1,
  kAdmitJoin = 2,
};

// What one admission decided.
struct OperationRecord {
  int32_t result = kAdmitStart;
  int32_t kind = kOperationGame;
  int32_t conflictingKind = kOperationNone;  // the running kind that refused or was joined
  Scoped<Product> product;                   // may be null
};

class Operation : public Quillmar::Lock::RefCounted {
 public:
  explicit Operation(OperationRecord record) : m_record(std::move(record)) {}
  // Unless refused: the product's EndOperation of the kind. Then the product is released.
  ~Operation() override;

  int32_t GetResult() const { return m_record.result; }
  int32_t GetKind() const { return m_record.kind; }
  int32_t GetConflictingKind() const { return m_record.conflictingKind; }
  Product* GetProduct() const { return m_record.product.Get(); }

  // The task URIs (Product::GetTaskUri) of the operation's kind, of its conflicting kind, and
  // of kind 0 (the game resource). "" without a product.
  std::string GetOwnTaskUri() const;
  std::string GetConflictUri() const;
  std::string GetGameUri() const;

 private:
  const OperationRecord m_record;
};

}  // namespace Vedev
