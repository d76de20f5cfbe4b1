// A text made of ranges of the text before and new bytes, in order: a database save, which
// copies the entries that did not change from the save before and writes the others anew.
//
// The ranges are only noted while the text is made. When it is put together, a text with few
// changes is made in the room of the text before: each stretch of new bytes takes the place of
// the bytes between two ranges, from the last to the first, so the bytes that did not change
// stay where they are instead of being copied into a second text of many MiB; the bytes after a
// stretch whose length changed move once. Where that would move more than a whole copy, or the
// ranges do not come in the order of the text before, the text is copied together afresh.
//
// Not synchronised: one owner (the database's save), the room of the new bytes kept from text
// to text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace Vedev {

class EditedText {
 public:
  // Starts a text; the ranges that Copy notes are of the text that Finish is given.
  void Begin() {
    m_new.clear();
    m_copies.clear();
    m_copied = 0;
  }
  // Where new bytes are appended.
  std::string& New() { return m_new; }
  // Notes the range of the text before at `from` as the next bytes.
  void Copy(size_t from, size_t bytes) {
    if (bytes == 0) {
      return;
    }
    m_copied += bytes;
    if (!m_copies.empty() && m_copies.back().newAt == m_new.size() &&
        m_copies.back().from + m_copies.back().bytes == from) {
      m_copies.back().bytes += bytes;
      return;
    }
    m_copies.push_back({m_new.size(), from, bytes});
  }
  // The length of the text so far.
  size_t Size() const { return m_copied + m_new.size(); }

  // Puts the text together in `into`, from the ranges of `before`. `before` is left as it was,
  // or, when the text was made in its room, holds what `into` held.
  void Finish(std::string& before, std::string& into) {
    if (InPlace(before)) {
      if (before.capacity() < Size()) {
        before.reserve(Size() + Size() / 16);
      }
      size_t newEnd = m_new.size();
      size_t oldEnd = before.size();
      for (size_t at = m_copies.size(); at-- > 0;) {
        const Range& copy = m_copies[at];
        Replace(before, copy.from + copy.bytes, oldEnd, copy.newAt, newEnd);
        newEnd = copy.newAt;
        oldEnd = copy.from;
      }
      Replace(before, 0, oldEnd, 0, newEnd);
      into.swap(before);
      return;
    }
    into.clear();
    into.reserve(Size());
    size_t newAt = 0;
    for (const Range& copy : m_copies) {
      into.append(m_new, newAt, copy.newAt - newAt);
      into.append(before, copy.from, copy.bytes);
      newAt = copy.newAt;
    }
    into.append(m_new, newAt, std::string::npos);
  }

 private:
  // A range of the text before, which follows the new bytes up to `newAt`.
  struct Range {
    size_t newAt;
    size_t from;
    size_t bytes;
  };

  // Whether the ranges come in the order of `before`, within it, and the stretches that change
  // length move fewer bytes than a copy of the whole text would.
  bool InPlace(const std::string& before) const {
    if (m_copies.empty()) {
      return false;
    }
    size_t moved = 0;
    size_t oldAt = 0;
    size_t newAt = 0;
    for (const Range& copy : m_copies) {
      if (copy.from < oldAt || copy.from + copy.bytes > before.size()) {
        return false;
      }
      if (copy.from - oldAt != copy.newAt - newAt) {
        moved += before.size() - copy.from;
      }
      oldAt = copy.from + copy.bytes;
      newAt = copy.newAt;
    }
    return moved <= before.size();
  }

  // The bytes [oldFrom, oldTo) of `text` become the new bytes [newFrom, newTo); nothing is
  // written when they are the same.
  void Replace(std::string& text, size_t oldFrom, size_t oldTo, size_t newFrom,
               size_t newTo) const {
    const size_t bytes = newTo - newFrom;
    if (oldTo - oldFrom == bytes && std::memcmp(text.data() + oldFrom, m_new.data() + newFrom,
                                                bytes) == 0) {
      return;
    }
    text.replace(oldFrom, oldTo - oldFrom, m_new, newFrom, bytes);
  }

  std::string m_new;
  std::vector<Range> m_copies;
  size_t m_copied = 0;
};

}  // namespace Vedev
