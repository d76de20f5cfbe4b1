// The registry emulation: registry-style values (numbers, strings, data, file aliases) under a
// root, a key path and a value name, cached per process and kept in preference files.
//
//   KRegSaveString("Ironspire II Retail", "InstallPath", kRegLocalMachine, "/Games/Ironspire II");
//   KRegFlush();   // only the flush writes files
//   // <settings>/Shared/Quillmar/com.quillmar.Ironspire II Retail.prefs
//
// Roots, chosen by the flags (2 is tested first, then 4):
//   flags & 2      "Sorvendale"     <settings folder>/Shared/Sorvendale
//   else flags & 4 "Local Machine"  <settings folder>/Shared/Quillmar
//   else           "Current User"   <settings folder>
// where the settings folder is XDG_CONFIG_HOME (else ~/.config). The key path's components are
// separated by backslashes; its first component names the file: "com.quillmar.<first>.prefs".
// Each value has a display key "<root>\<key path>\<value name>" (at most 1023 characters), which
// identifies it in the cache and in its file; display keys compare ignoring case, and so do file
// names (a file whose name differs only in case is the same file).
//
// A file is read the first time one of its values is asked for, and counts as read until the
// next flush (also when it could not be read). Saves and deletes change only the cache;
// KRegFlush writes every file that holds cached values (written beside and renamed over, so a
// crash never leaves a file empty), deletes the files left without values, and empties the
// cache. Values not flushed are lost when the process ends. A damaged file gives none of its
// values and one problem report (shared/System/Report.h); when a flush must write that file, the
// damaged one is kept beside it as "<file>.damaged".
//
// Every load and save answers false at once for a null or empty key or value name, a display key
// or file path past 1023 characters, and a first key component holding "/" (it would name a file
// elsewhere). A load of a value of another type answers false.
//
// Threads: the cache is process-wide and guarded by one lock: any thread may call.
#pragma once

#include <cstdint>

// Flag bits of the roots.
inline constexpr uint32_t kRegSorvendale = 2;
inline constexpr uint32_t kRegLocalMachine = 4;

// True and the number when the value exists as a number.
bool KRegLoadValue(const char* key, const char* name, uint32_t flags, int32_t* value);
// True when the value exists as a string; at most size - 1 bytes are copied and the buffer is
// always terminated (nothing is copied for a null buffer or a size of 0).
bool KRegLoadString(const char* key, const char* name, uint32_t flags, char* buffer, uint32_t size);
// True when the value exists as data. With a buffer and a size above 0 the first min(data size,
// size) bytes are copied and *copied receives their number; without, *copied receives the data
// size. `copied` may be null.
bool KRegLoadData(const char* key, const char* name, uint32_t flags, void* buffer, uint32_t size,
                  uint32_t* copied);
// True when the value exists as data holding a file alias that resolves (platform/FileAlias.h);
// the path is copied bounded like a string.
bool KRegLoadAlias(const char* key, const char* name, uint32_t flags, char* path, uint32_t size);

bool KRegSaveValue(const char* key, const char* name, uint32_t flags, int32_t value);
// Stores a copy of the text (a null text is refused).
bool KRegSaveString(const char* key, const char* name, uint32_t flags, const char* text);
// Stores a copy of the bytes (null allowed with a length of 0).
bool KRegSaveData(const char* key, const char* name, uint32_t flags, const void* bytes,
                  uint32_t length);
// Stores the alias of an existing path as data; false when no alias can be made.
bool KRegSaveAlias(const char* key, const char* name, uint32_t flags, const char* path);

// Clears the value in the cache (its file is not read for it: a value of a file not read since
// the last flush stays in the file). True.
bool KRegDeleteValue(const char* key, const char* name, uint32_t flags);
// Clears every cached value of the key and of the keys below it. False for an empty key.
bool KRegDeleteKey(const char* key, uint32_t flags);

// Writes every cached value to its file and empties the cache. True when every file was written
// (or deleted) as it had to be; a file that could not be is reported, and the cache is emptied
// all the same.
bool KRegFlush();

// Empties the cache without writing and forgets the folders worked out, so that the next call
// looks them up again (under a test's own settings folder). For tests.
void KRegResetForTesting();
