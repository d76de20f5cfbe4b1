/*
 * Pins the exact texts that the download status functions return: sizes, rates, times, addresses,
 * alerts, errors and escaped text, first in the default locale and then in others. The chosen
 * locale is state shared by the whole process, which the formatting functions read at each call,
 * so the fixture resets it around each test and the order of SetLocale and the calls after it
 * matters. Further tests go through the text table for every locale, check the length limits, and
 * run the number formatting under a C locale that writes a decimal comma.
 */
#include "agent/download/StatusTexts.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "agent/download/internal/LocalizedStrings.h"

namespace Shared::BitTorrent {
namespace {

// Resets before the test as well as after it, so a test starts from the default locale even if
// other code in the process chose one.
class StatusTextsTest : public ::testing::Test {
 protected:
  StatusTextsTest() { ResetLocale(); }
  ~StatusTextsTest() override { ResetLocale(); }
};

// Sizes are cut, not rounded, after two decimals are made: 12345678 bytes are 11.77 MB and show as
// 11.7, and 1048000 bytes are 1023.44 KB and show as 1023. Rates keep both decimals. The two also
// change unit at different points: a size of exactly 1024 is already "1.00 KB", while a rate of
// exactly 1 MiB is still "1024.00 KB/s" and turns to MB/s one byte later.
TEST_F(StatusTextsTest, TextsOfThePartsExamples) {
  struct Case {
    const char* name;
    // Held as a function so that the text is made in the loop below, next to the check that names
    // its case.
    std::function<std::string()> text;
    std::string expected;
  };
  // Time estimates round to the nearest unit, halves upward: 150 s is 2.5 and gives 3 minutes,
  // 5400 s is 1.5 and gives 2 hours. For the largest count, adding half an hour in 32 bits would
  // wrap to 1799. Durations name every unit below the first one used, zeros included, but leave
  // out zero seconds and then end in a space: 7320 s is "2 hrs 2 mins ".
  const Case cases[] = {
      // Sizes.
      {"0 with the dash", [] { return FormatByteSize(0, true); }, "--"},
      {"0", [] { return FormatByteSize(0); }, "0.00 KB"},
      {"500", [] { return FormatByteSize(500); }, "500 bytes"},
      {"1023", [] { return FormatByteSize(1023); }, "1023 bytes"},
      {"1024", [] { return FormatByteSize(1024); }, "1.00 KB"},
      {"1536", [] { return FormatByteSize(1536); }, "1.50 KB"},
      {"10239 rounds to 10.00, cut to 10.0", [] { return FormatByteSize(10239); }, "10.0 KB"},
      {"12,345,678", [] { return FormatByteSize(12345678); }, "11.7 MB"},
      {"1,048,000", [] { return FormatByteSize(1048000); }, "1023 KB"},
      {"2^40 stays in GB", [] { return FormatByteSize(uint64_t{1} << 40); }, "1024 GB"},
      {"the largest count", [] { return FormatByteSize(UINT64_MAX); }, "17179869184 GB"},
      // Rates.
      {"rate 0", [] { return FormatByteRate(0); }, "0.00 KB/s"},
      {"rate of exactly 1 MiB", [] { return FormatByteRate(1048576); }, "1024.00 KB/s"},
      {"rate above 1 MiB", [] { return FormatByteRate(1048577); }, "1.00 MB/s"},
      {"rate 2 MiB", [] { return FormatByteRate(2097152); }, "2.00 MB/s"},
      {"negative rate", [] { return FormatByteRate(-2048); }, "-2.00 KB/s"},
      // Time estimates.
      {"0 s", [] { return FormatTimeEstimate(0); }, "Less than 2 minutes"},
      {"89 s", [] { return FormatTimeEstimate(89); }, "Less than 2 minutes"},
      {"150 s", [] { return FormatTimeEstimate(150); }, "About 3 minutes"},
      {"5399 s", [] { return FormatTimeEstimate(5399); }, "About 90 minutes"},
      {"5400 s", [] { return FormatTimeEstimate(5400); }, "About 2 hours"},
      {"7200 s", [] { return FormatTimeEstimate(7200); }, "About 2 hours"},
      {"the largest count does not wrap", [] { return FormatTimeEstimate(UINT32_MAX); },
       "About 1193046 hours"},
      // Durations.
      {"duration 0", [] { return FormatDuration(0); }, ""},
      {"duration 5", [] { return FormatDuration(5); }, "5 secs"},
      {"duration 60", [] { return FormatDuration(60); }, "1 min "},
      {"duration 3605", [] { return FormatDuration(3605); }, "1 hr 0 min 5 secs"},
      {"duration 7320", [] { return FormatDuration(7320); }, "2 hrs 2 mins "},
      {"duration 90061", [] { return FormatDuration(90061); }, "1 day 1 hr 1 min 1 secs"},
      {"duration 172800", [] { return FormatDuration(172800); }, "2 days 0 hr 0 min "},
      // Information lines.
      {"hash localized", [] { return DownloadHashInfo("ABCD", true); }, "Download Hash: ABCD"},
      {"hash bare", [] { return DownloadHashInfo("ABCD", false); }, "ABCD"},
      {"public address", [] { return PublicAddressInfo("203.0.113.5", 6881, false); },
       "Public Address: 203.0.113.5"},
      {"public address bare", [] { return PublicAddressInfo("203.0.113.5", 6881, true); },
       "203.0.113.5"},
      {"public address cut at 31", [] { return PublicAddressInfo(std::string(40, 'a'), 1, true); },
       std::string(31, 'a')},
      {"local address", [] { return LocalAddressInfo("192.168.1.4", 6881, false); },
       "Local Address: 192.168.1.4:6881"},
      {"local address bare", [] { return LocalAddressInfo("192.168.1.4", 6881, true); },
       "192.168.1.4:6881"},
      {"local address empty", [] { return LocalAddressInfo("", 6881, true); }, ""},
      {"UPnP off", [] { return PublicAddressInfoUPnP("1.2.3.4", false, "a", "b", true); },
       "1.2.3.4"},
      {"UPnP both notes", [] { return PublicAddressInfoUPnP("1.2.3.4", true, "a", "b", true); },
       "1.2.3.4 (a b)"},
      {"UPnP first note", [] { return PublicAddressInfoUPnP("1.2.3.4", true, "a", "", true); },
       "1.2.3.4 (a)"},
      {"UPnP second note", [] { return PublicAddressInfoUPnP("1.2.3.4", true, "", "b", true); },
       "1.2.3.4 (b)"},
      {"UPnP no note", [] { return PublicAddressInfoUPnP("1.2.3.4", true, "", "", false); },
       "Public Address: 1.2.3.4 (UPnP Enabled)"},
      {"UPnP without address", [] { return PublicAddressInfoUPnP("", true, "a", "b", true); }, ""},
      {"peer id", [] { return PeerIDInfo(std::string("-QM0100-\x01\xff:", 11)); },
       "Peer ID: -QM0100-1ffffffffffffffff:"},
      {"download rate", [] { return DownloadRateInfo(2097152); }, "Download Rate: 2.00 MB/s"},
      {"upload rate", [] { return UploadRateInfo(512); }, "Upload Rate: 0.50 KB/s"},
      {"downloaded", [] { return DownloadedInfo(1536); }, "Downloaded: 1.50 KB"},
      {"uploaded", [] { return UploadedInfo(0); }, "Uploaded: 0.00 KB"},
      {"downloaded of total", [] { return DownloadedInfo2(1536, 12345678, 0); },
       "1.50 KB of 11.7 MB"},
      {"downloaded of total with estimate", [] { return DownloadedInfo2(1536, 12345678, 150); },
       "1.50 KB of 11.7 MB - About 3 minutes"},
      {"no total", [] { return DownloadedInfo2(1536, 0, 150); }, ""},
      {"completed", [] { return CompletedInfo(1536, 12345678, 42); },
       "Completed: 1.50 KB of 11.7 MB (42%)"},
      // Speed classes.
      {"speed normal", [] { return DownloadSpeedText(0); }, "Download Speed: Normal"},
      {"speed slow", [] { return DownloadSpeedText(1); }, "Download Speed: Slow"},
      {"speed fast", [] { return DownloadSpeedText(2); }, "Download Speed: Fast"},
      {"speed other", [] { return DownloadSpeedText(3); }, "Download Speed: "},
      // Alert flags.
      {"no alert flag", [] { return AlertHelpLink(0); }, ""},
      {"flags above bit 12", [] { return AlertHelpLink(1u << 13); }, ""},
      {"connection lost",
       [] { return AlertHelpLink(1); },
       "https://support.sorvendale.net/downloader/connection-lost"},
      {"the lowest flag counts",
       [] { return AlertHelpLink((1u << 12) | (1u << 9)); },
       "https://support.sorvendale.net/downloader/insufficient-space"},
      {"tracker error twice",
       [] { return AlertHelpLink(1u << 4); },
       "https://support.sorvendale.net/downloader/tracker-error"},
      {"peer to peer disabled",
       [] { return AlertHelpLink(1u << 12); },
       "https://support.sorvendale.net/downloader/peer-to-peer-disabled"},
      {"index beyond the table",
       [] {
         // Two keys make 0 and 1 the valid indexes; a lookup past them gives an empty text instead
         // of reading beyond the array.
         const char* const keys[] = {"", "Day"};
         return LocalizeFlagText(2, keys, 2);
       },
       ""},
      // Error names.
      {"error 0", [] { return DownloadErrorText(0, 0); }, "No error!?!?"},
      {"error 1", [] { return DownloadErrorText(1, 0); }, "Invalid torrent file."},
      {"error 2", [] { return DownloadErrorText(2, 1536); },
       "Insufficient space, please free up additional space."},
      {"error 3", [] { return DownloadErrorText(3, 0); }, "Could not connect to tracker!"},
      {"error 5 of a full disk", [] { return DownloadErrorText(5, 6); },
       "There is not enough disk space to complete the download. Please make additional space "
       "available on your hard disk and try again."},
      {"error 5 of 128", [] { return DownloadErrorText(5, 128); },
       "There is not enough disk space to complete the download. Please make additional space "
       "available on your hard disk and try again."},
      {"error 5 otherwise", [] { return DownloadErrorText(5, 0); },
       "An I/O error has occurred. (0)"},
      {"error 5 of EIO", [] { return DownloadErrorText(5, 5); }, "An I/O error has occurred. (5)"},
      {"error 7", [] { return DownloadErrorText(7, 0); }, "This download is not authorized."},
      {"error 9", [] { return DownloadErrorText(9, 0); }, "An unknown error has occurred:9"},
      {"error 42", [] { return DownloadErrorText(42, 0); }, "An unknown error has occurred:42"},
      {"error -1", [] { return DownloadErrorText(-1, 0); }, "An unknown error has occurred:-1"},
      // The strict-text form.
      {"strict a:b", [] { return EscapeText("a:b", true); }, "a3ab"},
      {"loose a:b", [] { return EscapeText("a:b", false); }, "a:b"},
      {"strict refuses nine", [] { return EscapeText("\"*/:<>?\\|ok", true); },
       "222a2f3a3c3e3f5c7cok"},
      {"controls and high bytes",
       [] { return EscapeText(std::string("\x05\x7f\x80\xff", 4), false); },
       "57fffffffffffffff80ffffffffffffffff"},
      // Lookups.
      {"a missing key", [] { return Localize("Foo"); }, "{Foo}"},
      {"a missing key as a format", [] { return LocalizedFormat("Foo%s%n", "x"); }, "{Foo%s%n}"},
      {"menu text", [] { return LocalizeMenuText("Days"); }, "days"},
  };
  // Escaped bytes are written as hex without padding, and bytes from 0x80 up are sign-extended to
  // 64 bits: 0x05 gives "5", 0xff gives sixteen f's. In strict text ':' becomes "3a", so "a:b"
  // gives "a3ab". A key without a row comes back in braces and is not used as a format, so the %s
  // and %n in it stay as they are.
  for (const Case& c : cases) EXPECT_EQ(c.text(), c.expected) << c.name;
}

TEST_F(StatusTextsTest, LocalesAreChosenByCodeOrNameAndOnlyGermanTakesTheComma) {
  struct Case {
    const char* locale;
    const char* code;
  };
  const Case cases[] = {
      {"GERMAN", "deDE"}, {"de_de", "deDE"}, {"deDE", "deDE"}, {"de", "enUS"},
      {"xx_YY", "enUS"},  {"es_MX", "esMX"}, {"esES", "esES"}, {"enTW", "zhTW"},
      {"Russian", "ruRU"}, {"en_GB", "enGB"}, {"pt_PT", "ptPT"}, {nullptr, "enUS"},
  };
  for (const Case& c : cases) {
    // Starts each case from a locale that no case expects, so an enUS result shows a real fall
    // back and not a request that was ignored.
    SetLocale("frFR");
    SetLocale(c.locale);
    EXPECT_EQ(GetLocaleCode(), c.code) << (c.locale != nullptr ? c.locale : "null");
  }
  EXPECT_TRUE(Quillmar::Util::LocalizedStrings::Instance().LocaleChosen());

  SetLocale("deDE");
  EXPECT_EQ(FormatByteSize(1536), "1,50 KB");
  EXPECT_EQ(FormatByteRate(2097152), "2,00 MB/s");
  // Every point is replaced, not just the first.
  EXPECT_EQ(LocalizeDecimal("1.2.3"), "1,2,3");
  SetLocale("frFR");
  EXPECT_EQ(FormatByteSize(1536), "1.50 KB");
  ResetLocale();
  EXPECT_EQ(GetLocaleCode(), "enUS");
  // The code is enUS after a fall back too; this flag tells a reset from a choice.
  EXPECT_FALSE(Quillmar::Util::LocalizedStrings::Instance().LocaleChosen());

  // A locale text of any length is only compared, never copied.
  const std::string huge(100000, 'd');
  SetLocale(huge.c_str());
  EXPECT_EQ(GetLocaleCode(), "enUS");
  // The locale is enUS here, so the points stay, and a long text comes back whole.
  EXPECT_EQ(LocalizeDecimal(std::string(5000, '.')), std::string(5000, '.'));
}

TEST_F(StatusTextsTest, EveryLocaleHasEveryRow) {
  // A table of its own, so going through the locales leaves the shared instance alone.
  Quillmar::Util::LocalizedStrings table;
  std::set<std::string> keys;
  for (const char* code : Quillmar::Util::LocalizedStrings::LocaleCodes()) {
    table.SetLocale(code);
    // A code from the list that SetLocale did not know would show up here as another code.
    EXPECT_EQ(table.LocaleCode(), code);
    for (const Quillmar::Util::TextRow* rows :
         {Quillmar::Util::DownloadTextRows(), Quillmar::Util::DownloadWindowRows()}) {
      // Each array of rows ends with a row whose key is null.
      for (const Quillmar::Util::TextRow* row = rows; row->key != nullptr; ++row) {
        EXPECT_TRUE(table.Find(row->key).has_value()) << code << " " << row->key;
        // Every locale adds the same keys again; the set counts each once.
        keys.insert(row->key);
      }
    }
  }
  // The table's 238 keys, none given by both sets of rows.
  EXPECT_EQ(keys.size(), 238u);
}

TEST_F(StatusTextsTest, MenuTextsLoseTheirAcceleratorsInEveryLocale) {
  EXPECT_EQ(LocalizeMenuText("AdvancedOptionsMenu"), "Advanced Options...");
  SetLocale("ko_KR");
  // The raw text still has its accelerator, so the next check shows that the menu function removes
  // it, along with the bar before it.
  EXPECT_EQ(Localize("AdvancedOptionsMenu"), "고급 옵션...|(&A)");
  EXPECT_EQ(LocalizeMenuText("AdvancedOptionsMenu"), "고급 옵션...");
  // Still under Korean, where this row gives an English text.
  EXPECT_EQ(LocalizeMenuText("MenuCut"), "Cut");
  // The Czech column holds the English texts.
  SetLocale("csCZ");
  EXPECT_EQ(Localize("Megabytes"), "%s MB");
  EXPECT_EQ(Localize("AlertNone"), "No problems detected.");
}

TEST_F(StatusTextsTest, LongTextsAreHeldToTheirBuffers) {
  const std::string hash(5000, 'h');
  // The limit covers the label too: its 15 characters leave 1008 for the hash.
  EXPECT_EQ(DownloadHashInfo(hash, true), ("Download Hash: " + hash).substr(0, 1023));
  // The address alone fills the 255 characters, so both notes are lost; below, the port is lost in
  // the same way.
  EXPECT_EQ(PublicAddressInfoUPnP(std::string(300, 'a'), true, "n", "m", true),
            std::string(255, 'a'));
  EXPECT_EQ(LocalAddressInfo(std::string(40, 'b'), 1, true), std::string(31, 'b'));
  // Each byte becomes 16 hex digits, so 600 of them would need 9600 characters.
  EXPECT_EQ(PeerIDInfo(std::string(600, '\x80')).size(), 1023u);
}

// The texts' numbers whatever the process's C locale: a locale whose decimal separator is a
// comma is built for the test (localedef) and made the numeric locale of this test's process.
TEST_F(StatusTextsTest, NumbersKeepTheirPointUnderAnyNumericLocale) {
  // A writable array, because mkdtemp puts the folder's real name over the X's.
  char folder[] = "/tmp/status-texts-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string source = std::string(folder) + "/comma.def";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before localedef reads it. U+002C is the comma, U+002E the point.
  std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                           "grouping 3;3\nEND LC_NUMERIC\n";
  const std::string command = "localedef -c -i " + source + " -f UTF-8 " + folder +
                              "/qm_comma >/dev/null 2>&1";
  const int built = std::system(command.c_str());
  // localedef exits with 1 when it only had warnings; -c makes it write the locale even then.
  ASSERT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) <= 1) << command;
  // glibc looks for locales in LOCPATH, so it has to be set before setlocale is called.
  setenv("LOCPATH", folder, 1);
  ASSERT_NE(setlocale(LC_NUMERIC, "qm_comma"), nullptr);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 1.5);
  // Without this check, the expectations below would also pass if the locale had no effect.
  ASSERT_STREQ(printed, "1,50");  // the C library now writes a comma

  EXPECT_EQ(FormatByteSize(1536), "1.50 KB");
  EXPECT_EQ(FormatByteRate(2097152), "2.00 MB/s");
  EXPECT_EQ(DownloadedInfo2(1536, 12345678, 0), "1.50 KB of 11.7 MB");
  SetLocale("deDE");
  // The comma here comes from the chosen text locale, not from the C library.
  EXPECT_EQ(FormatByteSize(1536), "1,50 KB");

  // The numeric locale belongs to the whole process, so it goes back to "C" for the tests that
  // follow.
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Shared::BitTorrent
