/*
 * Tests the condition sets, the if/then/else parser, the attribute and name tables, the choice of
 * an operating system entry and the conditions derived from the machine. The sets and symbol
 * tables are process-wide, so the fixture empties them around each test, and the table-driven
 * tests also clear them between rows. Parser tests hand ComparisonParser name and value lists
 * built by Attributes and watch IsSkipping and Depth. The system tests put fake system facts in
 * place for the length of one row, then compare the outcome with the row's expectations.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/SystemRequirements.h"
#include "agent/installer/text/SymbolTable.h"
#include "core/System/Time/SystemInfo.h"
#include "platform/MachineInfo.h"
#include "platform/OSInfo.h"

namespace Installer {
namespace {

// An attribute list as expat hands it over.
class Attributes {
 public:
  // Builds the flat list of name, value, name, value and so on, ended by a null pointer. The
  // object has to stay where its texts are: the pointers of a copy would still refer to the
  // strings of the original.
  Attributes(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    for (const auto& [name, value] : pairs) {
      m_texts.push_back(name);
      m_texts.push_back(value);
    }
    // Runs only after all texts are stored, because a growing vector moves its strings and
    // pointers taken earlier could dangle.
    for (const std::string& text : m_texts) m_list.push_back(text.c_str());
    m_list.push_back(nullptr);
  }
  const char** List() { return m_list.data(); }

 private:
  std::vector<std::string> m_texts;
  std::vector<const char*> m_list;
};

// Clears before the test as well as after it, so neither leftovers from other code in the process
// nor this test's own entries affect a result.
class InstallerConditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearConditions();
    ClearInstallerTablesForTesting();
  }
  void TearDown() override {
    ClearConditions();
    ClearInstallerTablesForTesting();
  }
};

TEST_F(InstallerConditionsTest, TwoSetsAndWhatEachClearEmpties) {
  ConditionSet::SetCondition("FindInstall", true);
  SetRunCondition("InstallComplete", true);
  // HasChanged("Options") below finds this entry, so the name it looks for is the given one
  // followed by "HasChanged".
  SetRunCondition("OptionsHasChanged", true);
  EXPECT_TRUE(ConditionSet::IsSet("FindInstall"));
  EXPECT_TRUE(ConditionSet::IsSet("InstallComplete"));
  EXPECT_FALSE(ConditionSet::IsSet("installcomplete"));
  EXPECT_TRUE(ConditionSet::HasChanged("Options"));
  ConditionSet::SetCondition("FindInstall", false);
  // Clearing a name that was never set has to be harmless.
  ConditionSet::SetCondition("NeverSet", false);
  EXPECT_FALSE(ConditionSet::IsSet("FindInstall"));

  ConditionSet::SetCondition("Product", true);
  // Empties only what SetRunCondition wrote; "Product", written through SetCondition, goes with
  // ClearConditions.
  ClearRunConditions();
  EXPECT_FALSE(ConditionSet::IsSet("InstallComplete"));
  EXPECT_TRUE(ConditionSet::IsSet("Product"));
  ClearConditions();
  EXPECT_FALSE(ConditionSet::IsSet("Product"));

  // The sets are shared by the run's threads.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread cycles through ten names of its own, so the threads contend for the sets but
        // not for the same names, and the final state is predictable.
        const std::string name = "C" + std::to_string(t) + "-" + std::to_string(i % 10);
        ConditionSet::SetCondition(name, true);
        SetRunCondition(name, i % 2 == 0);
        ConditionSet::IsSet(name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The last write of "C3-9" comes at i = 199, which is odd, so its run condition ends false. It
  // still counts as set because the other set holds it: either one is enough.
  EXPECT_TRUE(ConditionSet::IsSet("C3-9"));
}

// The result starts false and each attribute is applied to it in the order written. With "B" set
// and "A" unset, true_condition A gives false, or_false_condition A turns that to true, and
// and_true_condition5 B keeps it true. An and attribute alone can therefore never hold.
TEST_F(InstallerConditionsTest, IfAttributesCombineLeftToRight) {
  struct Case {
    Attributes attributes;
    std::vector<const char*> set;
    bool holds;
  };
  Case cases[] = {
      {{{"true_condition", "A"}, {"or_true_condition1", "B"}}, {"B"}, true},
      {{{"true_condition", "A"}, {"or_true_condition1", "B"}}, {}, false},
      {{{"true_condition", "A"}, {"and_false_condition1", "B"}}, {"A"}, true},
      {{{"true_condition", "A"}, {"and_false_condition1", "B"}}, {"A", "B"}, false},
      {{{"and_true_condition", "A"}}, {"A"}, false},  // the result starts false
      {{{"false_condition", "Unset"}}, {}, true},
      {{}, {}, false},
      {{{"or_false_condition9", "A"}, {"and_true_condition9", "B"}}, {"B"}, true},
      {{{"true_condition", "A"}, {"or_false_condition", "A"}, {"and_true_condition5", "B"}},
       {"B"},
       true},
      {{{"true_condition", "{Platform}Install"}}, {"MacInstall"}, true},
  };
  // Needed by the last row, whose "{Platform}Install" has to expand to "MacInstall" before the
  // condition is looked up.
  GetScriptSymbols().Define("Platform", "Mac");
  for (Case& c : cases) {
    // Drops the names set by the previous row; the script symbol defined above is not affected.
    ClearConditions();
    for (const char* name : c.set) ConditionSet::SetCondition(name, true);
    ComparisonParser parser;
    ASSERT_TRUE(parser.StartIf(c.attributes.List()).IsOk());
    // The content is skipped exactly when the condition does not hold.
    EXPECT_EQ(parser.IsSkipping(), !c.holds) << (c.set.empty() ? "" : c.set[0]);
    parser.EndIf();
    EXPECT_FALSE(parser.IsSkipping());
  }
}

TEST_F(InstallerConditionsTest, UnknownIfAttributeFailsWithoutOpeningALevel) {
  ComparisonParser parser;
  // Both "cond" and "and_true_condition10" are unknown, and the message checked below names the
  // second: parsing goes on after an error and a later error replaces the earlier one. The
  // numbered forms accepted in the previous test go up to 9, so 10 falls outside them.
  Attributes attributes{{"true_condition", "A"}, {"cond", "B"}, {"and_true_condition10", "C"}};
  const InstallerStatus status = parser.StartIf(attributes.List());
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.Message(),
            "Unrecognized attribute \"and_true_condition10\". (AttributeParser::Parse)");
  // A failed StartIf opens no level, so no EndIf may follow it.
  EXPECT_EQ(parser.Depth(), 0u);
}

// The else is opened and closed inside its if, as in the XML. StartElse inverts the innermost
// level only, and EndElse has to restore it for whatever comes before EndIf.
TEST_F(InstallerConditionsTest, NestedIfsAndElses) {
  ConditionSet::SetCondition("Yes", true);
  Attributes yes{{"true_condition", "Yes"}};
  Attributes no{{"true_condition", "No"}};
  ComparisonParser parser;
  ASSERT_TRUE(parser.StartIf(yes.List()).IsOk());
  EXPECT_FALSE(parser.IsSkipping());
  ASSERT_TRUE(parser.StartIf(no.List()).IsOk());
  EXPECT_TRUE(parser.IsSkipping());
  parser.StartElse();
  EXPECT_FALSE(parser.IsSkipping());  // inner else: inner false, outer true
  parser.EndElse();
  EXPECT_TRUE(parser.IsSkipping());  // after the else, inside the inner if again
  parser.EndIf();
  // The inner if is closed, so this else belongs to the outer one, which was true and is now
  // inverted.
  parser.StartElse();
  EXPECT_TRUE(parser.IsSkipping());  // the outer else
  ASSERT_TRUE(parser.StartIf(yes.List()).IsOk());
  EXPECT_TRUE(parser.IsSkipping());  // an enclosing level is false
  // The levels are closed in the reverse of the order in which they were opened, which brings the
  // depth back to 0 below.
  parser.EndIf();
  parser.EndElse();
  parser.EndIf();
  EXPECT_FALSE(parser.IsSkipping());
  EXPECT_EQ(parser.Depth(), 0u);

  // An else outside any if skips its own content only.
  parser.StartElse();
  EXPECT_TRUE(parser.IsSkipping());
  parser.EndElse();
  EXPECT_FALSE(parser.IsSkipping());
}

TEST_F(InstallerConditionsTest, DeepNestingKeepsAFalseOuterCondition) {
  // Past 32 levels a bit word would lose the outermost level and install its content.
  Attributes no{{"true_condition", "No"}};
  // "No" is never set, so this condition holds. The 40 inner levels are then all true, and only
  // the outermost one can cause the skipping.
  Attributes yes{{"false_condition", "No"}};
  ComparisonParser parser;
  ASSERT_TRUE(parser.StartIf(no.List()).IsOk());
  for (int level = 0; level < 40; ++level) ASSERT_TRUE(parser.StartIf(yes.List()).IsOk());
  // Checks before each close, so the skipping is verified from depth 41 down to depth 2; the check
  // after the loop covers depth 1.
  for (int level = 0; level < 40; ++level) {
    EXPECT_TRUE(parser.IsSkipping()) << level;
    parser.EndIf();
  }
  EXPECT_TRUE(parser.IsSkipping());
  parser.EndIf();
  EXPECT_FALSE(parser.IsSkipping());
}

// An element with an attribute table of its own.
class Element {
 public:
  InstallerStatus SetPath(const char* value) {
    path = value;
    return {};
  }
  InstallerStatus SetSize(const char* value) {
    // Looks for a character that is not a digit, so an empty value is accepted too.
    if (std::string(value).find_first_not_of("0123456789") != std::string::npos) {
      return InstallerStatus::Error("bad size");
    }
    size = value;
    return {};
  }
  // Turns the value into a warning, which lets the test see how a warning combines with an error
  // reported earlier.
  InstallerStatus Warn(const char* value) { return InstallerStatus::Warning(value); }
  static const AttributeParser<Element>& Table() {
    // "path" is listed twice on purpose of the check below: the first entry must win. If the
    // second did, Warn would be called and the path would stay empty.
    static const AttributeParser<Element> table{{"path", &Element::SetPath},
                                                {"size", &Element::SetSize},
                                                {"note", &Element::Warn},
                                                {"path", &Element::Warn}};
    return table;
  }
  std::string path;
  std::string size;
};

TEST_F(InstallerConditionsTest, AttributeTablesAndNameTables) {
  Element element;
  Attributes attributes{{"size", "x1"}, {"path", "Data\\a"}, {"bogus", "1"}, {"note", "n"}};
  const InstallerStatus status = Element::Table().ParseAll(element, attributes.List());
  // Every attribute is parsed; the unknown one's error replaced the bad size's, and the later
  // warning does not replace an error.
  EXPECT_EQ(element.path, "Data\\a");
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.Message(), "Unrecognized attribute \"bogus\". (AttributeParser::Parse)");
  // A null attribute list counts as an empty one.
  EXPECT_TRUE(Element::Table().ParseAll(element, nullptr).IsOk());
  EXPECT_TRUE(Element::Table().Parse(element, "size", "42").IsOk());
  EXPECT_EQ(element.size, "42");

  // The repeated "root" keeps its first number, 1, and does not add to the size, which stays at 2.
  // Lookups respect case, so "Root" is not found.
  const NameTable names{{"root", 1}, {"user", 2}, {"root", 3}};
  int32_t number = 0;
  ASSERT_TRUE(names.Lookup("root", &number));
  EXPECT_EQ(number, 1);
  EXPECT_FALSE(names.Lookup("Root", &number));
  EXPECT_EQ(names.Size(), 2u);
}

// Keywords by the hundred, as the repack command's table holds them: names that differ in one
// byte, at the end or inside the first eight, prefixes of each other and the empty name each
// keep their own number while the table grows, re-adding keeps the first, and near misses are
// found nowhere.
TEST_F(InstallerConditionsTest, NameTablesTellApartNamesThatDifferInOneByte) {
  std::vector<std::string> keywords{"", "t", "to", "top", "to\t", "tO"};
  // Each round adds 10 channel names and 2 others, so with the 6 names above the list comes to
  // 126, all different.
  for (int input = 0; input < 10; ++input) {
    for (int channel = 0; channel < 10; ++channel) {
      keywords.push_back("input" + std::to_string(input) + "_channel" + std::to_string(channel));
    }
    keywords.push_back("md5_input" + std::to_string(input));
    keywords.push_back(std::to_string(input) + "_condition");
  }
  NameTable names;
  for (size_t i = 0; i < keywords.size(); ++i) {
    names.Add(keywords[i], static_cast<int32_t>(i));
    // Adds again a name that is already present, since i / 2 is never above i. The -1 must be
    // ignored; if it replaced the number, the lookups below would find it.
    names.Add(keywords[i / 2], -1);
  }
  EXPECT_EQ(names.Size(), keywords.size());
  for (size_t i = 0; i < keywords.size(); ++i) {
    // Neither a real index nor the -1 used for re-adding, so a wrong value shows whether the
    // lookup wrote nothing or the table took the second number.
    int32_t number = -2;
    ASSERT_TRUE(names.Lookup(keywords[i], &number)) << '"' << keywords[i] << '"';
    EXPECT_EQ(number, static_cast<int32_t>(i)) << '"' << keywords[i] << '"';
  }
  // Near misses of several kinds: a name cut short, one with a digit too many, another case, a
  // longer form of "top", and one that differs from a keyword only after its first eight bytes.
  for (const char* miss : {"input0_channel", "input0_channel10", "input10_channel0",
                           "Input0_channel0", "md5_input", "md5_input00", "tops", "o",
                           "input0_chann3l0"}) {
    EXPECT_FALSE(names.Lookup(miss, nullptr)) << miss;
  }
}

// Rows cover a match on major and minor, the fall back to the lowest entry and lists without a
// readable one. On 10.7 the list "10,4:10,5,8:10,6" has no match and gives 10.4. "10.5:10.6" uses
// periods, so no entry is readable and 99.99 comes back. The "::" in the later rows holds an empty
// entry that must be passed over.
TEST_F(InstallerConditionsTest, OperatingSystemEntries) {
  struct Case {
    int major;
    int minor;
    const char* list;
    OSVersion expected;
  };
  auto v = [](int a, int b, int c, int d, int e, int f) {
    OSVersion version;
    version.Set(a, b, c, d, e, f);
    return version;
  };
  const Case cases[] = {
      {10, 5, "10,4:10,5,8:10,6", v(10, 5, 8, 0, 0, 0)},
      {10, 6, "10,4:10,5,8:10,6", v(10, 6, 0, 0, 0, 0)},
      {10, 7, "10,4:10,5,8:10,6", v(10, 4, 0, 0, 0, 0)},
      {10, 5, "10,5 Leopard", v(10, 5, 0, 0, 0, 0)},
      {10, 5, "10.5:10.6", v(99, 99, 0, 0, 0, 0)},
      {10, 5, "", v(99, 99, 0, 0, 0, 0)},
      {6, 1, "5,10,2,7-SP3,1::6,1,9", v(6, 1, 9, 0, 0, 0)},
      {6, 2, "5,10,2,7-SP3,1::7", v(5, 10, 2, 7, 3, 1)},
  };
  for (const Case& c : cases) {
    // Made anew for each row; the scoped object below it puts the fake in place until the end of
    // that row.
    Quillmar::Platform::FakeOSInfo os({true, c.major, c.minor, 0, "", "Test"});
    Quillmar::Platform::ScopedOSInfoForTesting scoped(&os);
    const OSVersion chosen = SelectOSVersion(c.list);
    EXPECT_EQ(OSVersion::Compare(chosen, c.expected), 0) << c.list << " on " << c.major << "."
                                                         << c.minor;
    EXPECT_EQ(chosen.build, c.expected.build) << c.list;
  }
}

class RecordingProduct final : public IProductSetup {
 public:
  InstallerStatus SetupProduct() override {
    ++setups;
    // Notes whether the memory condition was already decided when the product was called, which
    // shows that the system conditions are set first.
    sawEnoughRam = ConditionSet::IsSet("EnoughRAM");
    // A warning instead of ok, so the test can tell that SetSystemConditions passes the product's
    // status on.
    return InstallerStatus::Warning("product set up");
  }
  int setups = 0;
  bool sawEnoughRam = false;
};

// Memory is compared in MiB and exactly: 2 GiB meets 2048, one byte less does not. The clock has
// some tolerance, as 1990 MHz passes for 2000 and 1970 fails, and two cores at 1000 MHz also pass.
// MacOS_SuggestedRAM takes precedence over SuggestedRAM. RecommendedOS also needs SupportedOS: on
// 10.4 it stays unset although "10,4" alone would be met. In the last row the suggested number
// does not fit in 32 bits, and 2^52 bytes must still be enough.
TEST_F(InstallerConditionsTest, SystemConditionsFromTheMachine) {
  struct Case {
    int osMajor;
    int osMinor;
    uint64_t memory;
    uint64_t clockHz;
    int cores;
    std::vector<std::pair<const char*, const char*>> data;
    std::vector<const char*> set;
    std::vector<const char*> unset;
  };
  const uint64_t gib = uint64_t{1} << 30;
  const Case cases[] = {
      {10, 6, 2 * gib, 1990000000, 1,
       {{"MacOS_SupportedOS", "10,5"}, {"SuggestedRAM", "2048"}, {"Intel_SuggestedMHz", "2000"}},
       {"MacOS", "IsAdmin", "SupportedOS", "RecommendedOS", "EnoughRAM", "EnoughCPU"},
       {}},
      {10, 6, 2 * gib - 1, 1970000000, 1,
       {{"MacOS_SupportedOS", "10,5"}, {"SuggestedRAM", "2048"}, {"Intel_SuggestedMHz", "2000"}},
       {"SupportedOS"},
       {"EnoughRAM", "EnoughCPU"}},
      {10, 6, gib, 1000000000, 2,
       {{"MacOS_SupportedOS", "10,5"}, {"MacOS_SuggestedRAM", "1024"}, {"SuggestedRAM", "4096"},
        {"Intel_SuggestedMHz", "2000"}},
       {"EnoughRAM", "EnoughCPU"},
       {}},
      {10, 4, gib, 3000000000, 1,
       {{"MacOS_SupportedOS", "10,5"}, {"MacOS_RecommendedOS", "10,4"}},
       {"MacOS", "EnoughRAM", "EnoughCPU"},
       {"SupportedOS", "RecommendedOS"}},
      {10, 6, gib, 3000000000, 1,
       {{"MacOS_SupportedOS", "10,5"}, {"MacOS_RecommendedOS", "10,6,2"}},
       {"SupportedOS"},
       {"RecommendedOS"}},
      {10, 6, gib, 3000000000, 1, {}, {"MacOS", "EnoughRAM"}, {"SupportedOS", "RecommendedOS"}},
      {10, 6, uint64_t{1} << 52, 3000000000, 1, {{"SuggestedRAM", "99999999999"}},
       {"EnoughRAM"}, {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    ++index;
    ClearConditions();
    // Without this, a row that leaves a key out, such as the one with no data at all, would see
    // the previous row's value.
    ClearInstallerTablesForTesting();
    for (const auto& [key, value] : c.data) GetProductData().Define(key, value);
    Quillmar::Platform::FakeOSInfo os({true, c.osMajor, c.osMinor, 0, "", "Test"});
    Quillmar::Platform::ScopedOSInfoForTesting scopedOs(&os);
    Quillmar::Platform::FakeMachineInfo machine;
    machine.memory = c.memory;
    machine.frequency = c.clockHz;
    machine.cores = c.cores;
    machine.logicalProcessors = c.cores;
    Quillmar::Platform::ScopedMachineInfoForTesting scopedMachine(&machine);
    // Comes after the fakes are in place and before the conditions are computed, so that the facts
    // are taken from this row's machine.
    Quillmar::System::ResetForTesting();

    RecordingProduct product;
    const InstallerStatus status = SetSystemConditions(&product);
    EXPECT_EQ(status.Message(), "product set up") << index;
    EXPECT_EQ(product.setups, 1) << index;
    // The value seen during the product's call has to equal the final one, in rows where the
    // condition is set as well as where it is not.
    EXPECT_EQ(product.sawEnoughRam, ConditionSet::IsSet("EnoughRAM")) << index;
    for (const char* name : c.set) EXPECT_TRUE(ConditionSet::IsSet(name)) << index << " " << name;
    for (const char* name : c.unset) {
      EXPECT_FALSE(ConditionSet::IsSet(name)) << index << " " << name;
    }
  }
  // The fakes went out of scope with the loop, so their facts must not linger for later tests.
  Quillmar::System::ResetForTesting();
  // A null product is allowed and contributes no status, so the result is ok whatever the
  // machine's own conditions turn out to be.
  EXPECT_TRUE(SetSystemConditions(nullptr).IsOk());
  EXPECT_TRUE(ApplyProductSetup(nullptr).IsOk());
}

}  // namespace
}  // namespace Installer
