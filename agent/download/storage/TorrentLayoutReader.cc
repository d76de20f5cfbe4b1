/*
 * Builds a torrent's layout in two passes: libtorrent's file list gives offsets, sizes and paths,
 * then the raw info section is decoded again for the maker's keys. The second pass only adds to
 * the first, so when the section does not fit, the layout still returns with default keys.
 */
#include "agent/download/storage/TorrentLayoutReader.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>
#include <limits>

namespace Shared::BitTorrent {
namespace {

// Clamps instead of wrapping: 4,294,967,296 becomes 2,147,483,647, where a plain cast would give
// 0.
int32_t ToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

void ReadKeys(const lt::bdecode_node& entry, TorrentFileEntry* file) {
  if (entry.type() != lt::bdecode_node::dict_t) return;
  file->type = std::string(entry.dict_find_string_value(kKeyType));
  const lt::bdecode_node tags = entry.dict_find_list(kKeyTags);
  // An absent key or one that is not a list gives an empty node, which tests false and skips the
  // loop.
  for (int i = 0; tags && i < tags.list_size(); ++i) {
    const lt::bdecode_node tag = tags.list_at(i);
    if (tag.type() == lt::bdecode_node::string_t) file->tags.emplace_back(tag.string_value());
  }
  const lt::bdecode_node priorities = entry.dict_find_list(kKeyPriorities);
  for (int i = 0; priorities && i < priorities.list_size(); ++i) {
    const lt::bdecode_node value = priorities.list_at(i);
    if (value.type() == lt::bdecode_node::int_t) file->priorities.push_back(value.int_value());
  }
  file->priorityVersion = ToInt32(entry.dict_find_int_value(kKeyPriorityVersion, -1));
  file->streamVersion = ToInt32(entry.dict_find_int_value(kKeyStreamVersion, 0));
}

// The last part of an entry's "path" list, or "" when it has none.
std::string LastPathPart(const lt::bdecode_node& entry) {
  const lt::bdecode_node path = entry.dict_find_list("path");
  if (!path || path.list_size() == 0) return std::string();
  return std::string(path.list_string_value_at(path.list_size() - 1));
}

}  // namespace

TorrentLayout ReadTorrentLayout(const lt::torrent_info& torrent) {
  TorrentLayout layout;
  const lt::file_storage& files = torrent.files();
  layout.pieceLength = torrent.piece_length();
  layout.numPieces = torrent.num_pieces();
  layout.totalSize = static_cast<uint64_t>(files.total_size());
  for (const lt::file_index_t index : files.file_range()) {
    TorrentFileEntry file;
    file.offset = static_cast<uint64_t>(files.file_offset(index));
    file.size = static_cast<uint64_t>(files.file_size(index));
    file.path = files.file_path(index);
    // Provisional name, kept when the info section supplies none.
    file.name = OwnName(file.path);
    file.pad = files.pad_file_at(index);
    layout.files.push_back(std::move(file));
  }

  lt::error_code error;
  const lt::span<const char> section = torrent.info_section();
  const lt::bdecode_node info = lt::bdecode(section, error);
  // Offsets and sizes are already filled in, so this return loses only the maker's keys.
  if (error || info.type() != lt::bdecode_node::dict_t) return layout;
  const lt::bdecode_node list = info.dict_find_list("files");
  if (!list) {
    // Without a "files" list the info dictionary itself describes the single file.
    if (layout.files.size() == 1) ReadKeys(info, &layout.files[0]);
    return layout;
  }
  // Entries are paired with files by index alone, so with differing counts keys could land on the
  // wrong file; none are read then.
  if (list.list_size() != static_cast<int>(layout.files.size())) return layout;
  for (int i = 0; i < list.list_size(); ++i) {
    const lt::bdecode_node entry = list.list_at(i);
    ReadKeys(entry, &layout.files[static_cast<size_t>(i)]);
    const std::string name = LastPathPart(entry);
    // Prefers the name as the torrent file writes it over the one cut from libtorrent's path.
    if (!name.empty()) layout.files[static_cast<size_t>(i)].name = name;
  }
  return layout;
}

}  // namespace Shared::BitTorrent
