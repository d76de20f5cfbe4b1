#include "core/System/String/Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/System/String/String.h"

namespace Quillmar::File {
namespace {

TEST(StringPath, SeparatorConversionsAreBoundedCopies) {
  using Convert = char* (*)(const char*, char*, size_t);
  struct Case {
    Convert convert;
    const char* src;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {&ToWindowsPath, "a/b\\c/d", 64, "a\\b\\c\\d"},
      {&ToWindowsPath, "a/b/c", 4, "a\\b"},
      {&MakePosixPath, "a\\b/c\\d", 64, "a/b/c/d"},
      {&MakePosixPath, nullptr, 64, ""},
      {&UnifySeparators, "a\\b/c", 64, "a\\b\\c"},
      {&UnifySeparators, "a/b\\c\\d", 64, "a/b/c/d"},
      {&UnifySeparators, "plain", 64, "plain"},
      {&UnifySeparators, "a/b\\c", 4, "a/b"},
  };
  for (const Case& c : cases) {
    std::string dest(c.size + 4, '#');
    EXPECT_EQ(c.convert(c.src, dest.data(), c.size), dest.data());
    EXPECT_EQ(std::string(dest.c_str()), c.expected) << (c.src ? c.src : "(null)");
    EXPECT_EQ(dest.substr(c.size), "####");
  }
  EXPECT_EQ(UnifySeparators("a/b", nullptr, 8), nullptr);
  char one[1] = {'#'};
  EXPECT_EQ(UnifySeparators("a/b", one, 0), nullptr);
  EXPECT_EQ(one[0], '#');
  EXPECT_EQ(ToWindowsPath("a/b", one, 0), one);
  EXPECT_EQ(one[0], '#');
}

TEST(StringPath, FileNamePartAndSeparatorSearches) {
  const char* path = "dir\\sub/file.txt";
  EXPECT_STREQ(GetFileNamePart(path), "file.txt");
  EXPECT_STREQ(GetFileNamePart2("file.txt"), "file.txt");
  EXPECT_STREQ(GetFileNamePart("dir/"), "");
  EXPECT_STREQ(GetFileNamePart(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(FindFirstSeparator(path, String::kNoLimit), path + 3);
  EXPECT_EQ(FindFirstSeparator(path, 3), nullptr);
  EXPECT_EQ(FindLastSeparator(path, String::kNoLimit), path + 7);
  EXPECT_EQ(FindLastSeparator(path, 7), path + 3);
  EXPECT_EQ(FindLastSeparator(static_cast<const char*>(nullptr), 7), nullptr);
}

TEST(StringPath, RemoveTrailingSeparatorRemovesOne) {
  struct Case {
    const char* path;
    const char* expected;
  };
  for (const Case c :
       {Case{"a/b/", "a/b"}, Case{"a\\\\", "a\\"}, Case{"a", "a"}, Case{"", ""}, Case{"/", ""}}) {
    std::string path = c.path;
    RemoveTrailingSeparator(path.data());
    EXPECT_STREQ(path.c_str(), c.expected) << c.path;
  }
  RemoveTrailingSeparator(nullptr);
}

TEST(StringPath, AddTrailingSeparator) {
  struct Case {
    const char* path;
    size_t size;
    char sep;
    const char* expected;
  };
  const Case cases[] = {
      {"dir", 10, '\0', "dir/"},
      {"a\\b", 10, '\0', "a\\b\\"},
      {"a/b\\c", 10, '\0', "a/b\\c/"},  // the first separator decides
      {"dir/", 10, '/', "dir/"},
      {"dir\\", 10, '/', "dir/"},  // the other kind is replaced
      {"dir", 10, '\\', "dir\\"},
      {"abcd", 5, '/', "abc/"},  // too long: the last character gives way
      {"abc", 5, '/', "abc/"},
      {"", 10, '\0', "/"},
      {"ab", 1, '/', "ab"},  // size < 2: nothing
  };
  for (const Case& c : cases) {
    std::string buffer(32, '#');
    String::Copy(buffer.data(), c.path, 32);
    AddTrailingSeparator(buffer.data(), c.size, c.sep);
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.path << " size " << c.size;
    // Nothing beyond the buffer's size (nor beyond the old terminator) moved.
    const size_t untouched = std::max(c.size, std::strlen(c.path) + 1);
    EXPECT_EQ(buffer.substr(untouched), std::string(32 - untouched, '#')) << c.path;
  }
  AddTrailingSeparator(nullptr, 10, '/');
}

TEST(FindLastSeparator2, EitherSlashWithinN) {
  const char* path = "a/b\\c/d";
  EXPECT_EQ(FindLastSeparator2(path, 100), path + 5);
  EXPECT_EQ(FindLastSeparator2(path, 5), path + 3);
  EXPECT_EQ(FindLastSeparator2(path, 1), nullptr);
  EXPECT_EQ(FindLastSeparator2("plain", 100), nullptr);
}

}  // namespace
}  // namespace Quillmar::File
