// Command results and their buffers: the defaults a receiver sees, the install answer's error
// rule, ownership of a result in its buffer, and the typed check with error results.
#include <gtest/gtest.h>

#include "launcher/agent/CommandResults.h"

namespace Corvane {
namespace {

// Shared by the whole program, so a test that counts has to reset it first.
int g_destroyed = 0;

class CountedResult : public ResultOf<CountedResult, CommandResult> {
 public:
  using ResultOf::ResultOf;
  // Reached when a buffer releases its result, which makes the moment of release countable.
  ~CountedResult() override { ++g_destroyed; }
};

TEST(CommandResultsTest, UnfilledResultsCarryTheCommandAndTheirDefaults) {
  const CommandRecord record(16, "gm3", {{"a", "b"}});
  ByteBuffer buffer;
  GamePresentResult* game = GamePresentResult::Create(record, buffer);
  EXPECT_EQ(buffer.Size(), sizeof(GamePresentResult));
  EXPECT_EQ(game->code, 16);
  EXPECT_EQ(game->uid, "gm3");
  EXPECT_EQ(game->options, (OptionMap{{"a", "b"}}));
  EXPECT_FALSE(game->failed);
  EXPECT_EQ(game->status, 0);
  EXPECT_FALSE(game->done);
  EXPECT_TRUE(game->message.empty());
  // Unset is -1 for the pid and the expansion level, but 0 for the version.
  EXPECT_EQ(game->pid, -1);
  EXPECT_EQ(game->expansion_level, -1);
  EXPECT_EQ(game->current_version, 0);

  // Creating a result in the same buffer destroys the one before, so `game` must not be used from
  // here on.
  EXPECT_EQ(AgentPresentResult::Create(record, buffer)->pid, -1);
  const GetOptionsResult* options = GetOptionsResult::Create(record, buffer);
  EXPECT_TRUE(options->p2penable);
  EXPECT_FALSE(options->ignorespeedtest);
  EXPECT_TRUE(options->backfillwhileplaying);
  EXPECT_TRUE(options->backfillafterquitting);
  // The size follows the class of the result now held.
  EXPECT_EQ(buffer.Size(), sizeof(GetOptionsResult));
}

TEST(CommandResultsTest, InstallAnswerErrorIsTheFirstNonZeroCode) {
  struct Case {
    // The columns stand in order of precedence: status, folder, tome, languages, eula. In the
    // second row status 2 wins over folder 7, and in the third tome 3 wins over eula 9.
    int32_t status, folder, tome, languages, eula;
    int32_t expected;
  } cases[] = {
      {0, 0, 0, 5, 0, 5},
      {2, 7, 0, 0, 0, 2},
      {0, 0, 3, 0, 9, 3},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    InstallResult* result = InstallResult::Create(CommandRecord(7, "gm3"), buffer);
    result->status = c.status;
    result->folder.error = c.folder;
    result->tome.error = c.tome;
    result->languages.error = c.languages;
    result->eula.error = c.eula;
    EXPECT_EQ(result->ErrorCode(), c.expected);
    // Asked through the base class, HasError has to see the sections too: in the first row the
    // status is 0 and only the languages carry an error.
    const CommandResult& base = *result;
    EXPECT_EQ(base.HasError(), c.expected != 0);
  }
}

TEST(ByteBufferTest, OwnsExactlyOneResult) {
  g_destroyed = 0;
  {
    ByteBuffer buffer;
    EXPECT_TRUE(buffer.Empty());
    CountedResult::Create(CommandRecord(1, ""), buffer);
    CountedResult::Create(CommandRecord(2, ""), buffer);  // the first result goes
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(buffer.Result()->code, 2);

    ByteBuffer moved(std::move(buffer));
    // The buffer moved from is read on purpose: it has to end up empty, or two buffers would
    // release the same result.
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(moved.Result()->code, 2);

    ByteBuffer other;
    CountedResult::Create(CommandRecord(3, ""), other);
    moved.TakeFrom(other);  // `other` now holds the former result and releases it with itself
    EXPECT_EQ(moved.Result()->code, 3);
    EXPECT_EQ(other.Result()->code, 2);
    // A move and an exchange pass results on without destroying one; the count is still that of
    // the replaced first result.
    EXPECT_EQ(g_destroyed, 1);
  }
  // The block's end releases results 2 and 3, one from each buffer, on top of the one counted
  // before.
  EXPECT_EQ(g_destroyed, 3);
  ByteBuffer empty;  // releasing an empty buffer does nothing
}

TEST(CheckResultTest, EmptyBuffersAndErrorResultsRaise) {
  ByteBuffer buffer;
  try {
    CheckResult<CommandResult>(buffer);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 8);
    EXPECT_STREQ(e.Message(), "");
  }

  CommandRecord record(20, "gm3", {{"k", "v"}});
  record.error = true;
  ErrorResult* failure = ErrorResult::Create(record, buffer);
  // Until SetException is called the error carries code 0.
  EXPECT_EQ(failure->error.Code(), 0);
  failure->SetException(EngineException(4, "AgentClient POST Error - URL: x - Could not connect"));
  EXPECT_TRUE(failure->failed);
  EXPECT_EQ(failure->code, 20);
  EXPECT_EQ(failure->uid, "gm3");
  EXPECT_EQ(failure->options.at("k"), "v");
  try {
    // The stored error is raised whatever class is asked for, so the caller sees code 4 and its
    // text and not a complaint about the class.
    CheckResult<UpdateResult>(buffer);
    FAIL();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.Code(), 4);
    EXPECT_STREQ(e.Message(), "AgentClient POST Error - URL: x - Could not connect");
    EXPECT_STREQ(e.what(), e.Message());
  }

  UpdateResult::Create(CommandRecord(20, "gm3"), buffer);
  EXPECT_THROW(CheckResult<LaunchResult>(buffer), EngineException);  // another class
  // Asking for the base class accepts a result of a derived one.
  EXPECT_EQ(CheckResult<CommandResult>(buffer).code, 20);
}

TEST(EngineExceptionTest, CopiesKeepCodeAndMessage) {
  EngineException copy;
  try {
    try {
      throw EngineException(5, "refused");
    } catch (const EngineException& e) {
      // The copy is read after the handlers have ended and the thrown object is gone, so it has to
      // keep the message itself.
      copy = e;
      throw;
    }
  } catch (const EngineException& again) {
    EXPECT_EQ(again.Code(), 5);
  }
  EXPECT_EQ(copy.Code(), 5);
  EXPECT_STREQ(copy.Message(), "refused");
}

}  // namespace
}  // namespace Corvane
