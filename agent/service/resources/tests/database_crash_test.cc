// Crash safety of agent.db: a child process that saves is killed with SIGKILL between the steps
// of a save and at random moments in a loop of saves; the next load always finds the previous
// or the new complete tree, never an empty or broken one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "agent/service/resources/Database.h"
#include "agent/service/resources/RootResources.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"

namespace Vedev::Testing {
namespace {

using SaveStep = Database::SaveStep;

class DatabaseCrashTest : public ResourceTest {
 protected:
  // Gives the tree one more generation: "/" gets the child "n<generation>".
  static void Grow(int generation) {
    Scoped<UriNode> found = Database::Instance()->Find(Uri("/"));
    auto* root = dynamic_cast<CompositeResource*>(found.Get());
    if (root == nullptr) {
      root = InstallRoot();
    }
    root->AddChild(new CompositeResource(Uri("n" + std::to_string(generation), true)));
  }
  // The generation of the tree in agent.db (-1 when the tree is broken: a child name that does
  // not lead to its node).
  int LoadedGeneration() {
    Database::ResetForTesting();
    OpenDatabase();
    Scoped<UriNode> found = Db()->Find(Uri("/"));
    auto* root = dynamic_cast<CompositeResource*>(found.Get());
    if (root == nullptr) {
      return 0;
    }
    const std::vector<Uri> names = root->ChildNames();
    for (const Uri& name : names) {
      if (!root->GetChild(name)) {
        return -1;
      }
    }
    return static_cast<int>(names.size());
  }
  // A first generation on disk.
  void SaveFirstGeneration() {
    OpenDatabase();
    Grow(1);
    ASSERT_TRUE(Db()->Save());
    Database::ResetForTesting();
  }
};

TEST_F(DatabaseCrashTest, KilledBetweenTheStepsOfASave) {
  const SaveStep steps[] = {SaveStep::kNewFileOpened, SaveStep::kNewFileWritten,
                            SaveStep::kNewFileFlushed, SaveStep::kReplaced,
                            SaveStep::kCleanedUp};
  for (bool staleOld : {false, true}) {
    for (SaveStep step : steps) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + (staleOld ? " with a stale old file" : ""));
      for (const char* name : {"agent.db", "agent.db.new", "agent.db.old"}) unlink(Path(name).c_str());
      SaveFirstGeneration();
      if (staleOld) WriteText("agent.db.old", "{\"/stale\":{\"resource\":{\"composite\":[]}}}");

      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        OpenDatabase();
        Grow(2);
        Db()->SetSaveStepHookForTesting([step](SaveStep now) {
          if (now == step) raise(SIGKILL);
        });
        Db()->Save();
        _exit(3);  // not killed: the step never came
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

      const int expected = step >= SaveStep::kReplaced ? 2 : 1;
      EXPECT_EQ(LoadedGeneration(), expected);
      // A second start still finds it, and the next save goes through.
      Grow(expected + 1);
      ASSERT_TRUE(Db()->Save());
      EXPECT_EQ(LoadedGeneration(), expected + 1);
      EXPECT_FALSE(Exists("agent.db.old"));
      Database::ResetForTesting();
    }
  }
}

TEST_F(DatabaseCrashTest, KilledAtRandomMomentsInALoopOfSaves) {
  std::mt19937 random(20);
  std::uniform_int_distribution<int> reports(1, 4);
  std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    for (const char* name : {"agent.db", "agent.db.new", "agent.db.old"}) unlink(Path(name).c_str());
    SaveFirstGeneration();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      OpenDatabase();
      for (int generation = 2;; ++generation) {
        Grow(generation);
        if (!Db()->Save()) _exit(2);
        if (write(pipeFds[1], &generation, sizeof generation) != sizeof generation) _exit(4);
      }
    }
    close(pipeFds[1]);
    int last = 1;
    int saved = 0;
    for (int wanted = reports(random); wanted > 0; --wanted) {
      ASSERT_EQ(read(pipeFds[0], &saved, sizeof saved), static_cast<ssize_t>(sizeof saved));
      last = saved;
    }
    usleep(static_cast<useconds_t>(delayMicroseconds(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Saves that completed after the last read count too.
    while (read(pipeFds[0], &saved, sizeof saved) == static_cast<ssize_t>(sizeof saved)) last = saved;
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);

    const int loaded = LoadedGeneration();
    EXPECT_TRUE(loaded == last || loaded == last + 1) << "loaded " << loaded << ", last saved " << last;
    Database::ResetForTesting();
  }
}

}  // namespace
}  // namespace Vedev::Testing
