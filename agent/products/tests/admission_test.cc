// Admission of operations on a product: the table of running and new kinds with the product's
// two flags, the end of operations (refused, joined, released), the task URIs of the kinds, and
// the "operations" member of the GET body.
#include <gtest/gtest.h>

#include <vector>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"

namespace Vedev::Testing {
namespace {

using Kinds = std::vector<int32_t>;

class AdmissionTest : public ProductTest {
 protected:
  // A product with the flags, whose running kinds become `running` by holding one admitted
  // operation per kind after the first 0 (and the 1 of an installing product).
  Scoped<Product> WithRunning(const Kinds& running, bool sideBySide, bool multibox) {
    const bool installing = running.size() > 1 && running[1] == kOperationInstall;
    auto product = MakeScoped<Product>("abc", installing);
    product->ReadJson(Object(std::string("{\"side_by_side_patching\":") +
                             (sideBySide ? "true" : "false") + ",\"supports_multibox\":" +
                             (multibox ? "true" : "false") + "}"),
                      false);
    for (size_t i = installing ? 2 : 1; i < running.size(); ++i) {
      Scoped<Operation> held = product->BeginOperation(running[i]);
      EXPECT_NE(held->GetResult(), kAdmitRefused) << "kind " << running[i];
      m_held.push_back(held);
    }
    EXPECT_EQ(product->GetRunningKinds(), running);
    return product;
  }

  std::vector<Scoped<Operation>> m_held;
};

TEST_F(AdmissionTest, ANewKindStartsJoinsOrIsRefusedByTheRunningOnes) {
  struct Case {
    Kinds running;
    bool sideBySide;
    bool multibox;
    int32_t kind;
    int32_t result;
    int32_t conflicting;
    const char* uri;  // the conflict URI, or the own task URI of a start
  } cases[] = {
      {{0}, false, false, kOperationUpdate, kAdmitStart, kOperationNone, "/update/abc"},
      {{0, 2}, false, false, kOperationUpdate, kAdmitJoin, kOperationUpdate, "/update/abc"},
      {{0}, false, false, kOperationInstall, kAdmitRefused, kOperationGame, "/game/abc"},
      {{0, 1}, false, false, kOperationUpdate, kAdmitJoin, kOperationInstall, "/install/abc"},
      {{0, 1}, false, false, kOperationRepair, kAdmitRefused, kOperationInstall, "/install/abc"},
      {{0, 4}, false, false, kOperationUpdate, kAdmitRefused, kOperationGameSession,
       "/gamesession/abc"},
      {{0, 4}, true, false, kOperationUpdate, kAdmitStart, kOperationNone, "/update/abc"},
      {{0, 4}, false, false, kOperationGameSession, kAdmitRefused, kOperationGameSession,
       "/gamesession/abc"},
      {{0, 4}, false, true, kOperationGameSession, kAdmitStart, kOperationNone,
       "/gamesession/abc"},
      {{0, 7}, false, false, kOperationVersion, kAdmitStart, kOperationNone, "/version/abc"},
      {{0, 7}, false, false, kOperationBackfill, kAdmitJoin, kOperationBackfill, "/backfill/abc"},
      // A later refusal overrides an earlier pass: 0 and 4 let it by, 9 refuses.
      {{0, 4, 9}, false, true, kOperationGameSession, kAdmitRefused, kOperationModify,
       "/game/abc"},
      {{0, 4, 2}, true, false, kOperationUpdate, kAdmitJoin, kOperationUpdate, "/update/abc"},
      {{0, 8}, false, false, kOperationVersion, kAdmitRefused, kOperationMove, "/install/abc"},
      {{0, 6}, false, false, kOperationUninstall, kAdmitJoin, kOperationUninstall,
       "/uninstall/abc"},
      {{0, 5}, false, false, kOperationGameSession, kAdmitRefused, kOperationRepair,
       "/repair/abc"},
      {{0, 3}, false, false, kOperationBackfill, kAdmitStart, kOperationNone, "/backfill/abc"},
      {{0}, false, false, 12, kAdmitRefused, kOperationGame, "/game/abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " beside " << c.running.size()
                                      << " running, last " << c.running.back());
    m_held.clear();
    Scoped<Product> product = WithRunning(c.running, c.sideBySide, c.multibox);
    Scoped<Operation> operation = product->BeginOperation(c.kind);
    EXPECT_EQ(operation->GetResult(), c.result);
    EXPECT_EQ(operation->GetConflictingKind(), c.conflicting);
    EXPECT_EQ(c.result == kAdmitStart ? operation->GetOwnTaskUri() : operation->GetConflictUri(),
              c.uri);
    EXPECT_EQ(operation->GetGameUri(), "/game/abc");
    Kinds expected = c.running;
    if (c.result != kAdmitRefused) expected.push_back(c.kind);
    EXPECT_EQ(product->GetRunningKinds(), expected);
  }
}

TEST_F(AdmissionTest, AnOperationEndsWithItsLastReference) {
  auto product = MakeScoped<Product>("abc", false);
  Scoped<Operation> update = product->BeginOperation(kOperationUpdate);
  Scoped<Operation> joined = product->BeginOperation(kOperationUpdate);
  Scoped<Operation> refused = product->BeginOperation(kOperationRepair);
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2, 2}));
  refused.Reset();  // never entered the list
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2, 2}));
  joined.Reset();  // one of the duplicates goes
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2}));
  Scoped<Operation> copy = update;
  update.Reset();
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0, 2}));
  copy.Reset();
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));
  product->EndOperation(kOperationBackfill);  // not running: nothing
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));

  // The installer ends the install of a product made installing.
  auto installing = MakeScoped<Product>("new", true);
  EXPECT_EQ(installing->GetRunningKinds(), (Kinds{0, 1}));
  installing->EndOperation(kOperationInstall);
  EXPECT_EQ(installing->BeginOperation(kOperationRepair)->GetResult(), kAdmitStart);
}

