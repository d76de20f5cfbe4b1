// Listeners that write down what they hear, one text per call.
#pragma once

#include <string>
#include <vector>

#include "agent/download/UpdateComponent.h"
#include "agent/download/testing/TorrentTestSupport.h"

namespace Vedev::Testing {

// Turns each callback into a line of words and decimal numbers split by single spaces, the event's
// word first and then the arguments in parameter order, and adds it to `calls`. A test compares
// these texts exactly, so a changed word or space here breaks its expectations.
class RecordingListener final : public UpdateListener {
 public:
  void OnError(int32_t source, int32_t code) override {
    calls.Add("error " + std::to_string(source) + " " + std::to_string(code));
  }
  void OnImpediment(int32_t source, int32_t code) override {
    calls.Add("impediment " + std::to_string(source) + " " + std::to_string(code));
  }
  void OnProgress(int32_t source, int32_t section, int64_t amount) override {
    calls.Add("progress " + std::to_string(source) + " " + std::to_string(section) + " " +
              std::to_string(amount));
  }
  void OnInitialized(int32_t source, const std::vector<int64_t>& thresholds,
                     double speed) override {
    std::string text = "initialized " + std::to_string(source);
    for (int64_t size : thresholds) text += " " + std::to_string(size);
    // The speed loses its fraction and comes last, straight after the thresholds with no mark
    // between: source 3, thresholds 100 and 200 and speed 1.9 give "initialized 3 100 200 1".
    calls.Add(text + " " + std::to_string(static_cast<int64_t>(speed)));
  }
  void OnSectionComplete(int32_t source, int32_t section) override {
    calls.Add("section " + std::to_string(source) + " " + std::to_string(section));
  }
  void OnComplete(int32_t source) override { calls.Add("complete " + std::to_string(source)); }

  Shared::BitTorrent::Testing::Recorder calls;
};

class RecordingPieceListener final : public PieceListener {
 public:
  void OnPieceFinished(int32_t piece, bool all) override {
    // Piece 4 gives "piece 4", or "piece 4 all" when the flag is set.
    calls.Add("piece " + std::to_string(piece) + (all ? " all" : ""));
  }
  void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                    int32_t pieceLength) override {
    // Only the number of files is kept, so lists of equal length read alike.
    calls.Add("files " + std::to_string(files.size()) + " " + std::to_string(pieceLength));
  }
  void OnPriorityInfo(Scoped<PriorityInfo> info) override {
    // The null test must come first, since `Table()` is called through `info`; a null `info` and a
    // null table give the same text.
    calls.Add(info != nullptr && info->Table() != nullptr ? "priorities" : "priorities none");
  }
  void OnDownloadRate(int32_t bytesPerSecond) override {
    calls.Add("rate " + std::to_string(bytesPerSecond));
  }
  void OnCheckingStarted() override { calls.Add("checking"); }
  void OnDownloadFinished() override { calls.Add("finished"); }

  Shared::BitTorrent::Testing::Recorder calls;
};

}  // namespace Vedev::Testing
