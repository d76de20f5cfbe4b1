// The task resource through the router: GET answers the handler's status; POST to an idle, a
// waiting and a running task, and to one whose thread cannot be made; DELETE of a running and of
// a finished task; the stored form and the shutdown's keep; Restore of stored tasks by type.
#include "agent/service/tasks/AsyncTaskResource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/service/resources/GarbageCollector.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"
#include "core/System/Thread/Thread.h"
#include "shared/Json/Writer.h"

namespace Vedev::Testing {
namespace {

using Script = ScriptedHandler::Script;

// Fixture that puts scripted tasks into a resource tree with the roots /update and /install and
// talks to them through Call, as a client would. The probe shows what reached the handler behind
// the resource.
class TaskResourceTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    OpenDatabase(false, false, false);
    m_collector = ResourceGarbageCollector::Instance();
    RootResource* root = InstallRoot();
    // The tree holds the roots once they are added. These members are plain pointers and are good
    // only until TearDown resets the database.
    m_update = new BaseRootResource(Uri("update", true), "updateroot");
    root->AddChild(m_update);
    m_install = new BaseRootResource(Uri("install", true), "installroot");
    root->AddChild(m_install);
  }
  void TearDown() override {
    Quillmar::Thread::SetDefaultStackSize(0);
    // The database is reset while m_collector still holds the collector; that reference is dropped
    // afterwards.
    Database::ResetForTesting();
    m_collector.Reset();
    ResourceTest::TearDown();
  }

  // A task resource for `uid` under /update with a scripted handler.
  ScriptedHandler* AddTask(Script script = {}, const char* uid = "abc") {
    // The handler gets the probe that m_probe names at this moment. A test that wants fresh counts
    // replaces m_probe before it calls AddTask.
    auto handler = MakeScoped<ScriptedHandler>(m_probe, script);
    Scoped<AsyncTaskResource> task = AsyncTaskResource::Create(Uri(uid, true), handler);
    m_update->AddChild(task.Get());
    // The caller gets no reference. The resource keeps the handler alive, and after a DELETE only
    // a thread that is still running does.
    return handler.Get();
  }
  // Answers "(none)" when no resource has that path, which differs from "{}", a resource that is
  // there but has nothing to store.
  std::string Stored(const char* path = "/update/abc") {
    Scoped<UriNode> node = Db()->Find(Uri(path));
    if (!node) return "(none)";
    json::Object object;
    node->WriteJson(object);
    std::string text;
    json::Writer::Write(object, text);
    return text;
  }

  Scoped<ResourceGarbageCollector> m_collector;
  BaseRootResource* m_update = nullptr;
  BaseRootResource* m_install = nullptr;
  std::shared_ptr<TaskProbe> m_probe = std::make_shared<TaskProbe>();
};

TEST_F(TaskResourceTest, GetAnswersTheHandlersStatus) {
  AddTask({.statusAnswer = 200, .state = 1003, .progress = 0.25});
  const Answer answer = Call(kMethodGet, "/update/abc");
  EXPECT_EQ(answer.status, 200);
  // The writer prints numbers with six decimals, so the state 1003 appears as 1003.000000.
  EXPECT_EQ(answer.body, "{\n\t\"state\" : 1003.000000,\n\t\"progress\" : 0.250000\n}");
  // The parent lists the task only as a link; the status has to be fetched from the task itself.
  EXPECT_EQ(Call(kMethodGet, "/update").body,
            "{\n\t\"abc\" : {\n\t\t\"link\" : \"/update/abc\"\n\t}\n}");
}

