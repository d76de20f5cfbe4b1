// The written form, lookups by path and id, additions, the tag filter, the walks, Reset and the
// current manifest.
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "archive/Packages/Streaming/tests/StreamingTestSupport.h"
#include "core/System/File/FileError.h"
#include "core/System/Thread/ThreadLocalStorage.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Streaming::Testing {
namespace {

using Manifests::FileItem;

const char kText[] =
    "version=3\r\n"
    "timeslot=night\r\n\tstarttime=22:00\r\n\tendtime=6:00\r\n\tusage=300\r\n"
    "parameter=p\r\n\tvalue=v\r\n"
    "server=s2\r\n\tlocation=http://127.0.0.1:2/\r\n\ttimeslotid=night\r\n\tmaxretry=3\r\n"
    "server=s1\r\n\tlocation=http://127.0.0.1:1/\r\n"
    "transport=t1\r\n\tmd5size=65536\r\n\tsplitsize=1048576\r\n"
    "serverpath=sp\r\n\tpath=/game/data/\r\n"
    "file=Data/b.kvx\r\n\tname=b.kvx\r\n\tsize=10\r\n\tpath=sp\r\n"
    "file=Data/a.kvx\r\n\tname=a.kvx\r\n\tsize=4294967296\r\n\tfileversion=-7\r\n\tflags=3\r\n"
    "\tpath=sp\r\n\ttransportitem=t1\r\n\tpriority=2\r\n\tvalidserver=s1\r\n\ttag=hd\r\n"
    "\ttag=en\r\n"
    "file=Data\r\n\tsize=0\r\n";

// The written form of kText, byte for byte: maps in key order, files in id order (b.kvx was
// opened first), folders, time slots, parameters and what servers and files do not keep left
// out.
const char kWritten[] =
    "version=3\r\n"
    "transport=t1\r\n\tmd5size=65536\r\n\tsplitsize=1048576\r\n"
    "server=s1\r\n\tlocation=http://127.0.0.1:1/\r\n"
    "server=s2\r\n\tlocation=http://127.0.0.1:2/\r\n"
    "serverpath=sp\r\n\tpath=/game/data/\r\n"
    "file=Data/b.kvx\r\n\tname=b.kvx\r\n\tsize=10\r\n\tfileversion=0\r\n\tflags=0\r\n"
    "\tpath=sp\r\n"
    "file=Data/a.kvx\r\n\tname=a.kvx\r\n\tsize=4294967296\r\n\tfileversion=-7\r\n\tflags=3\r\n"
    "\tpath=sp\r\n\ttransportitem=t1\r\n\tpriority=2\r\n\ttag=hd\r\n\ttag=en\r\n";

using ManifestWriteTest = ManifestTest;

TEST_F(ManifestWriteTest, WrittenFormIsExactAndReadsBackToTheSameEntries) {
  ASSERT_TRUE(Read(kText));
  const std::string path = Path("copy.manifest");
  ASSERT_TRUE(m_manifest->WriteManifest(path.c_str()));
  const std::string written = ReadText("copy.manifest");
  EXPECT_EQ(written, kWritten);

  Jobs::RefPtr<ManifestInfo> back(new ManifestInfo);
  back->SetBaseFolder(m_dir + "/game");
  ASSERT_TRUE(back->ReadDirectFileFromBuffer(written.data(), written.size()));
  EXPECT_EQ(back->GetVersion(), 3);
  EXPECT_TRUE(back->Timeslots().empty());
  EXPECT_TRUE(back->Parameters().empty());
  const Manifests::ServerItem& server = back->Servers().at("s2");
  EXPECT_EQ(server.location, "http://127.0.0.1:2/");
  EXPECT_TRUE(server.timeslotNames.empty());
  EXPECT_EQ(server.maxRetries, 10);
  ASSERT_EQ(server.schedule.size(), 1u);
  EXPECT_EQ(server.schedule[0].usage, 100);

  const std::optional<FileItem> a = m_manifest->FindFileItem("Data/a.kvx");
  const std::optional<FileItem> a2 = back->FindFileItem("Data/a.kvx");
  ASSERT_TRUE(a2.has_value());
  ASSERT_TRUE(a.has_value());
  for (const FileItem* item : {&*a, &*a2}) {
    EXPECT_EQ(item->fileName, "a.kvx");
    EXPECT_EQ(item->size, 4294967296LL);
    EXPECT_EQ(item->GetFileVersion(), -7);
    EXPECT_EQ(item->flags, 3);
    EXPECT_EQ(item->transportName, "t1");
    EXPECT_EQ(item->priority, 2);
    EXPECT_EQ(item->tags, (std::vector<std::string>{"hd", "en"}));
  }
  EXPECT_TRUE(a2->validServers.empty());
  const std::optional<FileItem> b2 = back->FindFileItem("Data/b.kvx");
  ASSERT_TRUE(b2.has_value());
  EXPECT_EQ(b2->transportName, "");
  EXPECT_EQ(b2->priority, -1);
  EXPECT_FALSE(back->FindFileItem("Data"));  // the folder was not written

  // Written again, the copy gives the same bytes.
  ASSERT_TRUE(back->WriteManifest(Path("again.manifest").c_str()));
  EXPECT_EQ(ReadText("again.manifest"), written);
}

TEST_F(ManifestWriteTest, LongEntriesAreWrittenWhole) {
  const std::string longTag(3000, 't');
  ASSERT_TRUE(Read("file=f\nsize=1\ntag=" + longTag + "\ntag=last\n"));
  ASSERT_TRUE(m_manifest->WriteManifest(Path("long.manifest").c_str()));
  const std::string written = ReadText("long.manifest");
  Jobs::RefPtr<ManifestInfo> back(new ManifestInfo);
  ASSERT_TRUE(back->ReadDirectFileFromBuffer(written.data(), written.size()));
  ASSERT_TRUE(back->FindFileItem("f"));
  EXPECT_EQ(back->FindFileItem("f")->tags, (std::vector<std::string>{longTag, "last"}));
}

TEST_F(ManifestWriteTest, FailedOpenOrWriteAnswersFalse) {
  ASSERT_TRUE(Read(kText));
  EXPECT_FALSE(m_manifest->WriteManifest(Path("missing/folder/m").c_str()));
  EXPECT_FALSE(m_manifest->WriteManifest(nullptr));
  struct stat status;
  if (stat("/dev/full", &status) == 0) {
    EXPECT_FALSE(m_manifest->WriteManifest("/dev/full"));
  }
}

// Fails every write through the file interface, as a full disk.
bool RefuseWrite(const File::StackRef&, File::Request*) {
  File::SetErrorCode(File::kErrorDiskFull);
  return false;
}
constexpr File::OperationTable MakeFullDisk() {
  File::OperationTable table{};
  table.slots[File::SlotOf(File::kOpWrite)] = &RefuseWrite;
  return table;
}
const File::OperationTable kFullDisk = MakeFullDisk();

TEST_F(ManifestWriteTest, FailedRewriteKeepsThePreviousManifestWhole) {
  ASSERT_TRUE(Read(kText));
  const std::string path = Path("game.manifest");
  ASSERT_TRUE(m_manifest->WriteManifest(path.c_str()));
  File::PushLayerOnDefault(&kFullDisk);
  EXPECT_FALSE(m_manifest->WriteManifest(path.c_str()));
  EXPECT_TRUE(File::PopLayer(&kFullDisk));
  EXPECT_EQ(ReadText("game.manifest"), kWritten);
}

using ManifestLookupTest = ManifestTest;

TEST_F(ManifestLookupTest, FileEntriesAreFoundByAnySpellingOfTheirPathOnlyWhileEnabled) {
  ASSERT_TRUE(Read(kText));
  ManifestInfo& m = *m_manifest;
  const int32_t id = m.PathTable().GetId("Data/a.kvx");
  ASSERT_GT(id, 0);
  m.PathTable().SetFrozen(true);
  for (const std::string& spelling : {std::string("DATA/A.KVX"), m_dir + "/game/Data/a.kvx",
                                      m_dir + "/game/data/A.kvx/", m_dir + "\\game\\Data\\a.kvx"}) {
    const std::optional<FileItem> found = m.FindFileItem(spelling.c_str());
    ASSERT_TRUE(found.has_value()) << spelling;
    EXPECT_EQ(found->resolvedPath, m.FindById(id)->resolvedPath) << spelling;
  }
  EXPECT_FALSE(m.FindFileItem("Data/unknown.kvx"));
  EXPECT_EQ(m.PathTable().GetId("Data/unknown.kvx"), PathIdTable::kNoId);
  EXPECT_FALSE(m.FindFileItem(nullptr));

  m.SetFileEnabled(id, false);
  EXPECT_FALSE(m.FindById(id));
  EXPECT_FALSE(m.FindFileItem("Data/a.kvx"));
  ASSERT_TRUE(m.FindDisabledFile("Data/a.kvx"));
  EXPECT_EQ(m.FindDisabledById(id)->fileName, "a.kvx");
  m.SetFileEnabled(id, true);
  EXPECT_FALSE(m.FindDisabledById(id));
  m.SetFileEnabled(9999, false);  // no such entry: nothing

  m.SetFilePath("data/a.kvx", "/other/");
  EXPECT_EQ(m.FindById(id)->path, "/other/");
  m.RemoveFileItem("Data/A.kvx");
  EXPECT_FALSE(m.FindById(id));
  EXPECT_FALSE(m.FindDisabledById(id));
  m.RemoveFileItem("Data/unknown.kvx");  // nothing

  EXPECT_EQ(m.FindTransportItem("t1")->splitSize, 1048576);
  EXPECT_EQ(m.FindTransportItem("T1"), nullptr);  // entry names keep letter case
}

TEST_F(ManifestLookupTest, NameBoundToAnotherPathIsStoredUnderNoId) {
  ASSERT_TRUE(Read("file=x\nsize=1\n"));
  m_manifest->SetBaseFolder(m_dir + "/elsewhere");
  ASSERT_TRUE(Read("file=x\nsize=2\n"));
  ASSERT_EQ(m_manifest->Files().count(PathIdTable::kNoId), 1u);
  EXPECT_EQ(m_manifest->Files().at(PathIdTable::kNoId).size, 2);
  EXPECT_EQ(m_manifest->FindFileItem("x")->size, 1);
}

TEST_F(ManifestLookupTest, TagFilter) {
  ASSERT_TRUE(
      Read("file=none\nsize=1\nfile=a\nsize=1\ntag=a\nfile=ab\nsize=1\ntag=a\ntag=b\n"
           "file=upper\nsize=1\ntag=A\n"));
  struct Case {
    std::vector<std::string> filter;
    bool none, a, ab;
  } cases[] = {{{"a"}, true, true, false},
               {{"a", "b"}, true, true, true},
               {{}, true, false, false},
               {{"A"}, true, false, false}};  // tags compare byte for byte
  for (const Case& c : cases) {
    m_manifest->ApplyTagFilter(c.filter);
    EXPECT_EQ(m_manifest->FindFileItem("none").has_value(), c.none);
    EXPECT_EQ(m_manifest->FindFileItem("a").has_value(), c.a);
    EXPECT_EQ(m_manifest->FindFileItem("ab").has_value(), c.ab);
  }
}

struct Walk {
  std::vector<StreamedFileRecord> records;
  size_t stopAfter = 100;
};

bool Collect(void* context, const StreamedFileRecord& record) {
  auto* walk = static_cast<Walk*>(context);
  walk->records.push_back(record);
  return walk->records.size() < walk->stopAfter;
}

TEST_F(ManifestLookupTest, WalksListEnabledFilesWithTheirServerPaths) {
  ASSERT_TRUE(Read(kText));
  ASSERT_TRUE(Read("file=off\nsize=5\ntag=x\nfile=on\nsize=6\nname=on.bin\npath=/p/\nflags=1\n"));
  m_manifest->ApplyTagFilter({});

  Walk walk;
  EXPECT_TRUE(m_manifest->ForEachFile(&Collect, &walk));
  ASSERT_EQ(walk.records.size(), 2u);  // Data/b.kvx and on: tagged, folder and "off" left out
  EXPECT_EQ(walk.records[0].resolvedPath, m_dir + "/game/Data/b.kvx");
  EXPECT_EQ(walk.records[0].serverPath, "spb.kvx");  // path (unlinked) followed by name
  EXPECT_EQ(walk.records[0].size, 10);
  EXPECT_EQ(walk.records[1].serverPath, "/p/on.bin");
  EXPECT_EQ(walk.records[1].flags, 1);
  EXPECT_EQ(m_manifest->FindFileItem("on")->serverPath, "/p/on.bin");

  const auto listed = m_manifest->ListFiles();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].resolvedPath, m_dir + "/game/on");

  Walk stopped;
  stopped.stopAfter = 1;
  EXPECT_FALSE(m_manifest->ForEachFile(&Collect, &stopped));
  EXPECT_EQ(stopped.records.size(), 1u);
}

