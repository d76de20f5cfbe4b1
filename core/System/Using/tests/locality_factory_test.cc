/*
 * Checks which factory is current, which ones get destroyed, and how the open-file limit changes
 * on install. The fixture replaces the system limits with a fake and clears the factory pointers
 * around each test, while a live-object counter shows deletions. The last test leaves the fake out
 * and uses a forked child with real limits.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/System/Using/LocalityFactory.h"
#include "platform/ResourceLimits.h"

namespace Quillmar::Storage {
namespace {

// A factory that counts how many of its kind are alive.
class CountingFactory : public IBitfieldFactory {
 public:
  CountingFactory() { ++s_alive; }
  ~CountingFactory() override { --s_alive; }
  Bitfield* Create(const char*, uint64_t, Bitfield* initial) override { return initial; }
  Bitfield* CreateBitfield(uint64_t) override { return nullptr; }
  void DestroyBitfield(Bitfield*) override {}
  // Shared by all tests in the process, so each must leave it at 0 for the exact counts to hold.
  static int s_alive;
};
int CountingFactory::s_alive = 0;

IBitfieldFactory* MakeCounting() {
  return new CountingFactory;
}

class LocalityFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBitfieldFactoriesForTesting();
    m_limits.openFiles = {256, 4096};
  }
  // Release must come first, because the reset forgets an installed factory without deleting it. A
  // default factory local to the test body is already gone here, but Release only compares its
  // address.
  void TearDown() override {
    ReleaseLocalityFactory();
    ResetBitfieldFactoriesForTesting();
  }
  Platform::FakeResourceLimits m_limits;
  // Declared after m_limits, so it is destroyed first, while the object whose address it was given
  // still exists.
  Platform::ScopedResourceLimitsForTesting m_installed{&m_limits};
};

TEST_F(LocalityFactoryTest, InstallTwiceDestroysTheFirstFactoryButNeverTheDefault) {
  CountingFactory defaultFactory;  // alive: 1
  RegisterBitfieldFactories(&defaultFactory, &MakeCounting);
  EXPECT_EQ(GetBitfieldFactory(), &defaultFactory);

  InstallLocalityFactory(0);
  IBitfieldFactory* first = GetBitfieldFactory();
  EXPECT_NE(first, &defaultFactory);
  EXPECT_EQ(CountingFactory::s_alive, 2) << "the default survives the first install";

  // The new factory is made before the old one is deleted, so the count goes from 2 to 3 and back
  // to 2, and the two addresses must differ.
  InstallLocalityFactory(0);
  IBitfieldFactory* second = GetBitfieldFactory();
  EXPECT_NE(second, first);
  EXPECT_EQ(CountingFactory::s_alive, 2) << "the first installed factory was destroyed";

  ReleaseLocalityFactory();
  EXPECT_EQ(GetBitfieldFactory(), nullptr);
  EXPECT_EQ(CountingFactory::s_alive, 1);
}

TEST_F(LocalityFactoryTest, ModeOneChangesNeitherTheLimitNorTheFactory) {
  CountingFactory defaultFactory;
  RegisterBitfieldFactories(&defaultFactory, &MakeCounting);
  InstallLocalityFactory(1);
  EXPECT_EQ(GetBitfieldFactory(), &defaultFactory);
  EXPECT_EQ(m_limits.openFiles.soft, 256u);
  EXPECT_EQ(m_limits.sets, 0);
}

TEST_F(LocalityFactoryTest, SoftLimitOfOpenFilesBecomesTheHardLimitAtMost10240) {
  struct Case {
    uint64_t hard;
    uint64_t soft;
  } cases[] = {
      {4096, 4096},
      {10240, 10240},
      {65536, 10240},
      {Platform::ResourceLimit::kUnlimited, 10240},
  };
  for (const Case& c : cases) {
    // The soft limit starts again from 256 in each round, so a result cannot carry over from the
    // case before.
    m_limits.openFiles = {256, c.hard};
    InstallLocalityFactory(0);
    EXPECT_EQ(m_limits.openFiles.soft, c.soft) << "hard limit " << c.hard;
    EXPECT_EQ(m_limits.openFiles.hard, c.hard);
  }
}

TEST_F(LocalityFactoryTest, WithoutAStorageModuleTheLimitIsRaisedAndNoFactoryIsMadeUp) {
  InstallLocalityFactory(0);
  EXPECT_EQ(m_limits.openFiles.soft, 4096u);
  EXPECT_EQ(GetBitfieldFactory(), nullptr);
}

TEST_F(LocalityFactoryTest, AFailingLimitIsIgnored) {
  CountingFactory defaultFactory;
  RegisterBitfieldFactories(&defaultFactory, &MakeCounting);
  m_limits.failGet = true;
  InstallLocalityFactory(0);
  EXPECT_NE(GetBitfieldFactory(), &defaultFactory) << "the factory is installed all the same";
}

// The real limit of a real process: a child lowers its hard limit, then starts up.
TEST(LocalityFactoryProcessTest, StartUpRaisesTheSoftLimitOfTheProcess) {
  // A process without privileges cannot raise its hard limit again, so the lowering is confined to
  // a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {128, 4096};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(2);
    }
    InstallLocalityFactory(0);
    getrlimit(RLIMIT_NOFILE, &limit);
    // _exit skips static destructors and the test framework's own exit work in the child; the
    // parent reads the result from the exit code.
    _exit(limit.rlim_cur == 4096 && limit.rlim_max == 4096 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: soft limit not raised to 4096; 2: setrlimit refused";
}

}  // namespace
}  // namespace Quillmar::Storage