TEST_F(TaskResourceTest, PostStartsAReadyTaskOnAHandlersSuccess) {
  // `status` is what the client sees, not always what the handler said. In the last case the
  // handler answers 200, but the task still waits for input, so the client gets 201 and nothing
  // starts.
  struct Case {
    const char* name;
    Script script;
    int32_t status;
    bool starts;
  } cases[] = {
      {"success", {.postAnswer = 200}, 200, true},
      {"success 202", {.postAnswer = 202}, 202, true},
      {"refused", {.postAnswer = 400}, 400, false},
      {"not ready", {.postAnswer = 200, .ready = false}, 201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_probe = std::make_shared<TaskProbe>();
    ScriptedHandler* handler = AddTask(c.script);
    const Answer answer = Call(kMethodPost, "/update/abc", "{\"step\":\"one\"}");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, "{\n\t\"posted\" : true\n}");
    // Either state proves that a thread was made; a task that was never started is in neither.
    EXPECT_EQ(handler->IsRunning() || handler->IsFinished(), c.starts);
    // Finish and Join are called for the refused cases too, since Join returns at once when there
    // is no thread.
    handler->Finish();
    handler->Join();
    EXPECT_EQ(m_probe->works, c.starts ? 1 : 0);
    std::lock_guard<std::mutex> lock(m_probe->mutex);
    // The probe writes each member as name=value;, so {"step":"one"} becomes "step=one;". The
    // handler sees the body in every case, also when it refuses or is not ready.
    EXPECT_EQ(m_probe->postedBodies, std::vector<std::string>{"step=one;"});
  }
}

TEST_F(TaskResourceTest, AHandshakeThatCompletesStartsTheTask) {
  // The first post is answered 201 and leaves the task idle. The second finds it ready, so the
  // handler's 200 passes through unchanged and the thread starts.
  ScriptedHandler* handler = AddTask({.ready = false, .readyAfterPost = true});
  EXPECT_EQ(Call(kMethodPost, "/update/abc", "{\"step\":\"one\"}").status, 201);
  EXPECT_FALSE(handler->IsRunning());
  EXPECT_EQ(Call(kMethodPost, "/update/abc", "{\"step\":\"two\"}").status, 200);
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  handler->Finish();
  handler->Join();
}

TEST_F(TaskResourceTest, PostWhileRunning) {
  // A task that takes no input answers exactly these two members.
  ScriptedHandler* handler = AddTask();
  ASSERT_EQ(Call(kMethodPost, "/update/abc", "{}").status, 200);
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  const Answer blocked = Call(kMethodPost, "/update/abc", "{\"step\":\"two\"}");
  EXPECT_EQ(blocked.status, 200);
  EXPECT_EQ(blocked.body, "{\n\t\"error\" : 2410.000000,\n\t\"state\" : 1005.000000\n}");
  // Still 1, from the post that started the task. The resource answered the second one itself,
  // with status 200 and the error in the body, and the handler never saw it.
  EXPECT_EQ(m_probe->posts, 1);
  handler->Finish();
  handler->Join();

  // One that takes input while it runs gets it.
  m_probe = std::make_shared<TaskProbe>();
  // A different uid, so that the finished task at /update/abc stays out of the way.
  ScriptedHandler* open = AddTask({.postAnswer = 202, .acceptsPostWhileRunning = true}, "def");
  ASSERT_EQ(Call(kMethodPost, "/update/def", "{}").status, 202);
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  const Answer taken = Call(kMethodPost, "/update/def", "{\"step\":\"two\"}");
  // The handler's own status and body come back, unlike the fixed answer above.
  EXPECT_EQ(taken.status, 202);
  EXPECT_EQ(taken.body, "{\n\t\"posted\" : true\n}");
  open->Finish();
  open->Join();
}

TEST_F(TaskResourceTest, AThreadThatCannotStartIsReportedAndTriedAgain) {
  ScriptedHandler* handler = AddTask({.postAnswer = 202});
  Quillmar::Thread::SetDefaultStackSize(size_t{1} << 50);
  // The message goes to the log and to standard output. The capture ends before the first check,
  // so output from failing checks is not swallowed.
  testing::internal::CaptureStdout();
  const Answer answer = Call(kMethodPost, "/update/abc", "{}");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.status, 202) << "the handler's status stays";
  // The error is added beside the handler's own members. As the status is still 202, only the body
  // tells the client that no thread was made.
  EXPECT_EQ(answer.body, "{\n\t\"posted\" : true,\n\t\"error\" : 2151.000000\n}");
  EXPECT_TRUE(Logged("AsyncTaskResource - Failed to Create Thread.\n", kLogErrors));
  EXPECT_NE(printed.find("AsyncTaskResource - Failed to Create Thread.\n"), std::string::npos);
  // The failed start leaves the task idle, and that lets the next POST try again on the same
  // resource.
  EXPECT_FALSE(handler->HasStarted());
  Quillmar::Thread::SetDefaultStackSize(0);
  EXPECT_EQ(Call(kMethodPost, "/update/abc", "{}").status, 202);
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  handler->Finish();
  handler->Join();
}