bool LookUpDuringWalk(void* context, const StreamedFileRecord& record) {
  auto* manifest = static_cast<ManifestInfo*>(context);
  return manifest->FindFileItem(record.resolvedPath.c_str()).has_value();
}

TEST_F(ManifestLookupTest, WalkCallbackMayLookEntriesUp) {
  ASSERT_TRUE(Read(kText));
  EXPECT_TRUE(m_manifest->ForEachFile(&LookUpDuringWalk, m_manifest.Get()));
}

TEST_F(ManifestLookupTest, AddFileItemsStoresACopyUnderTheNamesIdAndKeepsTheFrozenState) {
  ASSERT_TRUE(Read(kText));
  ManifestInfo& m = *m_manifest;
  m.SetTransport("Data/new.kvx", Manifests::TransportItem("ignored", 1, 2));
  m.SetServerPath("Data/new.kvx", "/new/");
  FileItem item("Data/new.kvx");
  item.fileName = "new.kvx";
  item.size = 77;
  item.SetFileVersion(4);
  for (bool frozen : {true, false}) {
    m.PathTable().SetFrozen(frozen);
    m.AddFileItems("Data/new.kvx", item);
    EXPECT_EQ(m.PathTable().IsFrozen(), frozen);
  }
  const std::optional<FileItem> stored = m.FindFileItem("Data/new.kvx");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size, 77);
  EXPECT_EQ(stored->GetFileVersion(), 4);
  EXPECT_EQ(stored->resolvedPath, m_dir + "/game/Data/new.kvx");
  EXPECT_EQ(stored->transportName, "Data/new.kvx");  // a transport has the entry's name
  EXPECT_EQ(stored->path, "Data/new.kvx");           // and so has a server path
  EXPECT_EQ(m.FindTransportItem("Data/new.kvx")->name, "Data/new.kvx");
  EXPECT_EQ(m.FindTransportItem("Data/new.kvx")->splitSize, 2);
  m.PathTable().SetFrozen(true);
  EXPECT_EQ(m.FindFileItem((m_dir + "/game/DATA/NEW.KVX").c_str())->size, 77);
  // The installer's version change reaches the stored entry, not only a copy.
  m.SetFileVersion(m.PathTable().GetId("Data/new.kvx"), 9);
  EXPECT_EQ(m.FindFileItem("Data/new.kvx")->GetFileVersion(), 9);
}

