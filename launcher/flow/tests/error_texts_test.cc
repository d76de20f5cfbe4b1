// The Vedev error code table: rows, the Vedev's own message, the default text and placeholders.
#include "launcher/flow/AgentErrorTexts.h"

#include <QRegularExpression>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace Corvane::ZozuvEzaroz {
namespace {

const QString kProduct = QStringLiteral("Tales of Emberfal");

// The Vedev's message is passed as "ignored" to show that a code with a row of its own never
// displays it. Three of the rows also check that the product's name is filled into the sentence.
TEST(AgentErrorTexts, CodesAndTheirSentences) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {2112, "Failed to write to a required file.  Please close all other applications, "
             "temporarily deactivate your anti-virus software, and try again."},
      {2101, "The disk doesn't have enough free space to install Tales of Emberfal. Please free "
             "up space."},
      {807, "Data required to install this game could not be found.  Please try again. If this "
            "error reoccurs, please try installing Tales of Emberfal as a digital download on "
            "Sorvendale."},
      {2500, "An unexpected system error occurred. Please contact customer support."},
      {2511, "Your operating system does not meet the minimum specs for Tales of Emberfal. This "
             "installation will be canceled."},
      {2601, "Your computer's Secondary Logon (Run As....) service is disabled, preventing "
             "Quillmar Vedev from working as intended. Please close all other applications, "
             "temporarily deactivate your anti-virus software, and try again.  Alternatively, "
             "log in as an administrator and try again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextForCode(c.code, QStringLiteral("ignored"), kProduct).toStdString(), c.text)
        << c.code;
  }
  EXPECT_TRUE(Text2160().contains(QStringLiteral("computer.\n\nIf this error reoccurs")));
}

// The message is dropped here too, but the number is kept for support: 9999 ends in "Customer
// Support. (9999)", and -1 is printed with its sign. Code 0 is the exception and gives the bare
// default text.
TEST(AgentErrorTexts, CodesWithoutARowGiveTheDefaultTextNamingTheCode) {
  for (int32_t code : {700, 2114, 2117, 2120, 2125, 2127, 2129, 2410, 2510, 2512, 9999, -1}) {
    EXPECT_EQ(TextForCode(code, QStringLiteral("message"), kProduct),
              DefaultText() + " (" + QString::number(code) + ")")
        << code;
  }
  EXPECT_EQ(TextForCode(0, QStringLiteral("message"), kProduct), DefaultText());
  EXPECT_EQ(DefaultText().toStdString(),
            "An unexpected error occurred while trying to install. Please try again or contact "
            "Customer Support.");
}

TEST(AgentErrorTexts, TheVedevsOwnMessageForCode2600) {
  EXPECT_EQ(TextForCode(2600, QStringLiteral("Disk on fire"), kProduct),
            QStringLiteral("Disk on fire"));
  // With nothing to show, 2600 falls back to the default text without "(2600)", unlike a code that
  // has no row.
  EXPECT_EQ(TextForCode(2600, QString(), kProduct), DefaultText());
  // The installer's lines come with its log's labels, which are not words for a player.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"  ERROR: Der Datenträger ist voll.", "Der Datenträger ist voll."},
      {"WARNING: a\r\n  ERROR: b", "a\r\nb"},
      {"  ERROR: ", ""},
      {"ERRORS: are words here", "ERRORS: are words here"},
  };
  // Labels go from the start of each line, together with the spaces before them, and the line
  // break stays. "ERRORS:" is no label, so that line is untouched.
  for (const auto& c : cases) {
    EXPECT_EQ(InstallerMessageWords(QString::fromUtf8(c.message)).toStdString(), c.shown)
        << c.message;
  }
  // A message that is only a label is empty once stripped, so it must end like an empty message
  // and not as a blank text.
  EXPECT_EQ(TextForCode(2600, QStringLiteral("  ERROR: "), kProduct), DefaultText());
}

// No text a player may be shown has empty parentheses or an unfilled place marker, whatever
// the Vedev left empty: the install data's name once showed as "file ()".
TEST(AgentErrorTexts, NoTextShowsEmptyParenthesesOrAPlaceMarker) {
  std::vector<std::pair<std::string, QString>> texts;
  // Sweeps the whole range instead of a list, so a row added later up to 2700 is checked without
  // touching this test. Message and product are both empty, the worst case for a sentence with a
  // place to fill.
  for (int32_t code = 0; code <= 2700; ++code) {
    texts.emplace_back("code " + std::to_string(code), TextForCode(code, QString(), QString()));
  }
  texts.emplace_back("install file", InstallFileDownloadFailedText(QString()));
  // A blank name is not an empty one: put in unchecked, it would show as "( )".
  texts.emplace_back("install file blank", InstallFileDownloadFailedText(QStringLiteral(" ")));
  // Three alternatives: parentheses holding nothing but white space, a Qt marker such as %1, and a
  // word in angle brackets. The default text's "(700)" passes because digits stand between its
  // parentheses.
  static const QRegularExpression kEmpty(QStringLiteral("\\(\\s*\\)|%[0-9]|<[A-Za-z%]+>"));
  for (const auto& [what, text] : texts) {
    EXPECT_FALSE(kEmpty.match(text).hasMatch()) << what << ": " << text.toStdString();
  }
  // The counterpart of the two cases above: a real name must still appear, so dropping the
  // parentheses every time would not pass.
  EXPECT_TRUE(InstallFileDownloadFailedText(QStringLiteral("qor.blob")).contains("(qor.blob)"));
}

// The first value itself contains "%2". Filled by two chained arg() calls, that "%2" would be
// replaced by the second value as well; in one pass it stays as the literal text "L%2".
TEST(AgentErrorTexts, TwoPlaceholdersAreFilledInOnePass) {
  EXPECT_EQ(CommunicationRetryText(QStringLiteral("L%2"), QStringLiteral("http://p")),
            QStringLiteral("The application (L%2) and the server (http://p) could not "
                           "communicate properly. Please try again or contact Customer Support."));
  // Two separate functions must keep giving the same sentence, so a change to one needs the same
  // change in the other.
  EXPECT_EQ(FolderUnusableText(), FolderUnusableText2());
  EXPECT_EQ(LauncherNameText(), QStringLiteral("Quillmar Launcher"));
}

}  // namespace
}  // namespace Corvane::ZozuvEzaroz
