/*
 * Appends the changes of a run to a file, one line each, and reads them back into a list of
 * entries. Start and Continue share OpenFile, which gives an empty file its header; Record opens
 * the file itself when neither ran before. Parse returns the entries in the order they were
 * written, which is the order of the steps, and stops at the first line it can't read.
 */
#include "agent/installer/conflicts/CommitJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/Paths.h"

namespace Installer {

namespace {

constexpr char kHeader[] = "QMJ1\n";
constexpr size_t kHeaderSize = sizeof(kHeader) - 1;

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as a failure; going on would loop forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void AppendPath(std::string& line, const std::string& path) {
  line += ' ';
  line += std::to_string(path.size());
  line += ':';
  line += path;
}

// Reads " <length>:<bytes>" at `at`; false when the text there is not that.
bool ReadPath(const std::string& text, size_t& at, std::string* out) {
  if (at >= text.size() || text[at] != ' ') return false;
  ++at;
  size_t length = 0;
  size_t digits = 0;
  // Ten digits stay within a 64-bit size_t. After an eleventh the ':' test below fails and the
  // path is refused.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 10) {
    length = length * 10 + static_cast<size_t>(text[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0 || at >= text.size() || text[at] != ':') return false;
  ++at;
  // Compared with what is left, because adding `length` to `at` could overflow. For " 4:/a/b" `at`
  // is 3 here, 4 bytes are left, and it ends at 7.
  if (length > text.size() - at) return false;
  out->assign(text, at, length);
  at += length;
  return true;
}

}  // namespace

CommitJournal::~CommitJournal() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CommitJournal::OpenFile(bool truncate) {
  if (m_fd >= 0) ::close(m_fd);
  const std::string path = ToSlashPath(m_path);
  Quillmar::File::CreateParentDirectories(path.c_str());
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  m_fd = ::open(path.c_str(), flags, 0600);
  if (m_fd < 0) return false;
  // Zero for a new or truncated file only, so Continue on a file with entries doesn't write a
  // second header among them.
  const off_t size = ::lseek(m_fd, 0, SEEK_END);
  // The header goes to disk with the first entry that is flushed.
  if (size == 0 && !WriteAll(m_fd, kHeader)) return false;
  return true;
}

bool CommitJournal::Start() {
  return !Enabled() || OpenFile(true);
}

bool CommitJournal::Continue() {
  return !Enabled() || OpenFile(false);
}

bool CommitJournal::Record(char kind, const std::string& first, const std::string& second) {
  if (!Enabled()) return true;
  if (m_fd < 0 && !OpenFile(false)) return false;
  std::string line(1, kind);
  if (kind == 'T' || kind == 'M' || kind == 'R') AppendPath(line, first);
  if (kind == 'M') AppendPath(line, second);
  line += '\n';
  if (!WriteAll(m_fd, line)) return false;
  // A working name to be created waits for the next flush (see the header).
  return kind == 'T' || ::fdatasync(m_fd) == 0;
}

void CommitJournal::Remove() {
  if (!Enabled()) return;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  ::unlink(ToSlashPath(m_path).c_str());
}

bool CommitJournal::Read(const std::string& path, std::vector<JournalEntry>* entries) {
  entries->clear();
  std::ifstream in(ToSlashPath(path), std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(text, entries);
}

bool CommitJournal::Parse(const std::string& text, std::vector<JournalEntry>* entries) {
  entries->clear();
  if (text.compare(0, kHeaderSize, kHeader) != 0) return false;
  size_t at = kHeaderSize;
  while (at < text.size()) {
    JournalEntry entry;
    entry.kind = text[at++];
    // A trial position: `at` moves on only when the whole line, newline included, was read.
    size_t next = at;
    bool ok = true;
    switch (entry.kind) {
      case 'T':
      case 'R':
        ok = ReadPath(text, next, &entry.first);
        break;
      case 'M':
        ok = ReadPath(text, next, &entry.first) && ReadPath(text, next, &entry.second);
        break;
      case 'C':
      case 'F':
        break;
      default:
        ok = false;
    }
    if (!ok || next >= text.size() || text[next] != '\n') break;  // cut short or damaged
    at = next + 1;
    if (entry.kind == 'F') {
      // F carries no path. It marks the entry before it, the M that JournaledMove recorded last;
      // with no entry before it, it is ignored.
      if (!entries->empty()) entries->back().failed = true;
      continue;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

}  // namespace Installer