TEST_F(ManifestLookupTest, AdditionsWhileOtherThreadsLookUp) {
  ASSERT_TRUE(Read(kText));
  ManifestInfo& m = *m_manifest;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        EXPECT_TRUE(m.FindFileItem("Data/a.kvx"));
        m.ListFiles();
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    FileItem item;
    item.size = i + 1;
    const std::string name = "Data/added" + std::to_string(i);
    m.AddFileItems(name.c_str(), item);
    if (i % 3 == 0) m.RemoveFileItem(name.c_str());
  }
  done.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(m.ListFiles().size(), 2u + 200u);
}

TEST_F(ManifestLookupTest, RegisterLocalFileTakesSizesFromTheTrailer) {
  const std::string path = Path("local.part");
  {
    std::unique_ptr<Storage::PartialFile> file(
        Storage::PartialFile::OpenLocal(path.c_str(), 5000, 9, nullptr));
    ASSERT_NE(file, nullptr);
    file->Close();
  }
  DropManifestInfo();
  int32_t blockSize = 0;
  uint64_t size = 0;
  int32_t version = 0;
  ASSERT_TRUE(ManifestInfo::RegisterLocalFile(path.c_str(), &blockSize, &size, &version));
  EXPECT_GT(blockSize, 0);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(version, 9);
  const std::optional<FileItem> item = GetManifestInfo()->FindFileItem(path.c_str());
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->size, 5000);
  EXPECT_EQ(item->GetFileVersion(), 9);
  EXPECT_EQ(item->path, "old-version1-base");
  EXPECT_EQ(item->transportName, path);
  EXPECT_EQ(item->resolvedPath, path);

  std::ofstream(Path("plain.bin")) << "no trailer here, just some bytes of text";
  EXPECT_FALSE(ManifestInfo::RegisterLocalFile(Path("plain.bin").c_str()));
  EXPECT_FALSE(ManifestInfo::RegisterLocalFile(Path("missing.part").c_str()));
  EXPECT_FALSE(GetManifestInfo()->FindFileItem(Path("plain.bin").c_str()));
  DropManifestInfo();
}

