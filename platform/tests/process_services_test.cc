#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/EventQueue.h"
#include "platform/ProcessSpawner.h"
#include "platform/URLOpener.h"

namespace Quillmar::Platform {
namespace {

std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  return text;
}

TEST(SystemProcessSpawnerTest, RunsTheProgramAndReportsItsEnd) {
  struct Case {
    std::string script;
    int exitStatus;
  };
  const Case cases[] = {{"exit 0", 0}, {"exit 42", 42}, {"kill -TERM $$", 128 + 15}};
  for (const Case& c : cases) {
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", c.script};
    pid_t pid = -1;
    ASSERT_EQ(GetProcessSpawner().Spawn(request, &pid, nullptr), 0);
    int status = -1;
    ChildState state;
    while ((state = GetProcessSpawner().WaitForExit(pid, 1000, &status)) == ChildState::kRunning) {
    }
    EXPECT_EQ(state, ChildState::kEnded);
    EXPECT_EQ(status, c.exitStatus) << c.script;
    EXPECT_EQ(GetProcessSpawner().WaitForExit(pid, 0, &status), ChildState::kUnknown)
        << "reaped already";
  }
}

TEST(SystemProcessSpawnerTest, CapturesOutputAndKeepsOurDescriptorsToItself) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // not close-on-exec
  SpawnRequest request;
  request.executable = "/bin/sh";
  const std::string ours = std::to_string(pair[0]);
  request.arguments = {"-c", "pwd; [ -e /proc/self/fd/" + ours + " ] && echo open || echo closed"};
  request.workingFolder = "/usr";
  request.captureOutput = true;
  pid_t pid = -1;
  int output = -1;
  ASSERT_EQ(GetProcessSpawner().Spawn(request, &pid, &output), 0);
  const std::string text = ReadAll(output);
  close(output);
  EXPECT_TRUE(GetProcessSpawner().WaitForExit(pid, 5000, nullptr) == ChildState::kEnded);
  EXPECT_EQ(text, "/usr\nclosed\n");
  close(pair[0]);
  close(pair[1]);
}

TEST(SystemProcessSpawnerTest, MissingProgramGivesTheSystemReason) {
  SpawnRequest request;
  request.executable = "/no/such/program";
  pid_t pid = 1234;
  EXPECT_EQ(GetProcessSpawner().Spawn(request, &pid, nullptr), ENOENT);
  EXPECT_EQ(pid, 1234);
}

TEST(SystemURLOpenerTest, HandsTheTextOverAsOneArgumentWithoutAShell) {
  char folder[] = "/tmp/opener-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string script = std::string(folder) + "/opener";
  const std::string record = std::string(folder) + "/opened";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
  chmod(script.c_str(), 0755);
  SetOpenerProgramForTesting(script);

  EXPECT_FALSE(GetURLOpener().Open("--help"));
  EXPECT_FALSE(GetURLOpener().Open(""));
  const std::string url = "https://example.invalid/a b;$(touch x)";
  ASSERT_TRUE(GetURLOpener().Open(url));
  std::string text;
  for (int i = 0; i < 5000 && text.empty(); ++i) {
    usleep(1000);
    std::ifstream in(record);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  EXPECT_EQ(text, "1|" + url);
  SetOpenerProgramForTesting("");
  ASSERT_EQ(system(("rm -rf '" + std::string(folder) + "'").c_str()), 0);
}

TEST(EventQueueTest, ReportsReadableAndClosedDescriptors) {
  std::unique_ptr<EventQueue> queue = CreateEventQueue();
  ASSERT_NE(queue, nullptr);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(queue->AddReader(pair[0]));
  int fd = -1;
  uint32_t ready = 0;
  EXPECT_EQ(queue->WaitOne(1, &fd, &ready), 0);
  ASSERT_EQ(write(pair[1], "x", 1), 1);
  EXPECT_EQ(queue->WaitOne(1000, &fd, &ready), 1);
  EXPECT_EQ(fd, pair[0]);
  EXPECT_EQ(ready, EventQueue::kReadable);
  char byte;
  ASSERT_EQ(read(pair[0], &byte, 1), 1);

  // Room to write is reported only while asked for.
  ASSERT_TRUE(queue->WatchWrites(pair[0], true));
  EXPECT_EQ(queue->WaitOne(1000, &fd, &ready), 1);
  EXPECT_EQ(ready, EventQueue::kWritable);
  ASSERT_TRUE(queue->WatchWrites(pair[0], false));
  EXPECT_EQ(queue->WaitOne(1, &fd, &ready), 0);

  close(pair[1]);
  fd = -1;
  EXPECT_EQ(queue->WaitOne(1000, &fd, &ready), 1) << "a closed peer reads as readable";
  EXPECT_EQ(fd, pair[0]);
  EXPECT_NE(ready & EventQueue::kReadable, 0u);
  EXPECT_TRUE(queue->RemoveReader(pair[0]));
  EXPECT_FALSE(queue->RemoveReader(pair[0]));
  EXPECT_FALSE(queue->WatchWrites(pair[0], true));
  EXPECT_EQ(queue->WaitOne(1, &fd, nullptr), 0);
  close(pair[0]);
}

}  // namespace
}  // namespace Quillmar::Platform
