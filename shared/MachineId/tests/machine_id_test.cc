#include "shared/MachineId/MachineId.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/System/String/Hex.h"
#include "platform/MachineFacts.h"
#include "platform/MachineInfo.h"

namespace Shared {
namespace {

using Quillmar::Platform::FakeMachineFacts;
using Quillmar::Platform::FakeMachineInfo;
using Quillmar::Platform::ScopedMachineFactsForTesting;
using Quillmar::Platform::VolumeSize;

std::string Hex(const uint8_t* bytes, size_t size) {
  return Quillmar::String::BytesToHexText(bytes, size);
}

std::string MachineIdHex() {
  uint8_t id[kMachineIdSize];
  EXPECT_TRUE(MakeMachineId(id));
  return Hex(id, sizeof id);
}

// A desktop machine with every fact known.
class MachineIdTest : public ::testing::Test {
 protected:
  MachineIdTest() : m_scope(&m_facts), m_machineScope(&m_machine) {
    m_facts.hostName = "quillmar-test";
    m_facts.primaryAddress = {{0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6}};
    m_machine.processor.features.mmx = m_machine.processor.features.sse = true;
    m_machine.processor.features.sse2 = m_machine.processor.features.sse3 = true;  // bits 2 + 4 + 16 + 128 = 150
    m_machine.cores = 4;
    m_machine.logicalProcessors = 8;
    m_machine.memory = uint64_t{16} << 30;
    m_facts.currentFolder = "/home/u/games";
    m_facts.volumes = {{"/home/u/games", {VolumeSize::Status::kKnown, 500107862016}}};
  }

