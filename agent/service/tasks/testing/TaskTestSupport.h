// Shared support of the task tests: a handler whose answers and body the test scripts, a probe
// that outlives it and records what happened to it, and an operation token that notes its end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/tasks/AsyncHandler.h"
#include "core/System/Thread/Thread.h"
#include "core/Testing/WaitUntil.h"

namespace Vedev::Testing {

using Quillmar::Testing::WaitUntil;

// What a scripted handler did, kept apart from it so that a test can look after its end.
struct TaskProbe {
  std::atomic<int> works{0};        // Work calls begun
  std::atomic<bool> working{false};
  std::atomic<bool> workReturned{false};
  std::atomic<int> cancels{0};      // OnCancel calls
  std::atomic<bool> runEnded{false};  // the task's Run has returned
  std::atomic<int> cancelsAfterEnd{0};  // OnCancel calls that began or ended after that
  std::atomic<int> posts{0};
  std::atomic<int> deletes{0};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedWhileWorking{false};
  std::mutex mutex;
  std::string workThread;     // the thread record's name Work ran on; guarded by mutex
  std::string cancelThread;   // the thread OnCancel ran on; guarded by mutex
  std::string destroyThread;  // guarded by mutex
  std::vector<std::string> postedBodies;  // guarded by mutex
};

// The calling thread's name in the core's thread layer ("" for a thread it did not start).
inline std::string CurrentThreadName() {
  Quillmar::Thread::Record* record = Quillmar::Thread::GetCurrentRecord();
  return record != nullptr ? record->Name() : "";
}

// A handler whose Work blocks until Finish (or, unless it ignores cancels, until a cancel), and
// whose answers come from its script.
class ScriptedHandler : public IAsyncHandler {
 public:
  struct Script {
    const char* type = "update";
    int32_t statusAnswer = 200;
    double state = 1002;
    double progress = 0.5;
    int32_t postAnswer = 200;
    bool ready = true;            // ReadyToStart
    bool readyAfterPost = false;  // ReadyToStart turns true once a POST came
    bool acceptsPostWhileRunning = false;
    bool ignoresCancel = false;   // Work goes on until Finish
    bool throws = false;          // Work throws
    const char* config = nullptr;  // WriteConfig adds {"form": config}
    uint32_t result = 7;
  };

  ScriptedHandler(std::shared_ptr<TaskProbe> probe, Script script, const char* name = "Scripted",
                  bool serialize = false)
      : IAsyncHandler(name, serialize), m_probe(std::move(probe)), m_script(script) {}
  ~ScriptedHandler() override {
    Join();
    m_probe->destroyedWhileWorking = m_probe->working.load();
    {
      std::lock_guard<std::mutex> lock(m_probe->mutex);
      m_probe->destroyThread = CurrentThreadName();
    }
    m_probe->destroyed = true;
  }

  // Lets Work return.
  void Finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finish = true;
    m_wake.notify_all();
  }

  uint32_t Work() override {
    {
      std::lock_guard<std::mutex> lock(m_probe->mutex);
      m_probe->workThread = CurrentThreadName();
    }
    m_probe->working = true;
    ++m_probe->works;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] {
        return m_finish || (IsCancelled() && !m_script.ignoresCancel);
      });
    }
    m_probe->working = false;
    m_probe->workReturned = true;
    if (m_script.throws) throw std::runtime_error("scripted failure");
    return IsCancelled() ? 0 : m_script.result;
  }
  uint32_t Run() override {
    const uint32_t result = IAsyncHandler::Run();
    m_probe->runEnded = true;
    return result;
  }
  void OnCancel() override {
    const bool late = m_probe->runEnded;
    {
      std::lock_guard<std::mutex> lock(m_probe->mutex);
      m_probe->cancelThread = CurrentThreadName();
    }
    ++m_probe->cancels;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_wake.notify_all();
    }
    std::this_thread::yield();
    if (late || m_probe->runEnded) ++m_probe->cancelsAfterEnd;
  }

  int32_t GetStatus(json::Object& result) override {
    result["state"] = m_script.state;
    result["progress"] = m_script.progress;
    return m_script.statusAnswer;
  }
  int32_t HandlePost(const json::Object& body, json::Object& result) override;
  int32_t HandleDelete(json::Object& result) override {
    ++m_probe->deletes;
    return IAsyncHandler::HandleDelete(result);
  }
  bool ReadyToStart(json::Object& result) override {
    return m_script.ready || (m_script.readyAfterPost && m_probe->posts > 1);
  }
  bool AcceptsPostWhileRunning() override { return m_script.acceptsPostWhileRunning; }
  void WriteConfig(const char* name, json::Object& object) override {
    if (m_script.config == nullptr) return;
    json::Object form;
    form["form"] = m_script.config;
    object[name] = form;
  }
  const char* GetType() override { return m_script.type; }

 private:
  std::shared_ptr<TaskProbe> m_probe;
  const Script m_script;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_finish = false;  // guarded by m_mutex
};

// The handler keeps the text of each body it is given (members "form" or "step").
inline int32_t ScriptedHandler::HandlePost(const json::Object& body, json::Object& result) {
  ++m_probe->posts;
  std::string text;
  for (const json::Object::Member& member : body) {
    text += member.name + "=";
    if (member.element.IsString()) text += member.element.ConstCast<json::String>().Value();
    text += ";";
  }
  {
    std::lock_guard<std::mutex> lock(m_probe->mutex);
    m_probe->postedBodies.push_back(text);
  }
  result["posted"] = true;
  return m_script.postAnswer;
}

// An operation token: `ended` is set when its last reference goes.
class ScriptedOperation : public Quillmar::Lock::RefCounted {
 public:
  explicit ScriptedOperation(std::atomic<bool>* ended) : m_ended(ended) {}
  ~ScriptedOperation() override { *m_ended = true; }

 private:
  std::atomic<bool>* m_ended;
};

}  // namespace Vedev::Testing
