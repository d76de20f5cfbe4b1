// The journal of a run's file changes on disk, written ahead of every step so that a run that
// died can be finished or reversed (ConflictManager::RecoverInterruptedCommit).
//
// The file starts with the line "QMJ1". Each entry is one line: a kind letter, then one or two
// paths, each written as its byte length, ':' and the bytes ("M 5:/a/b 7:/a/b.x"), so a path may
// hold any byte. Kinds:
//   T path        an object is about to be created under its working name
//   M from to     a file or folder is about to be moved from one path to the other
//   F             the move just announced failed (nothing moved)
//   R path        after the commit, this path is to be deleted
//   C             every move of the commit was done: from here on the new files stand
// Each entry is in the file before the step it announces, so a run killed at any point finds it.
// The entries that announce a change to what is installed (M, F, R, C) are also flushed to disk
// before their step, and with them every line before; the header and the T entries go with the
// next such flush. The flushes of a run's start come while the downloaded data is still being
// written back, and each waited for all of it. After a power cut before the first move, a
// working-name object may be left over unannounced, but nothing installed was touched. A last
// line cut short by a crash announced a step that was never begun and is ignored.
//
// A Journal object belongs to one thread; it holds the file open between calls.
#pragma once

#include <string>
#include <vector>

namespace Installer {

struct JournalEntry {
  char kind = 0;
  std::string first;
  std::string second;
  bool failed = false;  // an M entry followed by F
};

class CommitJournal {
 public:
  // An empty path makes a journal that records nothing and always succeeds.
  explicit CommitJournal(std::string path) : m_path(std::move(path)) {}
  ~CommitJournal();
  CommitJournal(const CommitJournal&) = delete;
  CommitJournal& operator=(const CommitJournal&) = delete;

  bool Enabled() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  // Starts a new journal (an old one is replaced) / appends to the existing one (starting one
  // when there is none). False when the file cannot be written.
  bool Start();
  bool Continue();
  // Appends one entry and, but for a T entry, flushes the file to disk.
  bool Record(char kind, const std::string& first = {}, const std::string& second = {});
  // Closes and deletes the journal.
  void Remove();

  // Reads a journal file. False when there is none or it is not a journal (a foreign or damaged
  // header); entries after a damaged line are dropped.
  static bool Read(const std::string& path, std::vector<JournalEntry>* entries);
  // The same over the file's bytes.
  static bool Parse(const std::string& text, std::vector<JournalEntry>* entries);

 private:
  bool OpenFile(bool truncate);

  std::string m_path;
  int m_fd = -1;
};

}  // namespace Installer
