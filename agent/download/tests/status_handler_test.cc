/*
 * Feeds a status handler priority records, status updates and a finish, and compares what its
 * listeners hear with exact lists of recorded calls. The fixture registers one recorder for update
 * calls and one for piece calls; a test's steps share that handler, so each result depends on the
 * steps before it. Two tests build handlers of their own, one to see the order of calls across
 * both kinds of listener, one to compare the JSON form of the last status.
 */
#include "agent/download/StatusHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/download/tests/JsonTestSupport.h"
#include "agent/download/tests/ListenerTestSupport.h"

namespace Vedev {
namespace {

namespace BT = Shared::BitTorrent;
using Testing::RecordingListener;
using Testing::RecordingPieceListener;
using Handler = DownloaderComponent::StatusHandler;
using Calls = std::vector<std::string>;

// The first three values are the sections' sizes, the last three the bytes of each already
// present: Totals(100, 200, 300, 100, 50, 0) leaves 0, 150 and 300 to fetch.
BT::LevelTotals Totals(uint64_t size0, uint64_t size1, uint64_t size2, uint64_t present0,
                       uint64_t present1, uint64_t present2) {
  BT::LevelTotals totals;
  totals.bytes = {size0, size1, size2, present0, present1, present2};
  return totals;
}

// A negative `missing` puts the done count above the total: Missing(600, -1000) reports 1600 of
// 600 bytes. The rate is the same in every status, so counting "rate 4000" tells how many updates
// passed it on.
BT::TorrentStatus Missing(int64_t total, int64_t missing, uint32_t flags = 0) {
  BT::TorrentStatus status;
  status.MutableEngineStatus()->totalWanted = total;
  status.MutableEngineStatus()->totalWantedDone = total - missing;
  status.MutableEngineStatus()->downloadPayloadRate = 4000;
  status.SetFlags(flags);
  return status;
}

class StatusHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetImpedimentShownForTesting();
    m_handler->SetSource(kSourceDownloader);
    // Both registries are bases of the handler, so the call has to name the one whose Add it
    // means.
    m_handler->ListenerRegistry<UpdateListener>::Add(&m_updates);
    m_handler->ListenerRegistry<PieceListener>::Add(&m_pieces);
  }
  void TearDown() override {
    // The recorders are declared after m_handler and so are destroyed before it; removing them
    // here leaves the handler no pointer to a dead listener.
    m_handler->ListenerRegistry<UpdateListener>::Remove(&m_updates);
    m_handler->ListenerRegistry<PieceListener>::Remove(&m_pieces);
  }
  // The update calls since the last look.
  Calls TakeUpdates() {
    Calls all = m_updates.calls.Events();
    Calls fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
    m_seen = all.size();
    return fresh;
  }

  Scoped<Handler> m_handler{new Handler};
  RecordingListener m_updates;
  RecordingPieceListener m_pieces;
  // How many of the recorder's calls TakeUpdates has handed out; the recorder itself keeps them
  // all.
  size_t m_seen = 0;
};