TEST_F(ManifestLookupTest, ResetEmptiesTheEntriesButKeepsTheIds) {
  ASSERT_TRUE(Read(kText));
  ManifestInfo& m = *m_manifest;
  const int32_t id = m.PathTable().GetId("Data/a.kvx");
  m.Reset();
  EXPECT_EQ(m.GetVersion(), 0);
  EXPECT_TRUE(m.Servers().empty() && m.Timeslots().empty() && m.ServerPaths().empty() &&
              m.Parameters().empty() && m.Transports().empty() && m.Files().empty());
  EXPECT_TRUE(m.Digests().empty());
  EXPECT_EQ(m.GetDigestText(), "");
  EXPECT_EQ(m.BaseFolder(), "");
  {
    URL::ScopedServerListLock lock(m.GetServerList());
    EXPECT_TRUE(m.GetServerList()->Servers().empty());
  }
  m.SetBaseFolder(m_dir + "/game");
  ASSERT_TRUE(Read(kText));
  EXPECT_EQ(m.PathTable().GetId("Data/a.kvx"), id);
  EXPECT_TRUE(m.FindById(id));
}

TEST_F(ManifestLookupTest, ServersParametersAndStatistics) {
  ManifestInfo& m = *m_manifest;
  Manifests::ServerItem server("s");
  server.location = "http://127.0.0.1:8080/";
  m.AddServer("s", server);
  {
    URL::ScopedServerListLock lock(m.GetServerList());
    ASSERT_EQ(m.GetServerList()->Servers().size(), 1u);
    EXPECT_EQ(m.GetServerList()->Servers()[0].address, "http://127.0.0.1:8080/");
  }
  m.AddServer("idle", server);
  m.Servers().at("s").useCount = 3;
  m.Servers().at("s").active = 0;
  EXPECT_EQ(m.BuildServerStatistics(), "b,0,s,3,0");

  m.SetParameter("n", -42);
  m.SetParameter("t", "text");
  EXPECT_EQ(m.GetParameter("n"), "-42");
  EXPECT_EQ(m.GetParameter("t"), "text");
  EXPECT_EQ(m.GetParameter("missing"), "");
  m.SetServerPath("sp", "/x/");
  EXPECT_EQ(m.ServerPaths().at("sp").path, "/x/");
}

