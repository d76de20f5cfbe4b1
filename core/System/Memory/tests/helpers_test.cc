// The small records: a callback, a two-word pair and an owned buffer.
#include "core/System/Memory/Helpers.h"

#include <gtest/gtest.h>

#include "core/System/Memory/Memory.h"

namespace Quillmar {
namespace {

TEST(SmallRecords, CallbackPairAndScopedBuffer) {
  int calls = 0;
  Util::Callback callback{[](void* argument) { ++*static_cast<int*>(argument); }, &calls};
  Util::Callback::Invoke(&callback);
  Util::Callback empty;
  Util::Callback::Invoke(&empty);
  EXPECT_EQ(calls, 1);

  Util::Pair source{42, 7};
  Util::Pair pair{1, 2};
  Util::Pair::SetFrom(&pair, &source);
  EXPECT_EQ(pair.first, 42u);
  EXPECT_EQ(pair.second, 0u);

  // Owned bytes are freed (a leak shows in the sanitizer build); bytes the
  // record does not own are left alone (freeing them would be caught too).
  char notOwned[4];
  Util::ScopedBuffer borrowed{notOwned, false};
  Util::ScopedBuffer::Free(&borrowed);
  Util::ScopedBuffer owned{Memory::Alloc(32, 0, __FILE__, __LINE__, "test"), true};
  Util::ScopedBuffer::Free(&owned);
  EXPECT_EQ(owned.data, nullptr);
  Util::ScopedBuffer::Free(&owned);  // a second free does nothing
}

}  // namespace
}  // namespace Quillmar
