#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/System/Thread/Thread.h"
#include "core/System/Using/GlobalUse.h"

namespace Quillmar::Using {
namespace {

// Shutdown calls are written here, in order, by the functions below.
std::vector<std::string>* g_log = nullptr;
void ShutdownA() {
  g_log->push_back("A");
}
void ShutdownB() {
  g_log->push_back("B");
}
void ShutdownC() {
  g_log->push_back("C");
}

// A registry of its own per test, so the process's registry is left alone.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &m_log; }
  void TearDown() override { g_log = nullptr; }
  void Register(const char* name, ShutdownFunction function) {
    m_registry.Use(name);
    m_registry.SetShutdownByName(name, function);
  }
  Registry m_registry;
  std::vector<std::string> m_log;
};

TEST(NameHashTest, StartsFromThePrimeAndSharesEntriesOnEqualHashes) {
  EXPECT_EQ(NameHash(""), 0x01000193u);
  EXPECT_EQ(NameHash("a"), 0x85030FF6u);
  // Two different names with one 32-bit hash.
  EXPECT_EQ(NameHash("m179599"), NameHash("m362382"));
  Registry registry;
  Entry* first = registry.Find("m179599");
  EXPECT_EQ(registry.Find("m362382"), first);
  EXPECT_STREQ(first->name, "m179599");
  EXPECT_EQ(registry.EntryCount(), 1u);
}

TEST_F(RegistryTest, UserGoesDownFirstAndItsDependencyInTheSameCollect) {
  Register("B", &ShutdownB);
  Register("A", &ShutdownA);
  m_registry.AddDependency("A", "B");
  m_registry.Unuse("B");  // B's own use goes; A still holds it
  EXPECT_TRUE(m_log.empty());
  m_registry.Unuse("A");
  EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m_registry.Find("A")->shutdown, nullptr);
  EXPECT_EQ(m_registry.Find("A")->dependencyCount, 0);
}

