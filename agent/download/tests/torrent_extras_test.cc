/*
 * Checks the second reading of a torrent's bytes, which collects the extra keys and refuses
 * damaged data and dangerous paths. Most cases start from one valid two-file torrent, change its
 * decoded entry, encode it again and pass the bytes to ReadTorrentExtras. Wrongly typed optional
 * keys fall back to defaults, while broken structure or a bad path makes the read fail with an
 * error text. The last test sends bad torrents through a Downloader to show that the refusal comes
 * before anything is added or written.
 */
#include "agent/download/internal/TorrentExtras.h"

#include <gtest/gtest.h>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>

#include <string>
#include <vector>

#include "agent/download/internal/DownloaderCore.h"
#include "agent/download/testing/TorrentTestSupport.h"

namespace Shared::BitTorrent {
namespace {

using namespace Testing;
using List = lt::entry::list_type;

std::string Encode(const lt::entry& entry) {
  std::string bytes;
  lt::bencode(std::back_inserter(bytes), entry);
  return bytes;
}

// A torrent's entry with two files, to which a case adds its keys.
lt::entry TwoFiles() {
  const BuiltTorrent built = TorrentBuilder()
                                 .File("game/a.dat", Content(100, 1))
                                 .File("game/b.dat", Content(100, 2))
                                 .Build();
  // Returned decoded, so that a case can add or replace single keys; each call gives an
  // independent copy.
  return lt::bdecode(built.bytes);
}

TEST(TorrentExtrasTest, TopLevelKeysAndTheirDefaults) {
  lt::entry torrent = TwoFiles();
  TorrentExtras extras;
  std::string error;
  // None of the optional keys is present here, so these are the defaults. For autolaunch that is
  // -2, which keeps a missing key apart from an explicit 0.
  ASSERT_TRUE(ReadTorrentExtras(Encode(torrent), &extras, &error)) << error;
  EXPECT_EQ(extras.autolaunch, -2);
  EXPECT_EQ(extras.downloadType, 0);
  EXPECT_EQ(extras.choosePath, 0);
  EXPECT_EQ(extras.downloadLabel, "");
  EXPECT_TRUE(extras.directDownloadUrls.empty());

  // Both | and ; separate the URLs, and the empty piece between the two semicolons is dropped,
  // which leaves three.
  torrent["direct download"] = "http://a/x|http://b/y;;http://c/z";
  torrent["download label"] = "Game \xff Data";  // not UTF-8: repaired
  torrent["locale"] = "deDE";
  torrent["launch target"] = "Game.exe";
  torrent["mac launch target"] = "Game.app";
  torrent["autolaunch"] = 1;
  // 0x100000002 is 2^32 + 2, so cutting it to 32 bits leaves 2.
  torrent["download type"] = int64_t{0x100000002};  // the low 32 bits
  // A string where an integer belongs is no error: the read succeeds and choosePath stays 0.
  torrent["choose path"] = "not an integer";
  ASSERT_TRUE(ReadTorrentExtras(Encode(torrent), &extras, &error)) << error;
  EXPECT_EQ(extras.directDownloadUrls,
            (std::vector<std::string>{"http://a/x", "http://b/y", "http://c/z"}));
  EXPECT_EQ(extras.downloadLabel, "Game _ Data");
  EXPECT_EQ(extras.locale, "deDE");
  EXPECT_EQ(extras.launchTarget, "Game.exe");
  EXPECT_EQ(extras.macLaunchTarget, "Game.app");
  EXPECT_EQ(extras.autolaunch, 1);
  EXPECT_EQ(extras.downloadType, 2);
  EXPECT_EQ(extras.choosePath, 0);

  // The same extras object is read into again, so the empty result also shows that the three URLs
  // of the previous read do not linger.
  torrent["direct download"] = List{lt::entry("http://a/x")};
  ASSERT_TRUE(ReadTorrentExtras(Encode(torrent), &extras, &error)) << error;
  EXPECT_TRUE(extras.directDownloadUrls.empty());
}

TEST(TorrentExtrasTest, PerFileKeysFollowTheFileOrder) {
  lt::entry torrent = TwoFiles();
  lt::entry& first = torrent["info"]["files"].list()[0];
  // A wrong element keeps its place and becomes 0, so later priorities do not shift: 3, "x", 2^40
  // gives 3, 0, 2^40. The last value also shows that these are not cut to 32 bits.
  first["priorities"] = List{lt::entry(3), lt::entry("x"), lt::entry(int64_t{1} << 40)};
  // The same rule for strings: the integer 7 turns into an empty tag in second place.
  first["tags"] = List{lt::entry("NEXT"), lt::entry(7)};
  first["type"] = "streaming";
  first["streamVersion"] = 4;
  first["priorityVersion"] = 2;
  lt::entry& second = torrent["info"]["files"].list()[1];
  // Here the whole value has the wrong type, not one element, and the list comes out empty.
  second["priorities"] = "not a list";
  second["tags"] = 5;
  TorrentExtras extras;
  std::string error;
  ASSERT_TRUE(ReadTorrentExtras(Encode(torrent), &extras, &error)) << error;
  ASSERT_EQ(extras.files.size(), 2u);
  EXPECT_EQ(extras.File(0).priorities, (std::vector<int64_t>{3, 0, int64_t{1} << 40}));
  EXPECT_EQ(extras.File(0).tags, (std::vector<std::string>{"NEXT", ""}));
  EXPECT_EQ(extras.File(0).type, "streaming");
  EXPECT_EQ(extras.File(0).streamVersion, 4);
  EXPECT_EQ(extras.File(0).priorityVersion, 2);
  EXPECT_TRUE(extras.File(1).priorities.empty());
  EXPECT_TRUE(extras.File(1).tags.empty());
  EXPECT_EQ(extras.File(1).type, "");
  EXPECT_EQ(extras.File(1).streamVersion, 0);
  EXPECT_EQ(extras.File(1).priorityVersion, -1);
  EXPECT_EQ(extras.File(7).priorityVersion, -1);  // past the list: the defaults

  // The info dictionary alone gives the same per-file keys.
  TorrentExtras fromInfo;
  // Only the inner dictionary is encoded, so there are no top-level keys to read and autolaunch
  // keeps its default.
  ASSERT_TRUE(ReadInfoExtras(Encode(torrent["info"]), &fromInfo, &error)) << error;
  EXPECT_EQ(fromInfo.File(0).tags, extras.File(0).tags);
  EXPECT_EQ(fromInfo.autolaunch, -2);
}

TEST(TorrentExtrasTest, BackslashesInPathsAreSeparators) {
  lt::entry torrent = TwoFiles();
  // One path element holds two folders. The result is the torrent's name, game, then Data/Textures
  // from the split element, then x.dat.
  torrent["info"]["files"].list()[0]["path"] = List{lt::entry("Data\\Textures"), lt::entry("x.dat")};
  TorrentExtras extras;
  std::string error;
  ASSERT_TRUE(ReadTorrentExtras(Encode(torrent), &extras, &error)) << error;
  EXPECT_EQ(extras.File(0).slashPath, "game/Data/Textures/x.dat");
  // The second file has no backslash in its path, and slashPath stays empty for it.
  EXPECT_EQ(extras.File(1).slashPath, "");
}

// Torrents from outside that must not reach the engine.
TEST(TorrentExtrasTest, RefusesDamagedTorrentsAndPathsOutOfTheDataFolder) {
  const std::string good = Encode(TwoFiles());
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Changes only the second file, so the check has to go past a valid first one.
  auto withPath = [](List path) {
    lt::entry torrent = TwoFiles();
    torrent["info"]["files"].list()[1]["path"] = std::move(path);
    return Encode(torrent);
  };
  auto withName = [](const char* name) {
    lt::entry torrent = TwoFiles();
    torrent["info"]["name"] = name;
    return Encode(torrent);
  };
  // The attribute l marks the file as a symbolic link; the case expects the refusal to name the
  // link.
  lt::entry link = TwoFiles();
  link["info"]["files"].list()[0]["attr"] = "l";
  link["info"]["files"].list()[0]["symlink path"] = List{lt::entry(".."), lt::entry("etc")};
  // The nested case opens and closes 200000 lists, which would exhaust the stack of a decoder that
  // recursed without a limit. The bytes d3:fooi1ee are a valid dictionary with foo = 1, so that
  // case fails only for want of info.
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "damaged"},
      {"nested past any limit", std::string(200000, 'l') + std::string(200000, 'e'), "damaged"},
      {"not a dictionary", "i42e", "not a dictionary"},
      {"no info", "d3:fooi1ee", "no \"info\""},
      {"a parent folder", withPath({lt::entry(".."), lt::entry(".."), lt::entry("evil.dat")}),
       "leads out"},
      {"a parent folder behind backslashes", withPath({lt::entry("a\\..\\..\\evil.dat")}),
       "leads out"},
      {"an absolute path", withPath({lt::entry("/etc/evil")}), "absolute"},
      {"an absolute path with a backslash", withPath({lt::entry("\\evil")}), "absolute"},
      {"a name of the parent folder", withName(".."), "leads out"},
      {"a symbolic link", Encode(link), "symbolic link"},
  };
  for (const Case& c : cases) {
    TorrentExtras extras;
    std::string error;
    EXPECT_FALSE(ReadTorrentExtras(c.bytes, &extras, &error)) << c.name;
    // Looks for a part of the message, so the wording around it may change but the reason may not.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

// The same refusals through the downloader: a null torrent and one clear log line, nothing
// added and nothing written.
TEST(TorrentExtrasTest, TheDownloaderRefusesABadTorrentWithOneLine) {
  TempFolder data;
  NoConfig config;
  RecordingNotificationSink notifications;
  RecordingTorrentSink sink;
  lt::entry torrent = TwoFiles();
  // A single parent element is enough for a refusal, even though the torrent's own folder would
  // come before it.
  torrent["info"]["files"].list()[1]["path"] = List{lt::entry(".."), lt::entry("evil.dat")};
  const std::string bytes = Encode(torrent);
  const std::string file = data.Path("evil.torrent");
  WriteWhole(file, bytes);
  {
    Downloader downloader(&config, &notifications, LoopbackParams());
    EXPECT_EQ(downloader.AddTorrentFile(&sink, file.c_str(), data.Path("save").c_str(), nullptr,
                                        {}, 0, 0, false, false, 0),
              nullptr);
    // The size is cut to a third, so the buffer ends in the middle of the torrent and fails as
    // damaged, not because of its path.
    EXPECT_EQ(downloader.AddTorrentBuffer(&sink, bytes.data(), bytes.size() / 3,
                                          data.Path("save").c_str(), nullptr, {}, 0, 0, false,
                                          false, 0),
              nullptr);
    EXPECT_TRUE(downloader.CoreForTesting().torrents.empty());
  }
  // Read after the downloader is destroyed, so lines logged during its shutdown would be counted
  // too. Two refused calls must give exactly two lines.
  const std::vector<std::string> lines = notifications.lines.Events();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "The torrent is refused: the torrent's path \"..\" leads out of the data "
                      "folder");
  // Only the start is compared, since the byte position depends on the encoded torrent.
  EXPECT_NE(lines[1].find("The torrent is refused: the torrent is damaged at byte"),
            std::string::npos);
  EXPECT_EQ(sink.events.Count("added"), 0);
  EXPECT_FALSE(std::filesystem::exists(data.Path("evil.dat")));
  // The save folder did not exist before, so its absence shows that the refused adds did not even
  // create it.
  EXPECT_FALSE(std::filesystem::exists(data.Path("save")));
}

}  // namespace
}  // namespace Shared::BitTorrent
