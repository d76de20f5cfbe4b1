/*
 * Makes torrents with libtorrent and reads back their info hash. MakeTorrent hashes the data, then
 * edits the generated bencoded tree before it is written: marks on the files go inside the info
 * section and so change the info hash, while the other added keys stand beside it and leave the
 * hash alone. Failures come back as false with `error` set, or as an empty hash.
 */
#include "tools/maker/DemoTorrent.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

namespace Maker {
namespace {

// Small pieces: the demo's torrents are a few MiB, and a piece checked by a peer and one fetched
// from a direct server should both come often.
constexpr int kPieceSize = 256 * 1024;

// {"a", "b"} with '|' gives "a|b"; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& texts, char separator) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

}  // namespace

bool MakeTorrent(const std::string& path, const std::string& torrentPath, const TorrentKeys& keys,
                 std::string* error) {
  namespace fs = std::filesystem;
  try {
    lt::file_storage files;
    lt::add_files(files, path);
    if (files.num_files() == 0) {
      *error = "no files in " + path;
      return false;
    }
    lt::create_torrent maker(files, kPieceSize, lt::create_torrent::v1_only);
    if (!keys.tracker.empty()) maker.add_tracker(keys.tracker);
    maker.set_creator("Quillmar maker");
    // The stored file paths begin with the last name of `path`, so hashing has to start from its
    // parent folder.
    lt::set_piece_hashes(maker, fs::path(path).parent_path().string());
    lt::entry torrent = maker.generate();
    if (!keys.fileType.empty() || keys.streamVersion != 0) {
      // A reference into `torrent`, so the marks reach the bytes encoded below.
      lt::entry& info = torrent["info"];
      auto mark = [&keys](lt::entry& file) {
        if (!keys.fileType.empty()) file["type"] = keys.fileType;
        if (keys.streamVersion != 0) file["streamVersion"] = keys.streamVersion;
      };
      // A multi-file torrent lists its files here; a single-file one describes its file in the
      // info section itself, which then takes the marks.
      if (lt::entry* list = info.find_key("files")) {
        for (lt::entry& file : list->list()) mark(file);
      } else {
        mark(info);
      }
    }
    if (!keys.directDownload.empty()) {
      torrent["direct download"] = Joined(keys.directDownload, '|');
    }
    if (!keys.label.empty()) torrent["download label"] = keys.label;
    if (!keys.launchTarget.empty()) torrent["launch target"] = keys.launchTarget;
    if (!keys.macLaunchTarget.empty()) torrent["mac launch target"] = keys.macLaunchTarget;
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), torrent);
    std::ofstream out(torrentPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      *error = "cannot write " + torrentPath;
      return false;
    }
    return true;
  } catch (const std::exception& failure) {
    *error = std::string("torrent of ") + path + ": " + failure.what();
    return false;
  }
}

std::string TorrentInfoHash(const std::string& torrentPath) {
  lt::error_code failed;
  const lt::torrent_info info(torrentPath, failed);
  if (failed) return {};
  return lt::aux::to_hex(info.info_hashes().v1);
}

}  // namespace Maker
