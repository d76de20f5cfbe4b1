// The system's volume facts, asked about this machine's own folders.
#include "platform/VolumeFacts.h"

#include <gtest/gtest.h>

namespace Quillmar::Platform {
namespace {

TEST(VolumeFactsTest, TheSystemAnswersForExistingFoldersOnly) {
  VolumeFacts& facts = GetVolumeFacts();
  uint64_t free = 0;
  ASSERT_TRUE(facts.FreeBytes("/tmp", &free));
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(facts.FreeBytes("/no/such/folder/here", &free));

  bool known = false;
  // The build machine's /tmp and /proc are on file systems that tell case apart.
  EXPECT_TRUE(facts.IsCaseSensitive("/proc", &known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(facts.IsCaseSensitive("/no/such/folder/here", &known));
  EXPECT_FALSE(known);
  EXPECT_FALSE(facts.IsOnEjectableMedia("/proc"));
}

TEST(VolumeFactsTest, AFakeTakesThePlaceOfTheSystem) {
  FakeVolumeFacts fake;
  fake.ejectablePrefixes["/media/disc/"] = true;
  ScopedVolumeFactsForTesting scoped(&fake);
  EXPECT_TRUE(GetVolumeFacts().IsOnEjectableMedia("/media/disc/a"));
  EXPECT_FALSE(GetVolumeFacts().IsOnEjectableMedia("/home/a"));
}

}  // namespace
}  // namespace Quillmar::Platform
