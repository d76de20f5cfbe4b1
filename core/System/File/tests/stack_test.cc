// The layer stack: lazy build, dispatch, fall-through, push/pop and the streaming seam.
#include <atomic>
#include <thread>
#include <vector>

#include "core/System/File/FileStack.h"
#include "core/System/File/testing/FileTestSupport.h"

namespace Quillmar::File::Testing {
namespace {

// A layer that counts what reaches it and forwards everything it fills.
std::atomic<int> g_readsSeen{0};
std::atomic<int> g_shutdownsSeen{0};

bool CountRead(const StackRef& layer, Request* request) {
  ++g_readsSeen;
  return Forward(layer, request);
}
bool CountShutdown(const StackRef& layer, Request* request) {
  ++g_shutdownsSeen;
  return Forward(layer, request);
}

constexpr OperationTable MakeCounting() {
  OperationTable table{};
  table.slots[SlotOf(kOpReadAt)] = &CountRead;
  table.slots[SlotOf(kOpShutdown)] = &CountShutdown;
  return table;
}
const OperationTable kCounting = MakeCounting();

// An empty table: everything falls through it.
const OperationTable kEmpty{};

// A fake streaming layer: knows one virtual file, shuts down on its own.
bool StreamingType(const StackRef& layer, Request* request) {
  if (std::string(request->path).ends_with("/virtual.dat")) {
    request->value = kKindFile;
    return true;
  }
  return Forward(layer, request);
}
bool StreamingShutdown(const StackRef& layer, Request*) {
  ++g_shutdownsSeen;
  return !layer->Next();  // true only when sent to the node alone
}
constexpr OperationTable MakeStreaming() {
  OperationTable table{};
  for (auto& slot : table.slots) slot = &Forward;
  table.slots[SlotOf(kOpGetFileType)] = &StreamingType;
  table.slots[SlotOf(kOpShutdown)] = &StreamingShutdown;
  return table;
}
const OperationTable kStreaming = MakeStreaming();

std::vector<const OperationTable*> Tables(const StackRef& stack) {
  std::vector<const OperationTable*> tables;
  for (Layer* node = stack.Get(); node != nullptr; node = node->Next().Get()) {
    tables.push_back(node->Table());
  }
  return tables;
}

std::vector<const OperationTable*> DefaultTables() {
  StackRef stack;
  GetStack(stack);
  return Tables(stack);
}

class StackTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    g_readsSeen = 0;
    g_shutdownsSeen = 0;
  }
};

TEST_F(StackTest, FirstCallOfAnyKindBuildsPlainOverNull) {
  EXPECT_EQ(DefaultTables(), (std::vector<const OperationTable*>{&FileStack_Lazy}));
  EXPECT_TRUE(Close(nullptr));  // answered by the plain layer
  EXPECT_EQ(DefaultTables(),
            (std::vector<const OperationTable*>{&FileStack_Posix, &FileStack_Null}));
}

TEST_F(StackTest, LayerPushedBeforeTheFirstCallStaysOnTop) {
  PushLayerOnDefault(&kCounting);
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  EXPECT_EQ(DefaultTables(),
            (std::vector<const OperationTable*>{&kCounting, &FileStack_Posix, &FileStack_Null}));
}

TEST_F(StackTest, ConcurrentFirstCallsBuildOneStack) {
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (GetFileType(m_dir.c_str()) == kKindFolder) ++answered;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(DefaultTables(),
            (std::vector<const OperationTable*>{&FileStack_Posix, &FileStack_Null}));
}

TEST_F(StackTest, ShutdownReachesLayersAndNextCallBuildsAFreshStack) {
  PushLayerOnDefault(&kCounting);
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  ShutdownFileSystem();
  EXPECT_EQ(g_shutdownsSeen, 1);
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  EXPECT_EQ(DefaultTables(),
            (std::vector<const OperationTable*>{&FileStack_Posix, &FileStack_Null}));
}

TEST_F(StackTest, PushAndPopFollowTheTop) {
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  PushLayerOnDefault(&kCounting);
  PushLayerOnDefault(&kEmpty);
  // In the stack but not on top: refused, nothing changes.
  EXPECT_FALSE(PopLayer(&kCounting));
  EXPECT_EQ(DefaultTables().size(), 4u);
  EXPECT_TRUE(PopLayer(&kEmpty));
  EXPECT_TRUE(PopLayer(&kCounting));
  EXPECT_FALSE(PopLayer(&kCounting));
  EXPECT_EQ(DefaultTables(),
            (std::vector<const OperationTable*>{&FileStack_Posix, &FileStack_Null}));

  StackRef found;
  FindLayerOnDefault(found, &FileStack_Null);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Table(), &FileStack_Null);
  FindLayerOnDefault(found, &kCounting);
  EXPECT_FALSE(found);
}

TEST_F(StackTest, UnfilledSlotsFallThroughToThePlainLayer) {
  WriteText("f", "abcdef");
  PushLayerOnDefault(&kEmpty);
  PushLayerOnDefault(&kCounting);
  Handle* handle = nullptr;
  ASSERT_TRUE(Open(Path("f").c_str(), kModeRead | kModeExistingOnly, &handle));
  char buffer[4] = {};
  uint32_t count = 3;
  EXPECT_TRUE(ReadAt(handle, buffer, 2, &count, 0));
  EXPECT_EQ(std::string(buffer, count), "cde");
  EXPECT_EQ(g_readsSeen, 1);
  EXPECT_TRUE(Close(handle));
}