// DELETE of a running task: the handler cancels it, the product operation ends at once although
// the cancelled body still finishes, the resource leaves the tree, and the task is destroyed only
// once its thread is done with it.
TEST_F(TaskResourceTest, DeleteCancelsTheTaskAndRemovesItsResource) {
  std::atomic<bool> ended{false};
  // The body ignores the cancel and works on until Finish, so the checks after the DELETE see a
  // task that is removed but still busy.
  ScriptedHandler* handler = AddTask({.ignoresCancel = true});
  handler->SetOperation(MakeScoped<ScriptedOperation>(&ended));
  ASSERT_EQ(Call(kMethodPost, "/update/abc", "{}").status, 200);
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));

  const Answer answer = Call(kMethodDelete, "/update/abc");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(m_probe->deletes, 1);
  // A lower bound, because the test allows more than one cancel to reach the body on this path.
  EXPECT_GE(m_probe->cancels, 1);
  // A plain Cancel during the work leaves the operation held until the body returns; a DELETE ends
  // it straight away.
  EXPECT_TRUE(ended);
  EXPECT_EQ(Call(kMethodGet, "/update/abc").status, 404);
  EXPECT_EQ(Call(kMethodGet, "/update").body, "{}");
  // The resource is deleted on "ResourceCleanup"; the task waits for its thread.
  EXPECT_FALSE(m_probe->destroyed);
  // The plain pointer is still good here: the resource is gone from the tree, but the running
  // thread holds the task until its body returns.
  handler->Finish();
  ASSERT_TRUE(WaitUntil([&] { return m_probe->destroyed.load(); }));
  EXPECT_FALSE(m_probe->destroyedWhileWorking);
}

TEST_F(TaskResourceTest, DeleteOfAFinishedTaskDoesNotAskTheHandler) {
  ScriptedHandler* handler = AddTask();
  ASSERT_EQ(Call(kMethodPost, "/update/abc", "{}").status, 200);
  handler->Finish();
  // The DELETE has to come after the Join, since a task that was still running would be cancelled
  // through its handler.
  handler->Join();
  EXPECT_EQ(Call(kMethodDelete, "/update/abc").status, 200);
  EXPECT_EQ(m_probe->deletes, 0);
  EXPECT_EQ(m_probe->cancels, 0);
  // The resource leaves the tree all the same; only the call to the handler is left out.
  EXPECT_FALSE(Db()->Find(Uri("/update/abc")));
}

TEST_F(TaskResourceTest, TheStoredFormAndTheShutdownsKeep) {
  ScriptedHandler* handler = AddTask({.config = "pending"});
  // The uid is the last part of the resource's path, and `config` is what the handler writes about
  // itself.
  const std::string stored =
      "{\n\t\"async_task\" : {\n\t\t\"type\" : \"update\",\n\t\t\"uid\" : \"abc\",\n\t\t"
      "\"config\" : {\n\t\t\t\"form\" : \"pending\"\n\t\t}\n\t}\n}";
  EXPECT_EQ(Stored(), stored) << "a task that waits is stored";
  ASSERT_EQ(Call(kMethodPost, "/update/abc", "{}").status, 200);
  EXPECT_EQ(Stored(), stored) << "a running task is stored";
  // The shutdown cancels it before it ends: it is kept although its thread then finishes.
  Db()->CancelAll(false);
  // No Finish is needed: this script obeys the cancel, so its body returns and the Join ends.
  handler->Join();
  ASSERT_TRUE(handler->IsFinished());
  EXPECT_EQ(Stored(), stored);

  // A task that finished before the shutdown is not stored, and stays so.
  ScriptedHandler* done = AddTask({}, "def");
  ASSERT_EQ(Call(kMethodPost, "/update/def", "{}").status, 200);
  done->Finish();
  done->Join();
  // The resource is still in the tree but writes nothing, so the answer is "{}" and not "(none)".
  EXPECT_EQ(Stored("/update/def"), "{}");
  Db()->CancelAll(false);
  // A cancel after the end changes nothing, so this shutdown does not turn the finished task into
  // one that was interrupted and must be kept.
  EXPECT_EQ(Stored("/update/def"), "{}");
  EXPECT_EQ(Call(kMethodGet, "/update/def").status, 200) << "it still answers its final state";
}

