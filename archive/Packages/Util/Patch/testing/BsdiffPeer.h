// Debian's bsdiff and bspatch as the independent peer of the patch difference: the tests and the
// benchmark make a difference with the `bsdiff` program, turn its file into the layout our
// patches carry, apply that through the library and compare with what `bspatch` makes.
//
// The program's file: "BSDIFF40", three 64-bit words (control block's compressed length,
// difference block's compressed length, new size), then the three blocks, each compressed with
// bzip2. Its words are sign-and-magnitude 64-bit numbers (bit 63 the sign). Our layout: the same
// magic and three 64-bit fields of which the low 32-bit word counts (sign-and-magnitude, bit 31
// the sign), control triples of three such 32-bit words, and the blocks uncompressed.
#pragma once

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace Quillmar::Patch::Testing {

using PeerBytes = std::vector<uint8_t>;

// The whole file in one read of its size (empty when it cannot be read).
inline PeerBytes ReadPeerFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  PeerBytes bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return {};
  return bytes;
}

inline bool WritePeerFile(const std::string& path, const PeerBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

inline bool PeerAvailable() {
  return std::system("command -v bsdiff >/dev/null 2>&1 && command -v bspatch >/dev/null 2>&1") ==
         0;
}

// Runs "<tool> a b c" on paths of the test's own folder (no shell text from outside).
inline bool RunPeer(const char* tool, const std::string& a, const std::string& b,
                    const std::string& c) {
  const std::string command = std::string(tool) + " '" + a + "' '" + b + "' '" + c + "'";
  return std::system(command.c_str()) == 0;
}

// The program's 64-bit sign-and-magnitude word.
inline int64_t PeerWord(const uint8_t* p) {
  uint64_t magnitude = 0;
  for (int i = 7; i >= 0; --i) magnitude = (magnitude << 8) | p[i];
  const bool negative = (magnitude >> 63) != 0;
  magnitude &= ~(uint64_t{1} << 63);
  return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

// A whole bzip2 stream, decoded into a buffer that grows as it fills.
inline std::optional<PeerBytes> Bunzip(const uint8_t* data, size_t size) {
  bz_stream stream = {};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
  PeerBytes out(size * 4 + 4096);
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  stream.avail_in = static_cast<unsigned int>(size);
  size_t produced = 0;
  int result = BZ_OK;
  while (result == BZ_OK) {
    if (produced == out.size()) out.resize(out.size() * 2);
    stream.next_out = reinterpret_cast<char*>(out.data() + produced);
    stream.avail_out = static_cast<unsigned int>(out.size() - produced);
    result = BZ2_bzDecompress(&stream);
    produced = out.size() - stream.avail_out;
    if (result == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  BZ2_bzDecompressEnd(&stream);
  if (result != BZ_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

// The program's 64-bit sign-and-magnitude word, appended.
inline void PutPeerWord(PeerBytes* out, int64_t value) {
  uint64_t word = static_cast<uint64_t>(value < 0 ? -value : value);
  if (value < 0) word |= uint64_t{1} << 63;
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// A whole bzip2 stream of `plain` (block size 9).
inline PeerBytes Bzip(const PeerBytes& plain) {
  PeerBytes out(plain.size() + plain.size() / 100 + 1024);
  unsigned int length = static_cast<unsigned int>(out.size());
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                           const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                           static_cast<unsigned int>(plain.size()), 9, 0, 0);
  out.resize(length);
  return out;
}

// A reworked version of `old` of the same size and the program's file of the difference, of the
// shape bsdiff gives such a file, without running it (for the benchmarks' large inputs): blocks of
// 64 KiB of the old file in another order (the first at the old file's start, where both sides
// begin), a byte in every 512 changed, 4 KiB of new bytes after every fourth block. `seed` picks
// the changed and the new bytes.
inline void ReworkLikePeer(const PeerBytes& old, uint32_t seed, PeerBytes* fresh,
                           PeerBytes* peerFile) {
  uint32_t state = seed * 2654435761u + 1;
  const auto random = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  constexpr uint32_t kBlock = 65536;
  const uint32_t size = static_cast<uint32_t>(old.size());
  const uint32_t blocks = size / kBlock;
  PeerBytes control, diff, extra;
  fresh->clear();
  for (uint32_t i = 0; fresh->size() < size; ++i) {
    const int64_t from = static_cast<int64_t>((i * 7919u) % blocks) * kBlock;
    const uint32_t add = std::min<uint32_t>(kBlock, size - static_cast<uint32_t>(fresh->size()));
    for (uint32_t j = 0; j < add; ++j) {
      const uint8_t change = j % 512 == 0 ? static_cast<uint8_t>(1 + random() % 200) : 0;
      diff.push_back(change);
      fresh->push_back(static_cast<uint8_t>(old[from + j] + change));
    }
    uint32_t added = 0;
    if (i % 4 == 3) added = std::min<uint32_t>(4096, size - static_cast<uint32_t>(fresh->size()));
    for (uint32_t j = 0; j < added; ++j) {
      const uint8_t byte = static_cast<uint8_t>(random());
      extra.push_back(byte);
      fresh->push_back(byte);
    }
    // The seek moves the old position from the end of this add to the next block's start.
    const int64_t next = static_cast<int64_t>(((i + 1) * 7919u) % blocks) * kBlock;
    PutPeerWord(&control, add);
    PutPeerWord(&control, added);
    PutPeerWord(&control, next - (from + add));
  }
  *peerFile = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
  const PeerBytes packedControl = Bzip(control), packedDiff = Bzip(diff), packedExtra = Bzip(extra);
  PutPeerWord(peerFile, static_cast<int64_t>(packedControl.size()));
  PutPeerWord(peerFile, static_cast<int64_t>(packedDiff.size()));
  PutPeerWord(peerFile, static_cast<int64_t>(fresh->size()));
  for (const PeerBytes* part : {&packedControl, &packedDiff, &packedExtra}) {
    peerFile->insert(peerFile->end(), part->begin(), part->end());
  }
}

// Our 32-bit sign-and-magnitude word, little-endian.
inline void PutWord32(PeerBytes* out, int64_t value) {
  uint32_t word = static_cast<uint32_t>(value < 0 ? -value : value) & 0x7FFFFFFFu;
  if (value < 0) word |= 0x80000000u;
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// The difference of a bsdiff file in our layout; nullopt when the file does not decode.
inline std::optional<PeerBytes> ConvertPeerDifference(const PeerBytes& file) {
  if (file.size() < 32 || std::string(file.begin(), file.begin() + 8) != "BSDIFF40") {
    return std::nullopt;
  }
  const int64_t controlPacked = PeerWord(file.data() + 8);
  const int64_t diffPacked = PeerWord(file.data() + 16);
  const int64_t newSize = PeerWord(file.data() + 24);
  if (controlPacked < 0 || diffPacked < 0 || newSize < 0 ||
      32 + static_cast<uint64_t>(controlPacked) + static_cast<uint64_t>(diffPacked) > file.size()) {
    return std::nullopt;
  }
  const uint8_t* control = file.data() + 32;
  const uint8_t* diff = control + controlPacked;
  const uint8_t* extra = diff + diffPacked;
  const size_t extraPacked = file.size() - 32 - controlPacked - diffPacked;
  auto controlBytes = Bunzip(control, static_cast<size_t>(controlPacked));
  auto diffBytes = Bunzip(diff, static_cast<size_t>(diffPacked));
  auto extraBytes = Bunzip(extra, extraPacked);
  if (!controlBytes || !diffBytes || !extraBytes || controlBytes->size() % 24 != 0) {
    return std::nullopt;
  }
  PeerBytes triples;
  for (size_t at = 0; at < controlBytes->size(); at += 8) {
    PutWord32(&triples, PeerWord(controlBytes->data() + at));
  }
  PeerBytes out = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
  for (int64_t field : {static_cast<int64_t>(triples.size()),
                        static_cast<int64_t>(diffBytes->size()), newSize}) {
    PutWord32(&out, field);
    PutWord32(&out, 0);
  }
  out.insert(out.end(), triples.begin(), triples.end());
  out.insert(out.end(), diffBytes->begin(), diffBytes->end());
  out.insert(out.end(), extraBytes->begin(), extraBytes->end());
  return out;
}

}  // namespace Quillmar::Patch::Testing