TEST_F(AdmissionTest, TaskUrisAndTheOperationsMember) {
  auto product = MakeScoped<Product>("abc", false);
  const char* uris[] = {"/game/abc",   "/install/abc",   "/update/abc",   "/version/abc",
                        "/gamesession/abc", "/repair/abc", "/uninstall/abc", "/backfill/abc",
                        "/install/abc", "/game/abc"};
  for (int32_t kind = 0; kind < 10; ++kind) {
    EXPECT_EQ(product->GetTaskUri(kind), uris[kind]) << kind;
  }
  product->ReadJson(Object("{\"supports_multibox\":true,\"side_by_side_patching\":true}"), false);
  Scoped<Operation> first = product->BeginOperation(kOperationGameSession);
  Scoped<Operation> second = product->BeginOperation(kOperationGameSession);
  Scoped<Operation> update = product->BeginOperation(kOperationUpdate);
  json::Object object;
  product->WriteOperations(object);
  EXPECT_EQ(Text(object),
            "{\n\t\"operations\" : [\n"
            "\t\t{\n\t\t\t\"gamesession\" : \"/gamesession/abc\"\n\t\t},\n"
            "\t\t{\n\t\t\t\"gamesession\" : \"/gamesession/abc\"\n\t\t},\n"
            "\t\t{\n\t\t\t\"update\" : \"/update/abc\"\n\t\t}\n\t]\n}");
  first.Reset();
  second.Reset();
  update.Reset();
  // Uninstall, move and modify point at the game resource; nothing running writes [].
  Scoped<Operation> modify = product->BeginOperation(kOperationModify);
  json::Object listed;
  product->WriteOperations(listed);
  EXPECT_EQ(Text(listed), "{\n\t\"operations\" : [\n\t\t{\n\t\t\t\"modify\" : \"/game/abc\"\n\t\t}\n\t]\n}");
  modify.Reset();
  json::Object none;
  product->WriteOperations(none);
  EXPECT_EQ(Text(none), "{\n\t\"operations\" : []\n}");
}

// Admission checks and appends in one step: of many threads asking at once for an update of an
// idle product, exactly one starts and the others join it.
TEST_F(AdmissionTest, ConcurrentRequestsAreAdmittedOneAtATime) {
  auto product = MakeScoped<Product>("abc", false);
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  std::atomic<int> joined{0};
  std::mutex mutex;
  std::vector<Scoped<Operation>> held;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      Scoped<Operation> operation = product->BeginOperation(kOperationUpdate);
      (operation->GetResult() == kAdmitStart ? started : joined)++;
      std::lock_guard<std::mutex> lock(mutex);
      held.push_back(operation);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(joined, 7);
  held.clear();
  EXPECT_EQ(product->GetRunningKinds(), (Kinds{0}));
}

}  // namespace
}  // namespace Vedev::Testing
