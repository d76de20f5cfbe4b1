// agent.db: the database's save (format: DatabaseFormat.md); the load is DatabaseLoad.cc.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/DatabasePaths.h"
#include "agent/service/resources/UriNode.h"
#include "core/System/File/File.h"
#include "shared/Json/Writer.h"

namespace Vedev {

namespace {

// Stores `value` unless it is there already: an unchanged record's line is not made dirty.
template <class T>
void Keep(T& field, T value) {
  if (field != value) {
    field = value;
  }
}

// The end of the last entry a slot's record can point to (its fields are 32 bits wide).
constexpr size_t kMaxRecorded = UINT32_MAX;

// The bytes of a node a save reads when it writes the node's entry anew: its locks, its keys and
// a composite's children.
constexpr size_t kNodeFetchBytes = 512;

}  // namespace

void Database::MakeSaveSlots(const std::vector<const Registry::value_type*>& entries) {
  // Both lists are in key order: an entry's old slot, when it has one, is among the old slots of
  // its hash (several only when two paths hash alike). The old entries are not read: those
  // erased are gone, and are only compared as addresses.
  std::vector<SaveSlot> slots;
  slots.reserve(entries.size());
  const std::vector<SaveSlot>& old = m_saveSlots;
  size_t from = 0;
  for (const Registry::value_type* entry : entries) {
    SaveSlot slot{static_cast<int64_t>(entry->first.GetHash()), entry, entry->second.Get(), {}};
    while (from < old.size() && old[from].hash < slot.hash) {
      ++from;
    }
    for (size_t at = from; at < old.size() && old[at].hash == slot.hash; ++at) {
      if (old[at].entry == slot.entry && old[at].node == slot.node) {
        slot.saved = old[at].saved;
        break;
      }
    }
    slots.push_back(slot);
  }
  m_saveSlots.swap(slots);
}

std::vector<Database::SaveSlot>::iterator Database::SlotPlace(const Registry::value_type* entry) {
  const int64_t hash = static_cast<int64_t>(entry->first.GetHash());
  auto at = std::lower_bound(m_saveSlots.begin(), m_saveSlots.end(), hash,
                             [](const SaveSlot& slot, int64_t wanted) { return slot.hash < wanted; });
  // Two paths that hash alike are told apart by the keys themselves: their entries are read.
  while (at != m_saveSlots.end() && at->hash == hash && at->entry != entry &&
         at->entry->first < entry->first) {
    ++at;
  }
  return at;
}

void Database::SlotInserted(const Registry::value_type* entry) {
  if (!m_slotsValid) {
    return;
  }
  const SaveSlot slot{static_cast<int64_t>(entry->first.GetHash()), entry, entry->second.Get(), {}};
  if (m_saveSlots.empty() || m_saveSlots.back().hash < slot.hash) {
    m_saveSlots.push_back(slot);
    return;
  }
  if (++m_slotMoves > kSlotMovesPerSave) {
    m_slotsValid = false;
    return;
  }
  m_saveSlots.insert(SlotPlace(entry), slot);
}

void Database::SlotErasing(const Registry::value_type* entry) {
  if (!m_slotsValid) {
    return;
  }
  if (!m_saveSlots.empty() && m_saveSlots.back().entry == entry) {
    m_saveSlots.pop_back();
    return;
  }
  if (++m_slotMoves > kSlotMovesPerSave) {
    m_slotsValid = false;
    return;
  }
  auto at = SlotPlace(entry);
  if (at == m_saveSlots.end() || at->entry != entry) {
    m_slotsValid = false;  // not the registry's any more: made again by the next save
    return;
  }
  m_saveSlots.erase(at);
}

void Database::Serialize(std::string& text) {
  // Each node's entry is written as soon as it is read, so no tree of the whole file is ever
  // built. The entry's frame is json::Writer's text for {"resource": ..., "links": [...]} one
  // level deep, written in its constant pieces; a node writes its stored state itself where it
  // can (AppendStoredText), else through one object reused from node to node.
  //
  // A key whose node reported no change since the last save has its entry copied from that
  // save's text where its slot says it lies (all of it when the node wrote its stored state
  // itself, else all but that state); neither the registry entry nor the node is read then.
  // The copies are only noted while the text is made (EditedText), and a text with few changes
  // is then made in the room of the last one.
  m_lastText.swap(text);
  const std::string& lastText = m_lastText;
  const bool last = m_lastSaved;
  // Until this text is whole, no record points into a text that is kept.
  m_lastSaved = false;
  EditedText& edited = m_editedText;
  edited.Begin();
  std::string& out = edited.New();
  out += '{';
  Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
  if (!m_slotsValid) {
    MakeSaveSlots(m_saveOrder.Of(m_registry));
    m_slotsValid = true;
  }
  m_slotMoves = 0;
  std::vector<SaveSlot>& slots = m_saveSlots;
  // Taken under the database lock, like the slots: a change reported after this is in the next
  // save's list, and the node's text is read after its report is cleared.
  UriNode::TakeChangedNodes(m_changedNodes);
  m_changedSet.Assign(m_changedNodes);
  const PointerSet<UriNode>& changed = m_changedSet;
  auto unchanged = [last, &changed](const SaveSlot& slot) {
    return last && slot.saved.recorded && !changed.Contains(slot.node);
  };
  // The nodes of several keys written so far: each node is written once, under its first key.
  std::unordered_set<const UriNode*> written;
  // The end of the entry being written: its links, and the brackets that close it.
  std::string linksText;
  json::Object resource;
  bool any = false;
  // Entries copied whole that lay one after the other in the last text: copied in one piece.
  struct Run {
    size_t from = 0;
    size_t bytes = 0;
  } run;
  auto flush = [&] {
    edited.Copy(run.from, run.bytes);
    run.bytes = 0;
  };
  for (size_t at = 0; at < slots.size(); ++at) {
    // What a node that changed is read for (its registry entry and its keys), some turns ahead.
    if (at + kFetchAhead < slots.size() && !unchanged(slots[at + kFetchAhead])) {
      Prefetch(slots[at + kFetchAhead].entry, sizeof(Registry::value_type));
      Prefetch(slots[at + kFetchAhead].node, kNodeFetchBytes);
    }
    SaveSlot& slot = slots[at];
    UriNode* const node = slot.node;
    SavedEntry& saved = slot.saved;
    if (unchanged(slot) && (!saved.written || saved.WithinText(lastText.size()))) {
      if (!saved.written || (saved.severalKeys && !written.insert(node).second)) {
        saved.written = false;
        continue;
      }
      const size_t from = saved.offset;
      const size_t bytes = saved.headBytes + saved.storedBytes + saved.linksBytes;
      if (saved.storedKept && any && run.bytes > 0 && run.from + run.bytes + 3 == from) {
        // The entry followed the run's last one in the last text too: the run takes in the
        // separator between them and the entry.
        Keep(saved.offset, static_cast<uint32_t>(edited.Size() + run.bytes + 3));
        run.bytes += 3 + bytes;
        Keep(saved.recorded, edited.Size() + run.bytes <= kMaxRecorded);
        continue;
      }
      flush();
      out += any ? ",\n\t" : "\n\t";
      any = true;
      const size_t offset = edited.Size();
      if (saved.storedKept) {
        run = {from, bytes};
      } else {
        edited.Copy(from, saved.headBytes);
        const size_t stored = edited.Size();
        resource.Clear();
        node->WriteJson(resource);
        json::Writer::WriteAt(resource, 2, out);
        edited.Copy(from + saved.headBytes + saved.storedBytes, saved.linksBytes);
        saved.storedBytes = static_cast<uint32_t>(edited.Size() - stored - saved.linksBytes);
      }
      Keep(saved.recorded, edited.Size() + run.bytes <= kMaxRecorded);
      Keep(saved.offset, static_cast<uint32_t>(offset));
      continue;
    }
    flush();
    node->ClearChange();
    bool write = false;
    bool severalKeys = false;
    node->ReadKeys([&](const Uri& full, const std::set<Uri>& registrations) {
      severalKeys = registrations.size() >= 2;
      write = full.IsPersistent() && (!severalKeys || written.insert(node).second);
      if (!write) {
        return;
      }
      linksText.assign(",\n\t\t\"links\" : [");
      bool anyLink = false;
      for (const Uri& registered : registrations) {
        if (registered.IsPersistent()) {
          linksText += anyLink ? ",\n\t\t\t" : "\n\t\t\t";
          anyLink = true;
          json::Writer::AppendQuoted(registered.GetPath(), linksText);
        }
      }
      linksText += anyLink ? "\n\t\t]\n\t}" : "]\n\t}";
    });
    if (!write) {
      saved = SavedEntry{true, 0, 0, 0, 0, false, severalKeys, false};
      continue;
    }
    out += any ? ",\n\t" : "\n\t";
    any = true;
    const size_t offset = edited.Size();
    json::Writer::AppendQuoted(slot.entry->first.GetPath(), out);
    out += " : {\n\t\t\"resource\" : ";
    const size_t stored = edited.Size();
    const bool storedKept = node->AppendStoredText(out, 2);
    if (!storedKept) {
      resource.Clear();
      node->WriteJson(resource);
      json::Writer::WriteAt(resource, 2, out);
    }
    const size_t links = edited.Size();
    out += linksText;
    saved = SavedEntry{edited.Size() <= kMaxRecorded,
                       static_cast<uint32_t>(offset),
                       static_cast<uint32_t>(stored - offset),
                       static_cast<uint32_t>(links - stored),
                       static_cast<uint32_t>(edited.Size() - links),
                       true,
                       severalKeys,
                       storedKept};
  }
  flush();
  out += any ? "\n}" : "}";
  edited.Finish(m_lastText, text);
  m_lastSaved = true;
}

bool Database::Save() {
  std::lock_guard<std::mutex> saving(m_saveMutex);
  if (!m_saveEnabled) {
    // The changes reported meanwhile are dropped, so the list does not grow; the next save that
    // runs writes every entry anew.
    UriNode::TakeChangedNodes(m_changedNodes);
    m_lastSaved = false;
    return true;
  }
  std::string& text = m_saveText;
  Serialize(text);
  if (!m_fileEnabled) {
    LogAndPrint(kLogGeneral, "Serialized Database:\n-------------------------------------------\n\n%s\n",
                text.c_str());
    return true;
  }
  const bool written = WriteFile(text);
  if (written) {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_saveFailure.clear();
  }
  return written;
}

std::string Database::LastSaveFailure() {
  std::lock_guard<std::mutex> lock(m_failureMutex);
  return m_saveFailure;
}

bool Database::SaveFailed(const std::string& text, const std::string& fresh) {
  LogAndPrint(kLogErrors, "%s\n", text.c_str());
  {
    std::lock_guard<std::mutex> lock(m_failureMutex);
    m_saveFailure = text;
  }
  // A half-written new file is no state at all; agent.db keeps the last whole one.
  if (!fresh.empty() && Exists(fresh)) Quillmar::File::Delete(fresh.c_str());
  return false;
}

bool Database::WriteFile(const std::string& text) {
  const std::string fresh = Companion(m_path, kNewFileFormat);
  Quillmar::File::Handle* handle = nullptr;
  // Data, never a program: 0666 less the creation mask, which the Vedev keeps at 022 or more.
  // agent.db holds no client token or other secret, so others may read it.
  if (!Quillmar::File::Open(fresh.c_str(),
                            Quillmar::File::kModeRead | Quillmar::File::kModeWrite |
                                Quillmar::File::kModeCreateTruncate |
                                Quillmar::File::kModeDataFile,
                            &handle)) {
    return SaveFailed("Database save failed: cannot create " + fresh, fresh);
  }
  Step(SaveStep::kNewFileOpened);
  bool written = true;
  for (size_t at = 0; written && at < text.size();) {
    const size_t chunk = std::min<size_t>(text.size() - at, 1u << 30);
    uint32_t count = static_cast<uint32_t>(chunk);
    written = Quillmar::File::Write(handle, text.data() + at, &count) && count == chunk;
    at += chunk;
  }
  if (written) {
    Step(SaveStep::kNewFileWritten);
  }
  const bool flushed = written && Quillmar::File::Flush(handle);
  if (flushed) {
    Step(SaveStep::kNewFileFlushed);
  }
  const bool closed = Quillmar::File::Close(handle);
  if (!written || !flushed || !closed) {
    return SaveFailed("Database save failed: cannot write " + fresh, fresh);
  }
  // One rename over agent.db: it holds the previous text until the new one is in place. The
  // rename is not waited for on the disk (a second journal commit per save): the new file's
  // bytes are, so a power loss leaves agent.db with either the previous or this complete text.
  if (!Quillmar::File::MoveOverUnsynced(fresh.c_str(), m_path.c_str())) {
    return SaveFailed("Database save failed: cannot replace " + m_path, fresh);
  }
  Step(SaveStep::kReplaced);
  // An old file left by an interrupted save is older than what agent.db holds now.
  const std::string old = Companion(m_path, kOldFileFormat);
  if (Exists(old)) {
    Quillmar::File::Delete(old.c_str());
  }
  Step(SaveStep::kCleanedUp);
  return true;
}

}  // namespace Vedev