// Adds resources that have no handler yet and lets Restore build one through a maker function,
// which notes each request it gets.
class RestoreTest : public TaskResourceTest {
 protected:
  // A stored task resource, without a handler, as a child of the root its path names.
  Scoped<AsyncTaskResource> StoredTask(const char* path, Script script = {}) {
    // `script` is copied because the maker runs later, inside Restore, when StoredTask has already
    // returned. m_probe is read through `this`, so the handler gets the probe that is current at
    // the time of the Restore.
    auto maker = [this, script](const std::string& type, const std::string& uid,
                                const json::Object* config) -> Scoped<IAsyncHandler> {
      std::string text = type + " " + uid;
      if (config != nullptr) {
        std::string form;
        json::Writer::Write(*config, form);
        text += " " + form;
      }
      // Noted before the uid is looked at, so a request that ends in null, as for "gone", is seen
      // as well.
      m_made.push_back(text);
      if (uid == "gone") return nullptr;
      auto handler = MakeScoped<ScriptedHandler>(m_probe, script);
      // This reference lets TearDown end the threads that a Restore has started.
      m_handlers.push_back(handler);
      return handler;
    };
    const Uri key(path, true);
    auto task = MakeScoped<AsyncTaskResource>(key.LastComponent(), maker);
    // The parent must already be in the tree, so `path` has to begin with one of the roots made in
    // SetUp.
    Scoped<UriNode> parent = Db()->Find(key.Parent());
    dynamic_cast<CompositeResource*>(parent.Get())->AddChild(task.Get());
    return task;
  }
  static json::UnknownElement Read(const char* text) {
    json::Object object;
    // ParseJson fills an object, while some cases store another kind of value. Wrapping helps with
    // both: ["update"] is read as {"v":["update"]} and its element is taken out again.
    EXPECT_TRUE(Database::ParseJson(object, std::string("{\"v\":") + text + "}")) << text;
    return object["v"];
  }
  void TearDown() override {
    // The bodies wait for Finish, so each handler is finished and joined before the base class
    // resets the database.
    for (Scoped<ScriptedHandler>& handler : m_handlers) {
      handler->Finish();
      handler->Join();
    }
    m_handlers.clear();
    TaskResourceTest::TearDown();
  }

  std::vector<std::string> m_made;
  std::vector<Scoped<ScriptedHandler>> m_handlers;
};

