/*
 * Drives the response buffers with realloc as the growing routine, then with one that always
 * fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent/service/request/AgentRequest.h"

namespace {

TEST(ResponseTest, InitSetsJsonTypeAndBodyGrows) {
  Vedev::Response response;
  ASSERT_TRUE(response.Init(&realloc));
  EXPECT_STREQ(response.acceptableTypes, "mimetype: JSON");
  EXPECT_EQ(response.body, nullptr);
  const std::string big(5000, 'q');
  ASSERT_TRUE(response.AppendBody("{\"a\":", 5));
  // Needs 5 + 5000 + 1 bytes against a capacity of 6, so the buffer grows with text in it.
  ASSERT_TRUE(response.AppendBody(big.data(), big.size()));
  EXPECT_EQ(std::string(response.body), "{\"a\":" + big);
  response.Free();
  EXPECT_EQ(response.body, nullptr);
}

TEST(ResponseTest, FailedGrowthKeepsTheBody) {
  Vedev::Response response;
  ASSERT_TRUE(response.Init(&realloc));
  ASSERT_TRUE(response.AppendBody("ok", 2));
  // The capacity is exactly 3 after "ok", so the next append has to ask this routine.
  response.reallocate = [](void*, size_t) -> void* { return nullptr; };
  EXPECT_FALSE(response.AppendBody("more", 4));
  EXPECT_STREQ(response.body, "ok");
  response.Free();
}

}  // namespace
