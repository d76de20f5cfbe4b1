// The installed product's files: the local configuration file written only when its text
// changes, the torrent and priority files fetched, the installed-file checks against a manifest
// and the product's archives, and the placeholder archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/products/Product.h"
#include "agent/products/testing/ProductTestSupport.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamingStartup.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// Three different digests, so that a mix-up between the torrent, the manifest and the priority
// file shows in the names and requests compared below.
const char kTorrentHex[] = "0123456789ABCDEF0123456789ABCDEF";
const char kManifestHex[] = "FEDCBA9876543210FEDCBA9876543210";
const char kPriorityHex[] = "AAAAAAAAAAAAAAAABBBBBBBBBBBBBBBB";

// Tells an untouched file from one replaced by a file with equal text. A missing file gives 0, and
// two missing files would compare equal, so callers confirm the content first.
ino_t Inode(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class LocalFilesTest : public ProductTest {
 protected:
  // A "patch on demand" product whose configuration XML (checked against its MD5 and read at
  // the restore) names two servers and a priority file.
  Scoped<Product> Configured(const std::string& folder, const std::string& extra = "") {
    // The priority key joins the record's layout "full" and its locale "enUS", and the digest at
    // the end of the path is the one that the fetch is expected to ask for.
    const std::string xml =
        std::string("server=eu http://eu.example/\nserver=us http://us.example/\n") +
        "priority=fullenUS prio/full-enUS-" + kPriorityHex;
    // The code "qor" and the version 15050 return in the file names that the tests expect. The
    // three paths are relative to the product's folder.
    json::Object record = Object(Record(
        folder, "\"update_method\":\"patch on demand\",\"manifest_file_path\":\"Local.cfg\","
                "\"torrent_file_path\":\"Data/game.torrent\","
                "\"priority_file_path\":\"Data/game.prio\",\"priority_file_layout\":\"full\","
                "\"selected_locale\":\"enUS\",\"current_version\":15050"));
    record["torrent_hash"] = kTorrentHex;
    record["mfil_hash"] = kManifestHex;
    // The digest in the address must be that of the exact text stored below, because the restore
    // checks one against the other; it is computed here so that the text can be edited freely.
    record["config_url"] =
        "http://c/cfg-" + Quillmar::Util::DigestToHex(Quillmar::Util::MD5OfText(xml)) + ".xml";
    record["config_xml"] = xml;
    // Applied last, so a test's `extra` members replace the ones set above, such as the torrent's
    // digest.
    for (const json::Object::Member& member : Object("{" + extra + "}")) {
      record[member.name] = member.element;
    }
    return Made("abc", Text(record));
  }
};

TEST_F(LocalFilesTest, TheLocalConfigurationIsWrittenOnlyWhenItsTextChanges) {
  const std::string folder = GameFolder("One");
  Scoped<Product> product = Configured(folder);
  // The manifest name is put together from the product code, the current version and the manifest
  // digest. Servers keep the order of the configuration, and there is no newline at the end.
  const std::string expected = std::string("version=2\n") +
                               "server=eu\n\tlocation=http://eu.example/\n" +
                               "server=us\n\tlocation=http://us.example/\n" +
                               "manifest_partial=qor-15050-" + kManifestHex + ".mfil";
  ASSERT_TRUE(product->WriteLocalConfig());
  EXPECT_EQ(ReadText("Games/One/Local.cfg"), expected);
  // Remembered before the second write, because the text alone could not show whether the file had
  // been written again.
  const ino_t first = Inode(folder + "/Local.cfg");
  ASSERT_TRUE(product->WriteLocalConfig());
  EXPECT_EQ(Inode(folder + "/Local.cfg"), first);  // the same file, untouched
  // A file changed from outside is noticed by its text and brought back.
  WriteText("Games/One/Local.cfg", "version=2\n");
  ASSERT_TRUE(product->WriteLocalConfig());
  EXPECT_EQ(ReadText("Games/One/Local.cfg"), expected);
  // Through Refresh; a folder that cannot take the file answers 2112 after its tries.
  EXPECT_EQ(product->Refresh(kRefreshLocalConfig), kRefreshDone);
  // This product's folder is not created, so there is no place to write the file.
  Scoped<Product> elsewhere = Configured(Path("Games/Gone"));
  EXPECT_EQ(elsewhere->Refresh(kRefreshLocalConfig), kRefreshLocalConfigFailed);
  // The failed write must not create the missing folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(Path("Games/Gone")));
}

TEST_F(LocalFilesTest, TheTorrentAndPriorityFilesAreFetchedWhenTheConfigurationNamesThem) {
  const std::string folder = GameFolder("One");
  Scoped<Product> product = Configured(folder);
  // The address is the first server's location with code, version and digest. The second server
  // does not appear in the requests, even when the first one has no file.
  const std::string torrent = std::string("http://eu.example/qor-15050-") + kTorrentHex + ".torrent";
  const std::string priority = std::string("http://eu.example/prio/full-enUS-") + kPriorityHex;
  // Neither is there: both are asked for, and the answer is a failure.
  EXPECT_EQ(product->Refresh(kRefreshTorrentFiles), kRefreshDownloadFailed);
  // The script records each request as address and expected digest. The priority file is asked for
  // although the torrent had already failed, so one missing file does not hide the other.
  EXPECT_EQ(m_script.fileFetches,
            (Strings{torrent + "|" + kTorrentHex, priority + "|" + kPriorityHex}));
  // The script adds to this list, so it is emptied to keep the earlier requests out of later
  // checks.
  m_script.fileFetches.clear();
  // The contents do not match the digests, which does not matter here: the scripted fetch hands
  // over the text it was given for the address.
  m_script.files[torrent] = "d8:announce";
  m_script.files[priority] = "prio";
  EXPECT_TRUE(product->FetchTorrentAndPriorityFile());
  // The files land under the names that the record gives, not under the names used on the server.
  EXPECT_EQ(ReadText("Games/One/Data/game.torrent"), "d8:announce");
  EXPECT_EQ(ReadText("Games/One/Data/game.prio"), "prio");

  // Without a torrent MD5 nothing is fetched, not even the priority file.
  m_script.fileFetches.clear();
  Scoped<Product> bare = Configured(folder, "\"torrent_hash\":\"00000000000000000000000000000000\"");
  // Having nothing to fetch counts as success.
  EXPECT_TRUE(bare->FetchTorrentAndPriorityFile());
  EXPECT_TRUE(m_script.fileFetches.empty());
}

// Adds a game folder with a manifest and files of chosen sizes. A test lays out the disk with
// Installed, makes a product with Playable, runs the check and compares the letters of Flags.
class InstalledFilesTest : public LocalFilesTest {
 protected:
  // A game folder with its manifest: each item "<name>:<size>:<flags>", and the files on disk.
  std::string Installed(const std::vector<std::string>& items,
                        const std::vector<std::pair<std::string, size_t>>& files) {
    const std::string folder = GameFolder("One");
    std::string manifest = "version=2\n";
    for (const std::string& item : items) {
      // The name ends at the first colon and the flags start after the last one. In
      // "Data/a.kvx:10:16" the colons are at 10 and 13, so the size is the 2 characters from 11
      // and the flags are the rest from 14. A name must not contain a colon itself.
      const size_t first = item.find(':');
      const size_t second = item.rfind(':');
      const std::string name = item.substr(0, first);
      manifest += "file=" + name + "\n\tname=" + name + "\n\tsize=" +
                  item.substr(first + 1, second - first - 1) + "\n\tflags=" +
                  item.substr(second + 1) + "\n";
    }
    WriteText("Games/One/game.mfil", manifest);
    // Made even when no files are given, so tests can write into it directly.
    std::filesystem::create_directories(folder + "/Data");
    // Size is the property under test, so the content is just that many letters.
    for (const auto& [name, size] : files) WriteText("Games/One/" + name, std::string(size, 'x'));
    return folder;
  }
  // The three flags start out true, so a letter missing from Flags later was withdrawn by the
  // check. `extra` comes without a leading comma, which is added here.
  Scoped<Product> Playable(const std::string& folder, const std::string& extra = "") {
    return Made("abc", Record(folder, "\"manifest_file_path\":\"game.mfil\",\"playable\":true,"
                                      "\"download_complete\":true,"
                                      "\"patch_application_complete\":true,\"current_version\":100" +
                                          (extra.empty() ? "" : "," + extra)));
  }
  // One letter for each flag that is set, a dash for each that is not: "P-A" is playable and
  // patched, but the download is not complete.
  static std::string Flags(const Product& product) {
    const ProductFields f = product.Snapshot();
    return std::string(f.playable ? "P" : "-") + (f.downloadComplete ? "D" : "-") +
           (f.patchApplicationComplete ? "A" : "-");
  }
};

TEST_F(InstalledFilesTest, TheChecksWithdrawTheFlagsTheDiskContradicts) {
  // A missing item takes away all three flags even when its own flags are 0. A short item costs
  // just the download flag, unless it carries 16, which marks it as required and again costs all
  // three. An item with 4 still waits for its patch and loses the patch flag alone.
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::vector<std::pair<std::string, size_t>> files;
    const char* flags;
  } cases[] = {
      {"all there", {"Data/a.kvx:10:16", "Data/b.kvx:10:0"}, {{"Data/a.kvx", 10}, {"Data/b.kvx", 10}},
       "PDA"},
      {"an item missing", {"Data/a.kvx:10:0", "Data/b.kvx:10:0"}, {{"Data/b.kvx", 10}}, "---"},
      {"a short optional item", {"Data/a.kvx:10:0", "Data/b.kvx:10:0"},
       {{"Data/a.kvx", 4}, {"Data/b.kvx", 10}}, "P-A"},
      {"a short required item", {"Data/a.kvx:10:16"}, {{"Data/a.kvx", 4}}, "---"},
      {"a patch not applied", {"Data/a.kvx:10:4"}, {{"Data/a.kvx", 10}}, "PD-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows reuse the same names, so files left from one row could stand in for those the next
    // one says are missing.
    std::filesystem::remove_all(Path("Games"));
    const std::string folder = Installed(c.items, c.files);
    Scoped<Product> product = Playable(folder);
    product->VerifyInstalledFiles();
    EXPECT_EQ(Flags(*product), c.flags);
  }
}

TEST_F(InstalledFilesTest, APatchCountsAsAppliedWhenItsCacheArchiveIsThere) {
  const std::string folder = Installed({"Data/a.kvx:10:4"}, {{"Data/a.kvx", 10}});
  ProductServices services = ScriptedServices(m_script, &m_settings);
  std::vector<std::string> asked;
  // Points to a file that does not exist yet, so the first check finds no cache archive and the
  // second one does, with no change to the services.
  services.patchArchivePath = [&asked, folder](const Product&, const std::string& item) {
    asked.push_back(item);
    return folder + "/Cache/a.kvx.patch";
  };
  SetProductServices(services);
  Scoped<Product> product = Playable(folder);
  product->VerifyInstalledFiles();
  EXPECT_EQ(Flags(*product), "PD-");
  // The item is passed with its full path, not with the name the manifest uses.
  EXPECT_EQ(asked, (Strings{folder + "/Data/a.kvx"}));
  std::filesystem::create_directories(folder + "/Cache");
  WriteText("Games/One/Cache/a.kvx.patch", "p");
  // A new product starts with the three flags set again, so the A that remains shows that the
  // archive was found.
  product = Playable(folder);
  product->VerifyInstalledFiles();
  EXPECT_EQ(Flags(*product), "PDA");
  // An unreadable manifest changes nothing.
  WriteText("Games/One/game.mfil", "no equals sign here\n");
  product = Playable(folder);
  // Cleared by hand, so the result shows both sides: a failed read of the manifest neither
  // withdraws P and D nor gives A back.
  product->SetStateFlag("patch_application_complete", false);
  product->VerifyInstalledFiles();
  EXPECT_EQ(Flags(*product), "PD-");
}

TEST_F(InstalledFilesTest, WithTheNewUpdaterTheArchivesAreCheckedToo) {
  // "Data/loose.txt" is on disk but not in the manifest, so the archive entries alone decide about
  // it. Its 3 bytes are what the rows compare with.
  const std::string folder = Installed({"Data/a.kvx:10:0"}, {{"Data/a.kvx", 10}, {"Data/loose.txt", 3}});
  // An entry is a name, whether it is a folder, its size and whether it is in the MD5 list. The
  // listed file is absent from the disk and still costs nothing. In the row met twice, names are
  // compared without regard to case and the first entry counts, so the second one, also absent
  // from the disk, is passed over.
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    bool opens;
    const char* flags;
  } cases[] = {
      {"loose files of their size", {{"Data", true, 0, false}, {"Data/loose.txt", false, 3, false}},
       true, "PDA"},
      {"a file of another size", {{"Data/loose.txt", false, 4, false}}, true, "---"},
      {"a file in the MD5 list", {{"Data/gone.txt", false, 4, true}}, true, "PDA"},
      {"a file met twice", {{"Data/x.txt", true, 0, false}, {"DATA/X.TXT", false, 9, false}},
       true, "PDA"},
      {"archives that cannot be opened", {}, false, "PDA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProductServices services = ScriptedServices(m_script, &m_settings);
    services.forEachArchiveEntry = [&c](const Product&,
                                        const std::function<bool(const ArchiveEntry&)>& visit) {
      for (const ArchiveEntry& entry : c.entries) {
        // The visitor answers false when it has seen enough, and the walk must stop there.
        if (!visit(entry)) break;
      }
      // False stands for archives that could not be opened, which leaves the flags as they are.
      return c.opens;
    };
    SetProductServices(services);
    // This setting brings the archive entries into the check; without them the manifest's one item
    // is complete and the flags would stay.
    Scoped<Product> product = Playable(folder, "\"use_old_updater\":false");
    product->VerifyInstalledFiles();
    EXPECT_EQ(Flags(*product), c.flags);
  }
}

TEST_F(InstalledFilesTest, StreamingStartsForTheFolderWithTheProductsDataSets) {
  // Makes the folder and an empty manifest, which is replaced next because the items of Installed
  // have no way to give a tag.
  const std::string folder = Installed({}, {});
  WriteText("Games/One/game.mfil",
            "version=2\nfile=Data/a.kvx\n\tname=Data/a.kvx\n\tsize=10\n\ttag=base\n"
            "file=Data/fr.kvx\n\tname=Data/fr.kvx\n\tsize=10\n\ttag=frFR\n");
  // With "enUS" selected the product's data sets include "base" but not "frFR", so one of the two
  // files should be served.
  Scoped<Product> product = Playable(folder, "\"selected_locale\":\"enUS\"");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(product->InitializeStreaming());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initialize Streaming\n");
  Strings served;
  for (const auto& record : Quillmar::Streaming::ListStreamedFileRecords()) {
    served.push_back(record.resolvedPath);
  }
  // The served path is the full one, made from the product's folder and the manifest name.
  EXPECT_EQ(served, (Strings{folder + "/Data/a.kvx"}));
  // Streaming is kept by free functions, not by the product, so it has to be stopped and its
  // manifest dropped here or it would carry over into later tests.
  Quillmar::Streaming::ShutdownStreaming();
  Quillmar::Streaming::SetManifestReader(nullptr);
  Quillmar::Streaming::DropManifestInfo();
}

TEST_F(LocalFilesTest, ThePlaceholderArchiveGoesWithASparseInstall) {
  const std::string folder = GameFolder("One");
  std::filesystem::create_directories(folder + "/Data");
  // 0 keeps the archive and 2 removes it.
  for (int32_t sparse : {0, 2}) {
    // Written again in each round so that both products start from the same disk.
    WriteText("Games/One/Data/placeholderArchive.temp", "x");
    Scoped<Product> product = Made(
        "abc", Record(folder, "\"data_dir\":\"Data\",\"use_sparse\":" + std::to_string(sparse)));
    product->RemovePlaceholderArchive();
    EXPECT_EQ(Exists("Games/One/Data/placeholderArchive.temp"), sparse == 0) << sparse;
  }
}

}  // namespace
}  // namespace Vedev::Testing
