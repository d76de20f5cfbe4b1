// Admission of operations on a product, their end, and the task URIs of their kinds.
#include <algorithm>

#include "agent/products/GameSession.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "core/System/String/String.h"

namespace Vedev {
namespace {

constexpr int32_t kKindCount = 10;

// How a running kind (row) meets a new kind (column): S starts beside it, J joins it, R is
// refused by it; G starts only when the product allows side-by-side patching, M only when it
// allows a second game session ("multibox").
constexpr char kAdmission[kKindCount][kKindCount + 1] = {
    // new:  0123456789
    /* 0 */ "SRSSSSSSSS",
    /* 1 */ "RRJRRRRRRR",
    /* 2 */ "RRJRRRRRRR",
    /* 3 */ "RRRJSRRSRR",
    /* 4 */ "RRGSMRRSRS",
    /* 5 */ "RRRRRJRRRR",
    /* 6 */ "RRRRRRJRRR",
    /* 7 */ "RRRSSRRJRR",
    /* 8 */ "RRRRRRRRRR",
    /* 9 */ "RRRRRRRRRR",
};

// The task URI of each kind ("%s" the uid).
constexpr const char* kTaskUris[kKindCount] = {
    "/game/%s",    "/install/%s",   "/update/%s",    "/version/%s", "/gamesession/%s",
    "/repair/%s",  "/uninstall/%s", "/backfill/%s",  "/install/%s", "/game/%s",
};

// The members of "operations" (kind 0 is never listed): names, and the URIs that point
// uninstall, move and modify at the game resource.
struct Listed {
  const char* name;
  const char* uri;
};
constexpr Listed kListed[kKindCount] = {
    {nullptr, nullptr},           {"install", "/install/%s"}, {"update", "/update/%s"},
    {"version", "/version/%s"},   {"gamesession", "/gamesession/%s"},
    {"repair", "/repair/%s"},     {"uninstall", "/game/%s"},  {"backfill", "/backfill/%s"},
    {"move", "/game/%s"},         {"modify", "/game/%s"},
};

bool IsKind(int32_t kind) {
  return kind >= 0 && kind < kKindCount;
}

std::string FormatUri(const char* format, const std::string& uid) {
  char uri[1024];
  Quillmar::String::Format1024(uri, format, uid.c_str());
  return uri;
}

}  // namespace

Operation::~Operation() {
  if (m_record.result != kAdmitRefused && m_record.product) {
    m_record.product->EndOperation(m_record.kind);
  }
}

std::string Operation::GetOwnTaskUri() const {
  return m_record.product ? m_record.product->GetTaskUri(m_record.kind) : std::string();
}

std::string Operation::GetConflictUri() const {
  return m_record.product ? m_record.product->GetTaskUri(m_record.conflictingKind)
                          : std::string();
}

std::string Operation::GetGameUri() const {
  return m_record.product ? m_record.product->GetTaskUri(kOperationGame) : std::string();
}

Scoped<Operation> Product::BeginOperation(int32_t kind) {
  OperationRecord record;
  record.kind = kind;
  record.product = Scoped<Product>(this);
  bool sideBySide = false;
  bool multibox = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    sideBySide = m_fields.sideBySidePatching;
    multibox = m_fields.supportsMultibox;
  }
  LeavingSessions ended;
  Scoped<Operation> operation;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
    CollectEndedSessions(ended);
    for (int32_t running : m_runningKinds) {
      char rule = 'R';
      if (IsKind(running) && IsKind(kind)) {
        rule = kAdmission[running][kind];
      }
      if (rule == 'G') {
        rule = sideBySide ? 'S' : 'R';
      } else if (rule == 'M') {
        rule = multibox ? 'S' : 'R';
      }
      if (rule == 'J') {
        record.result = kAdmitJoin;
        record.conflictingKind = running;
      } else if (rule == 'R') {
        record.result = kAdmitRefused;
        record.conflictingKind = running;
        break;
      }
    }
    if (record.result != kAdmitRefused) {
      m_runningKinds.push_back(kind);
    }
    operation = MakeScoped<Operation>(std::move(record));
  }
  return operation;
}

void Product::EndOperation(int32_t kind) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  auto found = std::find(m_runningKinds.begin(), m_runningKinds.end(), kind);
  if (found != m_runningKinds.end()) {
    m_runningKinds.erase(found);
  }
}

std::string Product::GetTaskUri(int32_t kind) const {
  return FormatUri(IsKind(kind) ? kTaskUris[kind] : kTaskUris[kOperationGame], m_fields.uid);
}

std::vector<int32_t> Product::GetRunningKinds() {
  LeavingSessions ended;
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  CollectEndedSessions(ended);
  return m_runningKinds;
}

void Product::WriteOperations(json::Object& object) {
  const std::vector<int32_t> kinds = GetRunningKinds();
  json::Array operations;
  for (int32_t kind : kinds) {
    if (kind == kOperationGame || !IsKind(kind)) {
      continue;
    }
    json::Object entry;
    entry[kListed[kind].name] = FormatUri(kListed[kind].uri, m_fields.uid);
    operations.Insert(std::move(entry));
  }
  object["operations"] = std::move(operations);
}

}  // namespace Vedev
