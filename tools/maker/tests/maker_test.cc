// The maker's data set read back by independent readers: curl through the maker's nginx,
// libtorrent's own torrent reader, the archive library's reader; the answer server as the Vedev
// and a BitTorrent client ask it.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include "archive/Packages/Kavex/KFile.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "launcher/product/ProductSpecific.h"
#include "tools/maker/DemoTorrent.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Maker::Testing {
namespace {

namespace fs = std::filesystem;

size_t Collect(char* bytes, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(bytes, size * count);
  return size * count;
}

// The status of one request (a POST when `content` is given), 0 when nothing answered.
long Fetch(const std::string& url, std::string* body, const std::string& range = "",
           const std::string* content = nullptr) {
  CURL* curl = curl_easy_init();
  body->clear();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (content != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(content->size()));
  }
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// A file of an archive as the archive library reads it.
std::string ArchiveFile(const std::string& archivePath, const std::string& name) {
  uint64_t archive = 0;
  if (!KFileOpenArchive(archivePath.c_str(), 0, 0, &archive)) return "<no archive>";
  KFileHandle file = nullptr;
  std::string bytes = "<missing>";
  if (KFileOpenFile(archive, name.c_str(), 0, &file)) {
    bytes.assign(static_cast<size_t>(KFileGetFileSize(file)), '\0');
    uint32_t read = 0;
    if (!bytes.empty() &&
        !KFileReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &read)) {
      bytes = "<unreadable>";
    }
    KFileCloseFile(file);
  }
  KFileCloseArchive(archive);
  return bytes;
}

TEST(Maker, TheDataSetIsServedAsMadeAndItsTorrentsNameTheirServers) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const DemoDataSet& made = maker->DataSet();
  ASSERT_FALSE(made.files.empty());

  // nginx serves the tome whole and by ranges, as a web seed is asked.
  const std::string tome = FileBytes(made.TomePath());
  const std::string tomeUrl = maker->WebUrl(made.VersionPath() + "Installer%20Tome.kvx");
  std::string body;
  ASSERT_EQ(Fetch(tomeUrl, &body), 200);
  EXPECT_TRUE(body == tome) << "the served tome differs from the made one";
  ASSERT_EQ(Fetch(tomeUrl, &body, "1000-1999"), 206);
  EXPECT_TRUE(body == tome.substr(1000, 1000));

  // The tome holds the game's files as made, its data archives readable as archives.
  for (const GameFile& file : made.files) {
    std::string name = "Game\\" + file.path;
    std::replace(name.begin(), name.end(), '/', '\\');
    EXPECT_TRUE(ArchiveFile(made.TomePath(), name) ==
                FileBytes(made.GameFolder() + "/" + file.path))
        << file.path;
  }
  EXPECT_EQ(ArchiveFile(made.GameFolder() + "/Data/base.KVX", "Data\\base-0.bin"),
            DemoBytes("Data\\base-0.bin", 1, 1u << 20));
  EXPECT_NE(ArchiveFile(made.TomePath(), "InstallCD\\ALL\\Global\\Unpack\\ProductDefs.xml")
                .find("<product_defs>"),
            std::string::npos);

  // libtorrent's reader: a single-file torrent of the tome, a multi-file one of the folder
  // archive, both with the direct download server and the tracker.
  std::string torrent;
  ASSERT_EQ(Fetch(maker->WebUrl(made.VersionPath() + "tome.torrent"), &torrent), 200);
  lt::error_code failed;
  const lt::torrent_info single(torrent.data(), static_cast<int>(torrent.size()), failed);
  ASSERT_FALSE(failed) << failed.message();
  EXPECT_EQ(single.name(), kTomeName);
  EXPECT_EQ(single.num_files(), 1);
  EXPECT_EQ(single.files().file_path(lt::file_index_t(0)), kTomeName);
  EXPECT_EQ(single.total_size(), static_cast<int64_t>(tome.size()));
  ASSERT_EQ(single.trackers().size(), 1u);
  EXPECT_EQ(single.trackers()[0].url, maker->AnswerUrl("/announce"));
  EXPECT_NE(torrent.find("15:direct download" + std::to_string(maker->WebUrl(made.VersionPath()).size()) +
                         ":" + maker->WebUrl(made.VersionPath())),
            std::string::npos);
  EXPECT_NE(torrent.find("13:launch target"), std::string::npos);

  const lt::torrent_info folder(made.VersionFolder() + "/folder.torrent", failed);
  ASSERT_FALSE(failed) << failed.message();
  EXPECT_EQ(folder.name(), kTomeName);
  EXPECT_GT(folder.num_files(), static_cast<int>(made.files.size()));
  EXPECT_EQ(TorrentInfoHash(made.VersionFolder() + "/folder.torrent").size(), 40u);
}

