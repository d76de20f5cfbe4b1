// Options read by name: presence, values, case, quotes and the first match.
#include "launcher/flow/CommandLine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace Corvane {
namespace {

const QStringList kProgram = {QStringLiteral("/Apps/Quillmar Launcher.app")};

QStringList With(std::initializer_list<const char*> arguments) {
  // The first append detaches this copy, so kProgram keeps its single entry and no case sees
  // another's arguments.
  QStringList list = kProgram;
  for (const char* argument : arguments) list << QString::fromUtf8(argument);
  return list;
}

// A name matches as a prefix right after the two dashes: "--installer" counts as "install" and
// "--gamepath=/x" as "game", but one dash or a leading "x" does not match. The value is not looked
// at, so "--offline=no" is still present.
TEST(CommandLine, PresenceIgnoresCaseAndWhatFollowsTheName) {
  const struct {
    QStringList arguments;
    const char* name;
    bool present;
  } cases[] = {
      {With({}), "install", false},
      {With({"--install"}), "install", true},
      {With({"--install=1"}), "install", true},
      {With({"--INSTALL"}), "install", true},
      {With({"--installer"}), "install", true},
      {With({"-install"}), "install", false},
      {With({"x--install"}), "install", false},
      {With({"--gamepath=/x"}), "game", true},
      {With({"--offline=no"}), "offline", true},
      {With({"--off"}), "offline", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLine::HasOption(c.arguments, c.name), c.present)
        << c.name << " in " << c.arguments.join(' ').toStdString();
  }
}

// Stricter than presence: the whole name must stand before the equals sign, so "--gamepath=/x"
// gives "game" no value. An empty value after "=" is a value and beats the fallback. The result
// ends at the first double quote, and the fallback is cut the same way: de"fault comes out as de.
TEST(CommandLine, ValuesFollowTheFirstEquals) {
  const struct {
    QStringList arguments;
    const char* name;
    const char* fallback;
    const char* value;
  } cases[] = {
      {With({}), "game", "none", "none"},
      {With({"--game"}), "game", "none", "none"},  // present, but without a value
      {With({"--game="}), "game", "none", ""},
      {With({"--game=qorenus"}), "game", "", "qorenus"},
      {With({"--GAME=x"}), "game", "", "x"},
      {With({"--gamepath=/x"}), "game", "d", "d"},
      {With({"--game=a", "--game=b"}), "game", "", "a"},
      {With({"--tomePath=/a=b/c"}), "tomepath", "", "/a=b/c"},
      {With({"--igr=abc\"def"}), "igr", "", "abc"},
      {With({}), "igr", "de\"fault", "de"},
      {With({"--gamePath=/Games/\xc3\xa9t\xc3\xa9"}), "gamePath", "", "/Games/\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandLine::OptionValue(c.arguments, c.name, c.fallback), c.value)
        << c.name << " in " << c.arguments.join(' ').toStdString();
  }
}

TEST(CommandLine, TheApplicationsOwnArguments) {
  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these locals
  // are declared before it and outlive it.
  int argc = 3;
  char program[] = "launcher";
  char game[] = "--game=kv2enus";
  char offline[] = "--Offline";
  char* argv[] = {program, game, offline, nullptr};
  QCoreApplication application(argc, argv);
  EXPECT_EQ(CommandLine::OptionValue("game"), "kv2enus");
  EXPECT_TRUE(CommandLine::HasOption("offline"));
  EXPECT_FALSE(CommandLine::HasOption("install"));
  // A terminator counted into the string's length would stay invisible when printed but break
  // comparisons.
  EXPECT_EQ(SystemLocaleName().find('\0'), std::string::npos);
}

}  // namespace
}  // namespace Corvane
