/*
 * Exercises the spawner, the URL opener and the event queue against the real system, with small
 * shell scripts as the children. The spawner tests check what a child inherits, what comes back
 * from it and how its end is reported; those that compare output go through RunForOutput. The
 * opener test lets a script record what it was given, and the queue test drives one end of a
 * socket pair through the other.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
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

// Reads until end of file, which on a pipe comes only once each holder of the write end has closed
// it.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  return text;
}

// Runs the program to its end and answers what it wrote to standard output.
std::string RunForOutput(SpawnRequest request) {
  request.captureOutput = true;
  pid_t pid = -1;
  int output = -1;
  if (GetProcessSpawner().Spawn(request, &pid, &output) != 0) {
    ADD_FAILURE() << "cannot start " << request.executable;
    return "";
  }
  // The output is drained before the wait: a child that fills the pipe blocks in write and would
  // not end while nobody reads.
  const std::string text = ReadAll(output);
  close(output);
  EXPECT_TRUE(GetProcessSpawner().WaitForExit(pid, 5000, nullptr) == ChildState::kEnded);
  return text;
}

TEST(SystemProcessSpawnerTest, RunsTheProgramAndReportsItsEnd) {
  struct Case {
    std::string script;
    int exitStatus;
  };
  // In the last script the shell kills itself; an end by signal is reported as 128 plus its
  // number, here 128 + 15 = 143.
  const Case cases[] = {{"exit 0", 0}, {"exit 42", 42}, {"kill -TERM $$", 128 + 15}};
  for (const Case& c : cases) {
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", c.script};
    pid_t pid = -1;
    ASSERT_EQ(GetProcessSpawner().Spawn(request, &pid, nullptr), 0);
    int status = -1;
    ChildState state;
    // kRunning only says that this wait ran out, so the loop asks again until the child has ended.
    while ((state = GetProcessSpawner().WaitForExit(pid, 1000, &status)) == ChildState::kRunning) {
    }
    EXPECT_EQ(state, ChildState::kEnded);
    EXPECT_EQ(status, c.exitStatus) << c.script;
    // The end of a child is handed out once; after that its pid is no longer known to the spawner.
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
  // The shell looks up our descriptor's number in its own table, so an inherited socket would
  // print "open".
  request.arguments = {"-c", "pwd; [ -e /proc/self/fd/" + ours + " ] && echo open || echo closed"};
  request.workingFolder = "/usr";
  EXPECT_EQ(RunForOutput(request), "/usr\nclosed\n");
  close(pair[0]);
  close(pair[1]);
}

TEST(SystemProcessSpawnerTest, ChildrenStartWithDefaultSignals) {
  // What a service that takes its shutdown signals with sigwait does to itself.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&blocked, signal);
  sigset_t before;
  // Blocked and ignored signals both survive fork and exec, unlike handlers, so the child has
  // default signals only if the spawner resets them.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);

  SpawnRequest request;
  request.executable = "/bin/sh";
  request.arguments = {"-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status"};
  const std::string text = RunForOutput(request);
  // Our own signal state is put back before the checks, because a failing ASSERT leaves the test
  // at once.
  sigaction(SIGPIPE, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  // Masks are hexadecimal, bit n - 1 for signal n: nothing blocked, broken pipe (13) not ignored.
  EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
  const size_t ignored = text.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << text;
  // The 8 skips "SigIgn:" and its tab. Signal 13 is bit 12, the value 0x1000 in this mask.
  const unsigned long long mask = std::strtoull(text.c_str() + ignored + 8, nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << text;
}

TEST(SystemProcessSpawnerTest, RequestVariablesReachOnlyTheChildOverOursOfTheSameName) {
  ASSERT_EQ(setenv("QM_SPAWN_TEST_KEPT", "ours", 1), 0);
  ASSERT_EQ(setenv("QM_SPAWN_TEST_REPLACED", "ours", 1), 0);
  SpawnRequest request;
  request.executable = "/bin/sh";
  request.arguments = {"-c",
                       "echo \"$QM_SPAWN_TEST_KEPT $QM_SPAWN_TEST_REPLACED $QM_SPAWN_TEST_NEW\";"
                       " env | grep -c '^QM_SPAWN_TEST_REPLACED='"};
  // The second value holds an equals sign and a space, so only the first equals sign may end the
  // name. The count of 1 from grep shows that our entry was replaced and not merely joined by a
  // second.
  request.environment = {"QM_SPAWN_TEST_REPLACED=theirs", "QM_SPAWN_TEST_NEW=a=b c"};
  EXPECT_EQ(RunForOutput(request), "ours theirs a=b c\n1\n");
  EXPECT_STREQ(getenv("QM_SPAWN_TEST_REPLACED"), "ours");
  EXPECT_EQ(getenv("QM_SPAWN_TEST_NEW"), nullptr);
  unsetenv("QM_SPAWN_TEST_KEPT");
  unsetenv("QM_SPAWN_TEST_REPLACED");
}

TEST(SystemProcessSpawnerTest, MissingProgramGivesTheSystemReason) {
  SpawnRequest request;
  request.executable = "/no/such/program";
  // A value no call has set, to show that a failed start leaves the caller's pid alone.
  pid_t pid = 1234;
  EXPECT_EQ(GetProcessSpawner().Spawn(request, &pid, nullptr), ENOENT);
  EXPECT_EQ(pid, 1234);
}

TEST(SystemURLOpenerTest, HandsTheTextOverAsOneArgumentWithoutAShell) {
  char folder[] = "/tmp/opener-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string script = std::string(folder) + "/opener";
  const std::string record = std::string(folder) + "/opened";
  // The script records how many arguments it got and the first of them. A shell in between would
  // have split the URL at the space and run what follows the semicolon.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
  chmod(script.c_str(), 0755);
  SetOpenerProgramForTesting(script);

  // Text that begins with a dash could be taken by the program for an option; it is refused, as is
  // empty text.
  EXPECT_FALSE(GetURLOpener().Open("--help"));
  EXPECT_FALSE(GetURLOpener().Open(""));
  const std::string url = "https://example.invalid/a b;$(touch x)";
  ASSERT_TRUE(GetURLOpener().Open(url));
  std::string text;
  // Open does not wait for the script, so the record is polled for about five seconds. The shell
  // creates the file before printf fills it, so an empty read means try again.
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
  // Nothing has been written yet, so the wait runs out and answers 0.
  EXPECT_EQ(queue->WaitOne(1, &fd, &ready), 0);
  ASSERT_EQ(write(pair[1], "x", 1), 1);
  EXPECT_EQ(queue->WaitOne(1000, &fd, &ready), 1);
  EXPECT_EQ(fd, pair[0]);
  EXPECT_EQ(ready, EventQueue::kReadable);
  char byte;
  // The byte is taken out because an unread one would keep the descriptor readable, and the next
  // wait expects kWritable alone.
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
  // Only the readable bit is tested, so other bits may be reported along with a closed peer.
  EXPECT_NE(ready & EventQueue::kReadable, 0u);
  EXPECT_TRUE(queue->RemoveReader(pair[0]));
  EXPECT_FALSE(queue->RemoveReader(pair[0]));
  EXPECT_FALSE(queue->WatchWrites(pair[0], true));
  // The peer is still closed, but a removed descriptor is no longer reported. The call also takes
  // a null for the ready bits.
  EXPECT_EQ(queue->WaitOne(1, &fd, nullptr), 0);
  close(pair[0]);
}

}  // namespace
}  // namespace Quillmar::Platform
