// A fetching process killed with SIGKILL in the middle of a transfer into a loose and a streamed
// file, then started again: what it wrote counts as present, no block that it did not finish
// counts, and the seeder serves exactly what is missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "agent/download/storage/PartRecords.h"
#include "agent/download/storage/tests/SessionTestSupport.h"
#include "agent/download/storage/tests/StorageTestSupport.h"

namespace Shared::BitTorrent::Testing {
namespace {

constexpr int kPiece = 16384;
constexpr int kPieces = 48;

// The seeder's count of payload sent, once it has settled: the session adds its peers' bytes
// to it on its once-a-second tick, so a count read at once may miss the last of them.
int64_t SettledUpload(Seeder& seeder) {
  int64_t last = -1;
  auto since = std::chrono::steady_clock::now();
  PumpUntil(seeder.Session(), [&] {
    const int64_t now = seeder.Uploaded();
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(2500);
  });
  return last;
}

class SigkillTest : public TorrentStorageTest {
 protected:
  std::string Seed() const { return m_dir + "/seed"; }
  std::string Fetch() const { return m_dir + "/fetch"; }

  // The child: fetch from the seeder whose port comes through `portPipe`, writing the bytes of
  // the pieces that passed their hash check so far to `progressPipe` after every change. Never
  // returns.
  [[noreturn]] void RunChild(std::shared_ptr<const lt::torrent_info> torrent, int portPipe,
                             int progressPipe) {
    int port = 0;
    if (read(portPipe, &port, sizeof port) != sizeof port) _exit(2);
    GetFaults().SlowWrites("/fetch/t/", 3000);  // a slow disk: the transfer takes a while
    Fetcher fetcher;
    fetcher.Start(torrent, Fetch(), StorageSettings{});
    fetcher.Connect(port);
    int64_t reported = -1;
    fetcher.Until(
        [&] {
          const int64_t done = int64_t{fetcher.Status().num_pieces} * kPiece;
          if (done != reported) {
            reported = done;
            if (write(progressPipe, &done, sizeof done) != sizeof done) _exit(3);
          }
          return false;
        },
        60);
    _exit(4);
  }
};

TEST_F(SigkillTest, RestartKeepsWhatWasWrittenAndFetchesOnlyTheRest) {
  SourceFile loose{"a", Bytes(kPieces / 2 * kPiece, 21), "loose", {}, {}, -1};
  SourceFile stream{"s", Bytes(kPieces / 2 * kPiece, 22), "streaming", {}, {}, -1};
  const std::vector<SourceFile> files = {loose, stream};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);
  const int64_t total = int64_t{kPieces} * kPiece;

  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  // No thread runs yet: the child starts from a clean copy of this process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    RunChild(torrent, toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);

  Seeder seeder(Seed(), torrent);
  const int port = seeder.Port();
  ASSERT_EQ(write(toChild[1], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  int64_t verified = 0;
  while (verified < total * 2 / 5) {
    int64_t done = 0;
    if (read(fromChild[0], &done, sizeof done) != sizeof done) break;
    verified = done;
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(toChild[1]);
  close(fromChild[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  ASSERT_GE(verified, total * 2 / 5);
  ASSERT_LT(verified, total);
  // What the seeder sent the dead child is counted once the connection is gone.
  ASSERT_TRUE(PumpUntil(seeder.Session(), [&] { return seeder.Peers() == 0; }));
  const int64_t servedBefore = SettledUpload(seeder);

  Fetcher fetcher;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  const lt::add_torrent_params& added = fetcher.Added();
  int64_t present = int64_t{added.have_pieces.count()} * kPiece;
  for (const auto& [piece, blocks] : added.unfinished_pieces)
    present += int64_t{blocks.count()} * lt::default_block_size;
  // Every piece the killed session had verified is still there.
  EXPECT_GE(present, verified);
  fetcher.Connect(port);
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
  EXPECT_EQ(SettledUpload(seeder) - servedBefore, total - present);
  // A block taken as present that was not whole would fail its piece's hash, or, in a piece
  // taken as present, show in the bytes.
  EXPECT_EQ(fetcher.hashFailures, 0);
  fetcher.Session().pause();
  EXPECT_EQ(ReadFile(Fetch() + "/t/a"), loose.data);
  EXPECT_EQ(ReadFile(Fetch() + "/t/s").substr(0, stream.data.size()), stream.data);
}

// Killed once a finished file is in its final place and before it is on the disk (its flush
// held until the kill), its ".part" still beside it: a restart checks the ".part"'s ranges
// against the final file, finds it whole, keeps it and fetches nothing.
TEST_F(SigkillTest, KillBetweenTheRenameAndTheFlushLosesNothing) {
  SourceFile loose{"a", Bytes(kPieces * kPiece, 23), "loose", {}, {}, -1};
  const std::vector<SourceFile> files = {loose};
  const auto torrent = MakeTorrent(files, kPiece);
  WriteFiles(Seed(), files);

  int toChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toChild[1]);
    int port = 0;
    if (read(toChild[0], &port, sizeof port) != sizeof port) _exit(2);
    GetFaults().HoldFlushes("/t/a");  // the final file's flush waits until the kill
    Fetcher fetcher;
    fetcher.Start(torrent, Fetch(), StorageSettings{});
    fetcher.Connect(port);
    fetcher.Until([] { return false; }, 60);
    _exit(4);
  }
  close(toChild[0]);
  Seeder seeder(Seed(), torrent);
  const int port = seeder.Port();
  ASSERT_EQ(write(toChild[1], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  const std::string final = Fetch() + "/t/a";
  const bool inPlace = PumpUntil(seeder.Session(), [&] {
    return FileExists(final) && !FileExists(final + ".part.data") &&
           FileExists(final + ".part");
  });
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(toChild[1]);
  ASSERT_TRUE(inPlace);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  ASSERT_TRUE(FileExists(final + ".part"));
  ASSERT_TRUE(PumpUntil(seeder.Session(), [&] { return seeder.Peers() == 0; }));
  const int64_t servedBefore = SettledUpload(seeder);

  Fetcher fetcher;
  ASSERT_TRUE(fetcher.Start(torrent, Fetch(), StorageSettings{}));
  EXPECT_EQ(fetcher.Added().have_pieces.count(), kPieces);
  EXPECT_TRUE(ReadFile(final) == loose.data);
  EXPECT_FALSE(FileExists(final + ".part"));
  EXPECT_FALSE(SideFileExists(final));
  fetcher.Connect(port);
  ASSERT_TRUE(fetcher.Until([&] { return fetcher.Finished(); }));
  EXPECT_EQ(SettledUpload(seeder), servedBefore);
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