TEST_F(StackTest, UnansweredOperationsLeaveOrSetTheCodeAsTheLayersSay) {
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  // 104 and 108 (and 0): false with the code untouched.
  SetErrorCode(55);
  EXPECT_FALSE(HandleFlag(nullptr, 1));
  EXPECT_FALSE(HandleRange(nullptr, 0, 10));
  EXPECT_FALSE(VolumeQuery("/", nullptr));
  EXPECT_EQ(LastErrorCode(), 55);
  // 12: not supported.
  StackRef stack;
  GetStack(stack);
  Request request;
  request.op = kOpReserved12;
  EXPECT_FALSE(Dispatch(stack, &request));
  EXPECT_EQ(LastErrorCode(), kErrorNotSupported);
  // A stack where no layer fills the slot: false, code untouched.
  SetErrorCode(55);
  StackRef bare;
  PushLayer(bare, &kEmpty);
  request.op = kOpOpen;
  EXPECT_FALSE(Dispatch(bare, &request));
  EXPECT_EQ(LastErrorCode(), 55);
  // An empty holder answers false.
  EXPECT_FALSE(Dispatch(StackRef(), &request));
}

TEST_F(StackTest, FailedSizeQueryAnswersTheEmptyRecord) {
  const FileInfo* info = GetFileSize(nullptr);
  EXPECT_EQ(info->size, -1);
  EXPECT_EQ(info->size2, 0);
  EXPECT_EQ(info->kind, kKindMissing);
  EXPECT_EQ(info->name, nullptr);
  EXPECT_EQ(LastErrorCode(), kErrorInvalid);
  EXPECT_EQ(GetFileInfoOrNull(nullptr)->size, -1);
}

// A layer that pops itself in the middle of a call must still be able to forward it.
bool PopSelfThenForward(const StackRef& layer, Request* request) {
  EXPECT_TRUE(PopLayer(layer->Table()));
  // A nested call sees the new stack; the outer one still walks the old.
  EXPECT_EQ(GetFileType(request->path), kKindFolder);
  return Forward(layer, request);
}
constexpr OperationTable MakePopSelf() {
  OperationTable table{};
  table.slots[SlotOf(kOpGetFileType)] = &PopSelfThenForward;
  return table;
}
const OperationTable kPopSelf = MakePopSelf();

TEST_F(StackTest, LayerPoppedDuringACallLivesUntilTheCallEnds) {
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  PushLayerOnDefault(&kPopSelf);
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));  // ASan catches a use after free here
  EXPECT_EQ(DefaultTables().front(), &FileStack_Posix);
}

TEST_F(StackTest, BelowStreamingReachesLocalFilesOnly) {
  SetStreamingTable(&kStreaming);
  const std::string virtualFile = Path("virtual.dat");
  EXPECT_FALSE(IsFile(virtualFile.c_str()));  // lazy stack: no streaming layer yet
  PushStreamingLayer();
  EXPECT_TRUE(IsFile(virtualFile.c_str()));
  EXPECT_FALSE(IsLocalFile(virtualFile.c_str()));
  EXPECT_FALSE(LocalExists(virtualFile.c_str()));
  EXPECT_TRUE(IsLocalDirectory(m_dir.c_str()));

  g_shutdownsSeen = 0;
  EXPECT_TRUE(PopStreamingLayer());
  EXPECT_EQ(g_shutdownsSeen, 1);  // sent to the streaming node alone (it checks)
  EXPECT_FALSE(IsFile(virtualFile.c_str()));
  EXPECT_FALSE(PopStreamingLayer());
}

TEST_F(StackTest, SurgeryReplacesFillsClonesAndExchanges) {
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  PushLayerOnDefault(&kEmpty);

  StackRef stack;
  GetStack(stack);
  StackRef copy;
  CloneStack(stack, copy);
  EXPECT_EQ(Tables(copy), Tables(stack));
  EXPECT_NE(copy.Get(), stack.Get());

  FillFromBelow(copy);
  EXPECT_EQ(copy->Slot(kOpOpen), FileStack_Posix.slots[SlotOf(kOpOpen)]);
  EXPECT_EQ(copy->Slot(kOpHandleFlag), FileStack_Posix.slots[SlotOf(kOpHandleFlag)]);

  ReplaceLayer(&kEmpty, &kCounting);
  EXPECT_EQ(DefaultTables().front(), &kCounting);
  ReplaceLayer(&FileStack_Posix, &kCounting);
  StackRef replaced;
  GetStack(replaced);
  EXPECT_EQ(replaced->Next()->Slot(kOpReadAt), &CountRead);

  StackRef mine;
  ExchangeDefaultStack(mine);  // empty holder: the default becomes lazy again
  EXPECT_EQ(DefaultTables(), (std::vector<const OperationTable*>{&FileStack_Lazy}));
  EXPECT_EQ(Tables(mine).front(), &kCounting);
  EXPECT_TRUE(IsDirectory(m_dir.c_str()));
  EXPECT_EQ(DefaultTables().front(), &FileStack_Posix);
}

}  // namespace
}  // namespace Quillmar::File::Testing