// The Launcher's web links of every product, with the maker for their hosts as the demo sets
// them: the pages the progress screen shows (with the query it adds) and the ones it opens in
// the browser are pages of the maker, each its own.
TEST(Maker, TheLaunchersPagesAreServedForEveryProduct) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  Corvane::ProductHosts hosts;
  hosts.linkHost = hosts.versionHost = hosts.webSiteHost =
      "127.0.0.1:" + std::to_string(maker->WebPort());
  Corvane::SetProductHosts(hosts);
  struct Page {
    int32_t id;
    const char* query;  // what the Launcher adds to the link
    const char* title;
  };
  const Page pages[] = {
      {Corvane::kLinkNews, "?type=retail&ptr=false&beta=false", "News of the demo"},
      {Corvane::kLinkPatchNotes, "?type=retail&ptr=false&beta=false&user=1&target=2",
       "Patch notes of the demo"},
      {Corvane::kLinkManual, "", "The demo's manual"},
      {Corvane::kLinkSupport, "", "Support for the demo"},
  };
  for (const char* code : {"qor", "gm3", "kv2"}) {
    const std::unique_ptr<Corvane::BaseProductSpecific> product =
        Corvane::BaseProductSpecific::Create(code);
    ASSERT_NE(product, nullptr) << code;
    for (const Page& page : pages) {
      const std::string url = product->LinkUrl(page.id).toStdString() + page.query;
      SCOPED_TRACE(url);
      std::string body;
      ASSERT_EQ(Fetch(url, &body), 200);
      EXPECT_NE(body.find(std::string("<title>") + page.title + "</title>"), std::string::npos)
          << body;
    }
  }
  // A page the maker has not stays a 404.
  std::string body;
  EXPECT_EQ(Fetch(maker->WebUrl("/QOR/enUS/launcher/forum"), &body), 404);
  Corvane::SetProductHosts(Corvane::ProductHosts());
}

TEST(Maker, ATorrentOfAFolderWithOneFileIsAMultiFileTorrent) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  const std::string folder = maker.Folder("one/Patch");
  std::ofstream(folder + "/patch.KVX") << "patch bytes";
  std::string error;
  ASSERT_TRUE(MakeTorrent(folder, maker.Folder("one") + "/one.torrent", {}, &error)) << error;
  const std::string torrent = FileBytes(maker.Folder("one") + "/one.torrent");
  EXPECT_NE(torrent.find("5:files"), std::string::npos) << torrent;
  lt::error_code failed;
  const lt::torrent_info info(maker.Folder("one") + "/one.torrent", failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(info.num_files(), 1);
  EXPECT_EQ(info.files().file_path(lt::file_index_t(0)), "Patch/patch.KVX");
}