TEST_F(ManifestTest, CurrentManifestIsTheThreadsOwnOrTheProcessOne) {
  DropManifestInfo();
  Jobs::RefPtr<ManifestInfo> process = GetManifestInfo();
  ASSERT_NE(process.Get(), nullptr);
  EXPECT_EQ(GetManifestInfo(), process);

  ThreadLocalStorage::SetCurrentRef(m_manifest.Get());
  EXPECT_EQ(GetManifestInfo(), m_manifest);
  ASSERT_TRUE(Read("file=f\nsize=12\n"));
  std::thread([&] { EXPECT_EQ(GetManifestInfo(), process); }).join();
  ThreadLocalStorage::SetCurrentRef(nullptr);
  EXPECT_EQ(GetManifestInfo(), process);

  DropManifestInfo();
  EXPECT_NE(GetManifestInfo(), process);  // a fresh one
  DropManifestInfo();
}

TEST_F(ManifestTest, StreamedSizeAndPathNeedStreamingAndAnEnabledEntry) {
  ThreadLocalStorage::SetCurrentRef(m_manifest.Get());
  ASSERT_TRUE(Read("file=f\nsize=12\nfile=g\nsize=3\ntag=x\n"));
  m_manifest->ApplyTagFilter({});
  int64_t size = -1;
  SetInitialized(false);
  EXPECT_FALSE(GetStreamedFileSize("f", &size));
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(IsStreamedPath("f"));

  SetInitialized(true);
  EXPECT_TRUE(GetStreamedFileSize("f", &size));
  EXPECT_EQ(size, 12);
  EXPECT_TRUE(IsStreamedPath("F"));
  size = -1;
  EXPECT_FALSE(GetStreamedFileSize("g", &size));  // disabled
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(GetStreamedFileSize(nullptr, &size));
  EXPECT_FALSE(IsStreamedPath(nullptr));
  EXPECT_EQ(ListStreamedFileRecords().size(), 1u);
  SetInitialized(false);
  ThreadLocalStorage::SetCurrentRef(nullptr);
}

}  // namespace
}  // namespace Quillmar::Streaming::Testing