TEST_F(StatusHandlerTest, MissingBytesAreChargedToTheHighestSectionsFirst) {
  // 600 bytes in all, 150 of them present.
  m_handler->OnPriorityInfo(Totals(100, 200, 300, 100, 50, 0),
                            std::make_unique<BT::PieceLevelInfo>());
  EXPECT_EQ(TakeUpdates(), (Calls{"initialized 3 0 150 300 100000", "section 3 0"}));
  EXPECT_EQ(m_pieces.calls.Events(), Calls{"priorities"});

  struct Step {
    const char* name;
    int64_t missing;
    Calls calls;
    std::vector<int64_t> remaining;
  };
  // The steps run in order on one handler. Missing bytes fill section 2 up to its 300 first, so
  // 350 leaves 300 there and 50 in section 1. Progress counts from the priority record, not from
  // the last update: section 1 falls from 150 to 50 for a progress of 100, then to 0 for 150. Once
  // nothing is missing, the remaining counts stay as the step before left them.
  const Step steps[] = {
      {"section 2 untouched, section 1 part done", 350, {"progress 3 1 100"}, {0, 50, 300}},
      {"section 2 begins, which completes section 1",
       200,
       {"progress 3 2 100", "progress 3 1 150", "section 3 1"},
       {0, 0, 200}},
      {"a completed section is never reported again", 10, {"progress 3 2 290"}, {0, 0, 10}},
      {"nothing missing: only the completion", 0, {"complete 3"}, {0, 0, 10}},
      {"more done than the torrent holds (a last piece counted whole): complete, no section "
       "past its size",
       -1000,
       {"complete 3"},
       {0, 0, 10}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    m_handler->OnStatusUpdate(Missing(600, step.missing));
    EXPECT_EQ(TakeUpdates(), step.calls);
    EXPECT_EQ(m_handler->GetSectionRemaining(), step.remaining);
  }
  // The update with nothing missing sent no rate and kept the snapshot before it.
  EXPECT_EQ(m_pieces.calls.Count("rate 4000"), 3);
  // 600 - 10, from the third step.
  EXPECT_EQ(m_handler->GetSnapshot().GetWantedDone(), 590);
}

TEST_F(StatusHandlerTest, ANewPriorityRecordRestartsThePlan) {
  m_handler->OnPriorityInfo(Totals(100, 100, 100, 0, 0, 0), nullptr);
  // The 150 missing bytes leave 100 in section 2 and 50 in section 1, so the first plan is still
  // open when the second record comes.
  m_handler->OnStatusUpdate(Missing(300, 150));
  TakeUpdates();
  // Everything present: every section completes, then the whole.
  m_handler->OnPriorityInfo(Totals(100, 100, 100, 100, 100, 100), nullptr);
  EXPECT_EQ(TakeUpdates(), (Calls{"initialized 3 0 0 0 100000", "section 3 0", "section 3 1",
                                  "section 3 2", "complete 3"}));
  EXPECT_EQ(m_pieces.calls.Count("priorities none"), 2);
}

TEST_F(StatusHandlerTest, BeforeAnyPriorityRecordUpdatesReportNoSections) {
  m_handler->OnStatusUpdate(Missing(300, 150));
  EXPECT_EQ(TakeUpdates(), Calls{});
  // With no section sizes there is nothing to charge the 150 missing bytes to; the rate still
  // reaches the piece listener.
  EXPECT_TRUE(m_handler->GetSectionRemaining().empty());
  EXPECT_EQ(m_pieces.calls.Events(), Calls{"rate 4000"});
}

TEST_F(StatusHandlerTest, ErrorFlagsOfAnUpdateReachTheListenersWithTheSource) {
  m_handler->OnStatusUpdate(Missing(300, 150, BT::kFlagInsufficientSpace));
  m_handler->OnStatusUpdate(Missing(300, 150));
  m_handler->OnStatusUpdate(Missing(300, 150, BT::kFlagNotAuthorized));
  EXPECT_EQ(TakeUpdates(), (Calls{"impediment 3 801", "impediment 3 0", "error 3 2213"}));
}

TEST_F(StatusHandlerTest, TheFinishTellsBothKindsOfListenerInItsOrder) {
  // One recorder for both kinds shows the order across them.
  Shared::BitTorrent::Testing::Recorder order;
  struct Both final : UpdateListener, PieceListener {
    explicit Both(Shared::BitTorrent::Testing::Recorder& r) : calls(r) {}
    void OnError(int32_t, int32_t) override {}
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {}
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t source) override { calls.Add("complete " + std::to_string(source)); }
    void OnPieceFinished(int32_t piece, bool all) override {
      calls.Add("piece " + std::to_string(piece) + (all ? " all" : ""));
    }
    void OnFilesReady(const std::vector<BT::FileInfo>&, int32_t) override {}
    void OnPriorityInfo(Scoped<PriorityInfo>) override {}
    void OnDownloadRate(int32_t) override {}
    void OnCheckingStarted() override {}
    void OnDownloadFinished() override { calls.Add("finished"); }
    Shared::BitTorrent::Testing::Recorder& calls;
  } both(order);
  // Declared after `both`, so the handler is destroyed first and the listener needs no removal.
  // The fixture's handler has a source set; this one shows the value before that, -1.
  Scoped<Handler> handler(new Handler);
  EXPECT_EQ(handler->GetSource(), -1);
  handler->ListenerRegistry<UpdateListener>::Add(&both);
  handler->ListenerRegistry<PieceListener>::Add(&both);
  handler->OnDownloadComplete();
  // The calls alternate between the kinds: piece listener, update listener, then piece listener
  // again.
  EXPECT_EQ(order.Events(), (Calls{"finished", "complete -1", "piece 0 all"}));
}

TEST(StatusToJsonTest, TheLastStatusInTheKeysAndOrderClientsRead) {
  Scoped<Handler> handler(new Handler);
  BT::TorrentStatus status;
  BT::EngineStatus* engine = status.MutableEngineStatus();
  engine->totalWanted = 400;
  engine->totalWantedDone = 100;
  engine->totalPayloadDownload = 1000;
  engine->downloadPayloadRate = 50;
  // The peer-to-peer figures come out as the totals less the direct part: 1000 - 300 = 700 bytes,
  // and a rate of 50 - 20 = 30.
  engine->directBytes = 300;
  engine->directRate = 20;
  engine->totalPayloadUpload = 7;
  engine->uploadPayloadRate = 2;
  status.SetText(BT::kTextLocalAddress, "10.0.0.2:6881");
  status.SetText(BT::kTextPublicAddress, "203.0.113.9");
  handler->OnStatusUpdate(status);

  json::Object out;
  StatusToJson(*handler, out);
  EXPECT_EQ(Testing::CompactJson(out),
            R"({"total":400.000000,"completed":0.250000,"downloaded":1000.000000,)"
            R"("download_rate":50.000000,"local_address":"10.0.0.2:6881",)"
            R"("public_address":"203.0.113.9","p2p_download":700.000000,)"
            R"("p2p_download_rate":30.000000,"direct_download":300.000000,)"
            R"("direct_download_rate":20.000000,"uploaded":7.000000,"upload_rate":2.000000})");

  // Nothing wanted: "completed" is 0, not a division by zero.
  json::Object empty;
  StatusToJson(*Scoped<Handler>(new Handler), empty);
  EXPECT_EQ(empty["completed"].ConstCast<json::Number>().Value(), 0.0);
}

}  // namespace
}  // namespace Vedev