// A published patch read back through nginx: its torrent is named by its own MD5 and its pieces
// hash to what the web seed serves, unless the order asked for the fault.
TEST(Maker, APatchIsPublishedAsOrderedWithTheFaultsAskedFor) {
  Maker::MakerSettings settings;
  settings.dataBytes = 1u << 16;
  TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  std::string error;
  ASSERT_TRUE(maker->MakeVersion(2, &error)) << error;
  const struct {
    const char* name;
    bool damagedData;
    bool misnamedTorrent;
  } cases[] = {
      {"as made", false, false},
      {"damaged data", true, false},
      {"misnamed torrent", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatchOrder order;
    order.name = std::string("demo-") + (c.damagedData ? "d" : "") + (c.misnamedTorrent ? "m" : "");
    order.control = "PatchVersion 1.0.0.2\n";
    order.damagedData = c.damagedData;
    order.misnamedTorrent = c.misnamedTorrent;
    PublishedDemoPatch patch;
    ASSERT_TRUE(maker->MakePatch(1, 2, order, &patch, &error)) << error;
    std::string torrent, data;
    ASSERT_EQ(Fetch(patch.torrentUrl, &torrent), 200) << patch.torrentUrl;
    uint8_t digest[16];
    Quillmar::Util::MD5(digest, torrent.data(), torrent.size());
    const std::string md5 =
        Quillmar::String::BytesToHexText(digest, 16, Quillmar::String::HexCase::kUpper);
    EXPECT_EQ(patch.torrentUrl.find("." + md5 + ".torrent") != std::string::npos,
              !c.misnamedTorrent)
        << patch.torrentUrl;

    lt::error_code failed;
    const lt::torrent_info info(torrent.data(), static_cast<int>(torrent.size()), failed);
    ASSERT_FALSE(failed) << failed.message();
    // The direct server serves the archive beside its torrent.
    const std::string folder = patch.torrentUrl.substr(0, patch.torrentUrl.rfind('/') + 1);
    ASSERT_EQ(Fetch(folder + patch.fileName, &data), 200);
    ASSERT_EQ(static_cast<int64_t>(data.size()), info.total_size());
    int matching = 0;
    for (lt::piece_index_t piece(0); piece < info.end_piece(); ++piece) {
      const auto at = static_cast<size_t>(static_cast<int>(piece)) *
                      static_cast<size_t>(info.piece_length());
      const lt::sha1_hash hash = lt::hasher(data.data() + at, info.piece_size(piece)).final();
      matching += hash == info.hash_for_piece(piece) ? 1 : 0;
    }
    EXPECT_EQ(matching, c.damagedData ? 0 : info.num_pieces());
  }
}

// A build of a patch-on-demand game: its configuration and manifest served under the names of
// their MD5s, and the version service's row for the product's locale naming them.
TEST(Maker, ABuildIsServedByTheDigestsOfItsFilesAndAnsweredForItsLocale) {
  Maker::MakerSettings settings;
  settings.dataBytes = 1u << 16;
  TestMaker maker(settings);
  ASSERT_MAKER_STARTED(maker);
  const std::string xml = "<config><version product='qor'/></config>";
  const std::string manifest = "version=2\n";
  PublishedBuild build;
  std::string error;
  ASSERT_TRUE(maker->PublishBuild("qor", "enUS", 7, xml, manifest, std::string(32, 'A'), &build,
                                  &error))
      << error;
  std::string body;
  ASSERT_EQ(Fetch(build.configUrl, &body), 200) << build.configUrl;
  EXPECT_EQ(body, xml);
  const auto md5 = [](const std::string& bytes) {
    uint8_t digest[16];
    Quillmar::Util::MD5(digest, bytes.data(), bytes.size());
    return Quillmar::String::BytesToHexText(digest, 16, Quillmar::String::HexCase::kUpper);
  };
  EXPECT_EQ(build.configUrl, maker->WebUrl("/demo/patches/qor-" + md5(xml) + ".xml"));
  EXPECT_EQ(build.manifestMd5, md5(manifest));
  ASSERT_EQ(Fetch(maker->WebUrl("/demo/patches/qor-7-" + md5(manifest) + ".mfil"), &body), 200);
  EXPECT_EQ(body, manifest);
  const std::string query =
      "<version program=\"Daza\"><record program=\"qor\" component=\"enUS\" version=\"1\" />"
      "</version>";
  ASSERT_EQ(Fetch(maker->VersionUrl(), &body, "", &query), 200);
  EXPECT_NE(body.find("<record program=\"qor\" component=\"enUS\">" + build.configUrl + ";" +
                      std::string(32, 'A') + ";" + md5(manifest) + ";7</record>"),
            std::string::npos)
      << body;
}

// A compact peer entry of 127.0.0.1.
std::string Peer(uint16_t port) {
  return std::string("\x7f\0\0\x01", 4) + static_cast<char>(port >> 8) +
         static_cast<char>(port & 0xFF);
}

TEST(Maker, TheAnswerServerAnswersVersionQueriesAndAnnounces) {
  TestMaker maker;
  ASSERT_MAKER_STARTED(maker);
  maker->SetVersionAnswer("Daza", "Mac", ";;0;0;0");
  maker->SetVersionAnswer("Daza", "cdn", "127.0.0.1");
  const std::string query =
      "<version program=\"Daza\"><record program=\"Orvo\" component=\"Mac\" version=\"1\" />"
      "<record program=\"Daza\" component=\"cdn\" version=\"1\" />"
      "<record program=\"Daza\" component=\"Mac\" version=\"7\" /></version>";
  std::string body;
  ASSERT_EQ(Fetch(maker->VersionUrl(), &body, "", &query), 200);
  EXPECT_EQ(body,
            "<version program=\"Daza\"><record program=\"Daza\" component=\"cdn\">127.0.0.1"
            "</record><record program=\"Daza\" component=\"Mac\">;;0;0;0</record></version>");
  EXPECT_EQ(maker->VersionQueries(), std::vector<std::string>{query});

  const std::string hash = "%01%02%03%04%05%06%07%08%09%0a%0b%0c%0d%0e%0f%10%11%12%13%14";
  ASSERT_EQ(Fetch(maker->AnswerUrl("/announce?info_hash=" + hash + "&port=6881&compact=1"), &body),
            200);
  ASSERT_EQ(Fetch(maker->AnswerUrl("/announce?info_hash=" + hash + "&port=6882&compact=1"), &body),
            200);
  EXPECT_EQ(body, std::string("d8:intervali5e5:peers12:") + Peer(6881) + Peer(6882) + "e");
  EXPECT_EQ(maker->Announces().back(), "0102030405060708090a0b0c0d0e0f1011121314 6882 left=");
  // Only announces with report parameters give a report record.
  ASSERT_EQ(Fetch(maker->AnswerUrl("/announce?direct=1048576&stats=xl,1,ls,2,le,0&info_hash=" +
                                   hash + "&port=6882&compact=1"),
                  &body),
            200);
  EXPECT_EQ(maker->AnnounceReports(),
            std::vector<std::string>{
                "0102030405060708090a0b0c0d0e0f1011121314 direct=1048576 stats=xl,1,ls,2,le,0"});
  ASSERT_EQ(Fetch(maker->AnswerUrl("/announce?info_hash=" + hash + "&port=6881&event=stopped"),
                  &body),
            200);
  EXPECT_EQ(body, std::string("d8:intervali5e5:peers6:") + Peer(6882) + "e");
  // The "direct" dictionary of later replies, with either key or both; none again after.
  const struct {
    std::optional<std::string> urls;
    std::optional<int64_t> threshold;
    std::string direct;
  } replies[] = {
      {"http://a/x||http://b/", 5000, "6:directd9:thresholdi5000e3:url21:http://a/x||http://b/e"},
      {std::nullopt, -1, "6:directd9:thresholdi-1ee"},
      {"", std::nullopt, "6:directd3:url0:e"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.direct);
    maker->SetTrackerDirect(reply.urls, reply.threshold);
    ASSERT_EQ(Fetch(maker->AnswerUrl("/announce?info_hash=" + hash + "&port=6882"), &body), 200);
    EXPECT_EQ(body, "d" + reply.direct + "8:intervali5e5:peers6:" + Peer(6882) + "e");
  }
  EXPECT_EQ(maker->AnnounceEvents().size(), maker->Announces().size());
  EXPECT_EQ(maker->AnnounceEvents()[3], "0102030405060708090a0b0c0d0e0f1011121314 stopped");
}

}  // namespace
}  // namespace Maker::Testing