  // The identity block as the layout table gives it, built here byte by byte.
  std::vector<uint8_t> ExpectedBlock(uint64_t volumeBytes) const {
    std::vector<uint8_t> block(296, 0);
    std::memcpy(block.data(), "quillmar-test", 13);
    const uint8_t address[] = {0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6};
    std::memcpy(block.data() + 256, address, 6);
    auto put = [&block](size_t at, uint64_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(264, 1, 4);
    put(268, 150, 4);
    put(272, 4, 4);
    put(276, 8, 4);
    put(280, uint64_t{16} << 30, 8);
    put(288, volumeBytes, 8);
    return block;
  }

  FakeMachineFacts m_facts;
  ScopedMachineFactsForTesting m_scope;
  Quillmar::Platform::FakeMachineInfo m_machine;
  Quillmar::Platform::ScopedMachineInfoForTesting m_machineScope;
};

TEST_F(MachineIdTest, IsTheFirstSixteenBytesOfTheBlocksSha1) {
  uint8_t block[MachineIdBlock::kSize];
  BuildMachineIdBlock(block);
  const std::vector<uint8_t> expected = ExpectedBlock(500107862016);
  EXPECT_EQ(Hex(block, sizeof block), Hex(expected.data(), expected.size()));

  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(expected.data(), expected.size(), digest);
  EXPECT_EQ(MachineIdHex(), Hex(digest, kMachineIdSize));
  // Pinned, so that a change of the layout cannot pass unseen.
  EXPECT_EQ(MachineIdHex(), "0757e97194af0016d3476b21731e7e7b");
}

TEST_F(MachineIdTest, StaysTheSameAndFollowsEachFact) {
  const std::string base = MachineIdHex();
  EXPECT_EQ(MachineIdHex(), base);
  uint8_t a[kMachineIdSize], b[kMachineIdSize];
  ComputeMachineId(a);
  ComputeMachineId(b);
  EXPECT_TRUE(MachineIdEquals(a, b));
  b[15] ^= 1;
  EXPECT_FALSE(MachineIdEquals(a, b));

  struct Case {
    const char* name;
    void (*change)(FakeMachineFacts&, FakeMachineInfo&);
  };
  const Case cases[] = {
      {"host name", [](FakeMachineFacts& f, FakeMachineInfo&) { f.hostName = "other"; }},
      {"hardware address",
       [](FakeMachineFacts& f, FakeMachineInfo&) { f.primaryAddress->at(5) = 0xe7; }},
      {"processor features",
       [](FakeMachineFacts&, FakeMachineInfo& m) { m.processor.features.sse4 = true; }},
      {"physical processors", [](FakeMachineFacts&, FakeMachineInfo& m) { m.cores = 2; }},
      {"logical processors",
       [](FakeMachineFacts&, FakeMachineInfo& m) { m.logicalProcessors = 4; }},
      {"memory", [](FakeMachineFacts&, FakeMachineInfo& m) { m.memory = uint64_t{8} << 30; }},
      {"a folder on another volume",
       [](FakeMachineFacts& f, FakeMachineInfo&) {
         f.currentFolder = "/media/usb";
         f.volumes.push_back({"/media/usb", {VolumeSize::Status::kKnown, 64000000000}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachineFacts changed = m_facts;
    FakeMachineInfo changedMachine = m_machine;
    c.change(changed, changedMachine);
    ScopedMachineFactsForTesting scope(&changed);
    Quillmar::Platform::ScopedMachineInfoForTesting machineScope(&changedMachine);
    EXPECT_NE(MachineIdHex(), base);
  }
}

TEST_F(MachineIdTest, MissingFactsTakeTheirFallbacks) {
  char host[kHostNameBufferSize];
  m_facts.hostName.reset();
  GetHostNameOrUnknown(host);
  EXPECT_STREQ(host, "<unknown>");
  m_facts.hostName = std::string(300, 'h');
  GetHostNameOrUnknown(host);
  EXPECT_EQ(std::string(host), std::string(255, 'h'));

  // Without a primary interface the table's address of "localhost" serves.
  m_facts.primaryAddress.reset();
  m_facts.localhostAddress = {{2, 0, 0, 0, 0, 1}};
  uint8_t address[kHardwareAddressSize];
  GetPrimaryMacAddress(address);
  EXPECT_EQ(Hex(address, 6), "020000000001");

  // Without either, random bytes: a different identifier on every call.
  m_facts.localhostAddress.reset();
  std::srand(7);
  const std::string first = MachineIdHex();
  EXPECT_NE(MachineIdHex(), first);

  // No physical count: the logical count stands in for it.
  m_facts.primaryAddress = {{0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6}};
  m_machine.cores = 0;
  uint8_t block[MachineIdBlock::kSize];
  BuildMachineIdBlock(block);
  EXPECT_EQ(block[MachineIdBlock::kPhysicalProcessors], 8);
}

TEST_F(MachineIdTest, VolumeOfADeletedFolderIsFoundByCuttingThePathBack) {
  struct Case {
    const char* name;
    std::optional<std::string> folder;
    std::vector<FakeMachineFacts::Volume> volumes;
    uint64_t bytes;
    std::string asked;
  };
  const Case cases[] = {
      {"deleted folder below an existing one",
       "/home/u/gone/deeper",
       {{"/home/u", {VolumeSize::Status::kKnown, 1000}}},
       1000,
       "/home/u/gone/deeper;/home/u/gone;/home/u;"},
      {"cut back to the root", "/x", {{"/", {VolumeSize::Status::kKnown, 7}}}, 7, "/x;/;"},
      {"nothing exists at all", "/x", {}, 0, "/x;/;"},
      {"a size the system refuses stops the search",
       "/a/b",
       {{"/a/b", {VolumeSize::Status::kFailed, 0}}, {"/a", {VolumeSize::Status::kKnown, 5}}},
       0,
       "/a/b;"},
      {"no current folder", std::nullopt, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_facts.currentFolder = c.folder;
    m_facts.volumes = c.volumes;
    m_facts.volumeQueries.clear();
    EXPECT_EQ(GetVolumeTotalBytes(), c.bytes);
    EXPECT_EQ(m_facts.volumeQueries, c.asked);
  }
}

}  // namespace
}  // namespace Shared