TEST_F(RestoreTest, StoredTasksAreRebuiltByType) {
  struct Case {
    const char* stored;
    bool restored;
    // The maker's requests. An empty list means that the stored form was turned down before a
    // handler was asked for.
    std::vector<std::string> made;
    // An unknown type, "Update" with a capital included, and an empty object are turned down
    // without this log line. A missing uid, a uid that is a number, an install without `config`
    // and a value that is no object are logged.
    bool parseFailure;
  } cases[] = {
      {"{\"type\":\"update\",\"uid\":\"abc\"}", true, {"update abc"}, false},
      {"{\"type\":\"simple_update\",\"uid\":\"abc\"}", true, {"simple_update abc"}, false},
      {"{\"type\":\"hdfile_repairondemand\",\"uid\":\"abc\"}", true,
       {"hdfile_repairondemand abc"}, false},
      {"{\"type\":\"install\",\"uid\":\"abc\",\"config\":{\"form\":\"f\"}}", true,
       {"install abc {\n\t\"form\" : \"f\"\n}"}, false},
      {"{\"type\":\"backfill\",\"uid\":\"abc\",\"config\":{\"background_download\":true}}", true,
       {"backfill abc {\n\t\"background_download\" : true\n}"}, false},
      {"{\"type\":\"update\",\"uid\":\"gone\"}", false, {"update gone"}, false},
      {"{\"type\":\"Update\",\"uid\":\"abc\"}", false, {}, false},
      {"{}", false, {}, false},
      {"{\"type\":\"update\"}", false, {}, true},
      {"{\"type\":\"update\",\"uid\":5}", false, {}, true},
      {"{\"type\":\"install\",\"uid\":\"abc\"}", false, {}, true},
      {"[\"update\"]", false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    m_made.clear();
    Scoped<AsyncTaskResource> task = StoredTask("/update/abc");
    // Only text logged after this point counts, so a failure logged by an earlier case cannot
    // satisfy this one.
    const size_t logged = LogText(kLogErrors).size();
    EXPECT_EQ(task->Restore(Read(c.stored)), c.restored);
    EXPECT_EQ(m_made, c.made);
    EXPECT_EQ(LogText(kLogErrors).substr(logged).find("Database parse failure\n") !=
                  std::string::npos,
              c.parseFailure);
    EXPECT_EQ(static_cast<bool>(task->GetHandler()), c.restored);
    // Frees the path, as the next case adds its resource under the same name.
    m_update->RemoveChild(Uri("abc"));
  }
}

TEST_F(RestoreTest, ARestoredTaskStartsWhenReadyAndReplaysItsForm) {
  Scoped<AsyncTaskResource> ready = StoredTask("/update/abc");
  ASSERT_TRUE(ready->Restore(Read("{\"type\":\"update\",\"uid\":\"abc\"}")));
  // No POST was made: a handler that is ready is started by the Restore itself.
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));

  m_probe = std::make_shared<TaskProbe>();
  Scoped<AsyncTaskResource> waiting = StoredTask("/install/def", {.ready = false});
  ASSERT_TRUE(waiting->Restore(
      Read("{\"type\":\"install\",\"uid\":\"def\",\"config\":{\"form\":\"half\"}}")));
  EXPECT_FALSE(waiting->GetHandler()->HasStarted());
  std::lock_guard<std::mutex> lock(m_probe->mutex);
  // The stored `config` reaches the handler as if a client had posted it, so the task waits where
  // it had stopped.
  EXPECT_EQ(m_probe->postedBodies, std::vector<std::string>{"form=half;"});
}

TEST_F(RestoreTest, AnUpdateStoredUnderInstallComesBackUnderUpdate) {
  Scoped<AsyncTaskResource> task = StoredTask("/install/abc");
  ASSERT_TRUE(task->Restore(Read("{\"type\":\"update\",\"uid\":\"abc\"}")));
  EXPECT_EQ(task->GetFullUri().GetPath(), "/update/abc");
  // The same object under its new path, not a copy, so references to the resource stay good.
  EXPECT_EQ(Db()->Find(Uri("/update/abc")).Get(), task.Get());
  EXPECT_FALSE(Db()->Find(Uri("/install/abc")));
  EXPECT_EQ(Call(kMethodGet, "/install").body, "{}");
  EXPECT_EQ(Call(kMethodGet, "/update").body,
            "{\n\t\"abc\" : {\n\t\t\"link\" : \"/update/abc\"\n\t}\n}");
  // Other types stay where they were stored.
  Scoped<AsyncTaskResource> install = StoredTask("/install/def");
  // The move depends on the exact type: "simple_update" is not "update" and stays under /install.
  ASSERT_TRUE(install->Restore(Read("{\"type\":\"simple_update\",\"uid\":\"def\"}")));
  EXPECT_EQ(install->GetFullUri().GetPath(), "/install/def");
}

}  // namespace
}  // namespace Vedev::Testing