TEST_F(RegistryTest, ChainOfThreeGoesDownInDependencyOrderWhateverTheUnuseOrder) {
  Register("C", &ShutdownC);
  Register("B", &ShutdownB);
  Register("A", &ShutdownA);
  m_registry.AddDependency("A", "B");
  m_registry.AddDependency("B", "C");
  m_registry.Unuse("C");
  m_registry.Unuse("B");
  EXPECT_TRUE(m_log.empty());
  m_registry.Unuse("A");
  EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(RegistryTest, DependencyStaysUpWhileAnotherUserHoldsIt) {
  Register("B", &ShutdownB);
  Register("A", &ShutdownA);
  m_registry.AddDependency("A", "B");
  m_registry.Use("B");  // a live object of B
  m_registry.Unuse("B");
  m_registry.Unuse("A");
  EXPECT_EQ(m_log, (std::vector<std::string>{"A"}));
  m_registry.Unuse("B");
  EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B"}));
}

TEST_F(RegistryTest, RepeatedDependencyAddsOneLinkAndOneUse) {
  Register("A", &ShutdownA);
  m_registry.AddDependency("A", "B");
  m_registry.AddDependency("A", "B");
  EXPECT_EQ(m_registry.LinkCount(), 1u);
  EXPECT_EQ(m_registry.Find("A")->dependencyCount, 1);
  EXPECT_EQ(m_registry.Find("B")->uses, 1);
}

TEST_F(RegistryTest, EntryIsShutDownOnceInTheLifeOfTheProcess) {
  Register("A", &ShutdownA);
  m_registry.Unuse("A");
  m_registry.Use("A");
  m_registry.Unuse("A");
  EXPECT_EQ(m_log, (std::vector<std::string>{"A"}));
}

TEST_F(RegistryTest, UnknownNamesBecomePlaceholders) {
  // A use of a name never registered: uses 1 and the empty shutdown, which stays set.
  Entry* placeholder = m_registry.Use("Quillmar::Time");
  EXPECT_EQ(placeholder->uses, 1);
  EXPECT_NE(placeholder->shutdown, nullptr);
  // Giving back a use of a name with no entry: uses -1, its empty shutdown runs at once.
  m_registry.Unuse("Never");
  Entry* never = m_registry.Find("Never");
  EXPECT_EQ(never->uses, -1);
  EXPECT_EQ(never->shutdown, nullptr);
}

TEST_F(RegistryTest, FullTablesAreRefusedWithoutWritingPastThem) {
  std::vector<std::string> names;
  for (size_t i = 0; i < kMaxEntries + 4; ++i) {
    names.push_back("Module::" + std::string(40, static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
  }
  for (const std::string& name : names) {
    m_registry.Use(name.c_str());
  }
  EXPECT_EQ(m_registry.EntryCount(), kMaxEntries);
  // 32 names of 50 or so bytes overflow the 1024-byte pool: late names are cut, not spilled.
  Entry* last = m_registry.Find(names[kMaxEntries - 1].c_str());
  EXPECT_LT(std::string(last->name).size(), names[kMaxEntries - 1].size());
  Entry* overflow = m_registry.Find(names.back().c_str());
  EXPECT_EQ(overflow->shutdown, nullptr) << "the overflow entry is never shut down";
  for (size_t i = 0; i < kMaxLinks + 8; ++i) {
    m_registry.AddDependency(names[i % 8].c_str(), names[8 + i % 24].c_str());
  }
  EXPECT_LE(m_registry.LinkCount(), kMaxLinks);
  m_registry.Collect();
}

// Modules of this test binary, registered while static data is set up. "Test::Inner" is
// registered after "Test::Outer", so its handle is destroyed first at exit; it must still go
// down second, because "Test::Outer" uses it. "Test::Outer" also uses the thread layer's entry
// and so must go down before it.
int g_exitFd = -1;
void WriteExitLog(const char* text) {
  if (g_exitFd >= 0) {
    (void)!write(g_exitFd, text, std::char_traits<char>::length(text));
  }
}
void OuterShutdown() {
  WriteExitLog("outer;");
  // The thread layer's shutdown frees the main thread's record.
  WriteExitLog(Thread::GetMainRecord() != nullptr ? "thread-up;" : "thread-down;");
}
void InnerShutdown() {
  WriteExitLog("inner;");
}

struct TestModules {
  TestModules() {
    GlobalUse::SetShutdown(&outer, "Test::Outer", &OuterShutdown);
    GlobalUse::AddDependency("Test::Outer", "Quillmar::Thread");
    GlobalUse::SetShutdown(&inner, "Test::Inner", &InnerShutdown);
    GlobalUse::AddDependency("Test::Outer", "Test::Inner");
  }
  UseHandle outer;
  UseHandle inner;
};
TestModules g_testModules;

TEST(GlobalUseTest, StaticRegistrationsAreUpWhileTheProgramRuns) {
  EXPECT_NE(GlobalUse::Find("Test::Outer")->shutdown, nullptr);
  EXPECT_GE(GlobalUse::Find("Test::Inner")->uses, 2);
  Entry* core = GlobalUse::Find(GlobalUse::kName);
  EXPECT_GE(core->uses, 1);
  EXPECT_EQ(core->dependencyCount, 2) << "the core entry uses the file and memory modules";
  const int16_t before = core->uses;
  {
    GlobalUse object;  // a long-lived object holds a use while it lives
    EXPECT_EQ(core->uses, before + 1);
  }
  EXPECT_EQ(core->uses, before);
  EXPECT_NE(GlobalUse::Find("Quillmar::Thread")->shutdown, nullptr);
  EXPECT_NE(Thread::GetMainRecord(), nullptr);
}

TEST(GlobalUseTest, ExitTearsModulesDownInDependencyOrder) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    g_exitFd = fds[1];
    exit(0);  // static data is torn down here
  }
  close(fds[1]);
  std::string log;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) {
    log.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(log, "outer;thread-up;inner;");
}

}  // namespace
}  // namespace Quillmar::Using
