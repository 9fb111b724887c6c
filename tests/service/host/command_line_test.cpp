/*
 * Checks how ParseCommandLine turns arguments into a verb with modifiers, or into an error text
 * that is compared word for word. Two helpers build an argv from strings: Parse uses the program's
 * own switches, ParseWithValues a small set of tables defined here for switches that carry a
 * value. Each half has one table of accepted and one of refused command lines, with single tests
 * for rules that involve several switches. The usage text is checked too, for the files it names
 * and for one line per switch.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Both results of one parse. The tests compare error when command is empty, and otherwise only
// print it should a parse fail unexpectedly.
struct Parsed {
  std::optional<CommandLine> command;
  std::string error;
};

// The program's name goes in first, since argv[0] is not a switch; without it the first argument
// of a case would stand in that place.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "ostrel");
  std::vector<char*> argv;
  // The pointers are taken only after the insert, which may move the strings. No null pointer
  // closes the array, so the parser has to go by the count it is given.
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  p.command = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), p.error);
  return p;
}

struct Accepted {
  const char* name;
  std::vector<std::string> args;
  Verb verb;
  bool silent;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AcceptedCommandLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLine, GivesItsVerbAndModifiers) {
  const auto& c = GetParam();
  const auto p = Parse(c.args);
  // Must be an ASSERT: the lines below dereference command, which is undefined when it is empty.
  ASSERT_TRUE(p.command.has_value()) << p.error;
  EXPECT_EQ(p.command->verb, c.verb);
  EXPECT_EQ(p.command->Has(Modifier::kSilent), c.silent);
}

// A switch starts with a slash, one dash or two, and its name matches in any case, so "-iNsTaLl"
// gives kInstall. Giving the same verb twice is no conflict, and a modifier may stand before its
// verb. Where no verb is given, the result is kRun.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedCommandLine,
    ::testing::Values(Accepted{"Nothing", {}, Verb::kRun, false},
                      Accepted{"SlashInstall", {"/install"}, Verb::kInstall, false},
                      Accepted{"DashUpperInstall", {"-INSTALL"}, Verb::kInstall, false},
                      Accepted{"DoubleDashInstall", {"--Install"}, Verb::kInstall, false},
                      Accepted{"MixedCaseInstall", {"-iNsTaLl"}, Verb::kInstall, false},
                      Accepted{"InstallTwice", {"/install", "-install"}, Verb::kInstall, false},
                      Accepted{"UninstallSilent", {"/uninstall", "-Silent"}, Verb::kUninstall, true},
                      Accepted{"SilentBeforeItsVerb", {"--silent", "/install"}, Verb::kInstall, true},
                      // The service framework always ran the service with SILENT alone.
                      Accepted{"SilentAlone", {"/SILENT"}, Verb::kRun, true},
                      Accepted{"SlashHelp", {"/help"}, Verb::kHelp, false},
                      Accepted{"DashH", {"-h"}, Verb::kHelp, false},
                      Accepted{"DashUpperH", {"-H"}, Verb::kHelp, false},
                      Accepted{"DoubleDashHelp", {"--help"}, Verb::kHelp, false},
                      Accepted{"SlashQuestionMark", {"/?"}, Verb::kHelp, false},
                      Accepted{"SlashVersion", {"/version"}, Verb::kVersion, false},
                      Accepted{"DoubleDashUpperVersion", {"--VERSION"}, Verb::kVersion, false},
                      // Words without a switch's start are left alone, as before.
                      Accepted{"BareWord", {"install"}, Verb::kRun, false},
                      Accepted{"Backslash", {"\\install"}, Verb::kRun, false},
                      Accepted{"BareWordBesideVerb", {"Varnel", "/version"}, Verb::kVersion, false},
                      Accepted{"Status", {"/status"}, Verb::kStatus, false},
                      Accepted{"StatusJson", {"--status", "-JSON"}, Verb::kStatus, false}));

TEST(StatusCommandLine, JsonGoesWithStatusOrReloadOnly) {
  EXPECT_TRUE(Parse({"/status", "/json"}).command->Has(Modifier::kJson));
  EXPECT_FALSE(Parse({"/status"}).command->Has(Modifier::kJson));
  const auto reload = Parse({"-Reload", "/JSON"});
  ASSERT_TRUE(reload.command.has_value()) << reload.error;
  EXPECT_EQ(reload.command->verb, Verb::kReload);
  EXPECT_TRUE(reload.command->Has(Modifier::kJson));
  // Without a verb the message lists the verbs that would take the modifier; beside a verb that
  // does not take it, as in the lines below, it names the two switches that clash.
  EXPECT_EQ(Parse({"/json"}).error, "the switch \"/json\" goes only with /status or /reload");
  EXPECT_EQ(Parse({"/reload", "/prometheus"}).error, "the switch \"/prometheus\" does not go with \"/reload\"");
  EXPECT_EQ(Parse({"/install", "/json"}).error, "the switch \"/json\" does not go with \"/install\"");
  EXPECT_EQ(Parse({"/status", "/silent"}).error, "the switch \"/silent\" does not go with \"/status\"");
}

TEST(StatusCommandLine, PrometheusGoesWithStatusOnlyAndNotWithJson) {
  const auto p = Parse({"--Status", "-PROMETHEUS"});
  ASSERT_TRUE(p.command.has_value()) << p.error;
  EXPECT_TRUE(p.command->Has(Modifier::kPrometheus));
  EXPECT_FALSE(p.command->Has(Modifier::kJson));
  EXPECT_EQ(Parse({"/prometheus"}).error, "the switch \"/prometheus\" goes only with /status");
  EXPECT_EQ(Parse({"/version", "/prometheus"}).error, "the switch \"/prometheus\" does not go with \"/version\"");
  // Two forms of one output: the switches as typed, the first of a repeated one.
  EXPECT_EQ(Parse({"/status", "-json", "/JSON", "--prometheus"}).error,
            "the switches \"-json\" and \"--prometheus\" do not go together");
  // Here /prometheus is typed first, yet the message names /json first: the order of the pair is
  // fixed and does not follow the command line.
  EXPECT_EQ(Parse({"/prometheus", "/status", "/json"}).error,
            "the switches \"/json\" and \"/prometheus\" do not go together");
}

// A repeated modifier must not shift which switch a message names.
TEST(StatusCommandLine, ARepeatedModifierDoesNotShiftTheSwitchAMessageNames) {
  EXPECT_EQ(Parse({"/status", "/json", "/json", "/SILENT"}).error,
            "the switch \"/SILENT\" does not go with \"/status\"");
}

struct Refused {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, SaysWhatIsWrong) {
  const auto& c = GetParam();
  const auto p = Parse(c.args);
  EXPECT_FALSE(p.command.has_value());
  EXPECT_EQ(p.error, c.error);
}

// A name must match as a whole, so neither "/instal" nor "/installx" counts as install, and at
// most two dashes are taken as the start, which makes "---install" unknown. An unknown switch is
// refused even when a valid --help follows it. Messages quote the switches as typed, with their
// case and their dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        Refused{"Unknown", {"--bogus"}, "unknown switch \"--bogus\""},
        Refused{"LongerThanAName", {"/installx"}, "unknown switch \"/installx\""},
        Refused{"PrefixOfAName", {"/instal"}, "unknown switch \"/instal\""},
        Refused{"SlashAlone", {"/"}, "unknown switch \"/\""},
        Refused{"DashAlone", {"-"}, "unknown switch \"-\""},
        Refused{"DoubleDashAlone", {"--"}, "unknown switch \"--\""},
        Refused{"TripleDash", {"---install"}, "unknown switch \"---install\""},
        Refused{"UnknownAfterVerb", {"/install", "/bogus"}, "unknown switch \"/bogus\""},
        Refused{"UnknownBeforeHelp", {"/x", "--help"}, "unknown switch \"/x\""},
        Refused{"TwoVerbs", {"/install", "-Uninstall"}, "the switches \"/install\" and \"-Uninstall\" do not go together"},
        Refused{"HelpAndVersion", {"-h", "/version"}, "the switches \"-h\" and \"/version\" do not go together"},
        Refused{"ModifierOfAnotherVerb", {"/help", "/silent"}, "the switch \"/silent\" does not go with \"/help\""},
        Refused{"ModifierBeforeAnotherVerb", {"-SILENT", "--version"},
                "the switch \"-SILENT\" does not go with \"--version\""}));

// One line per switch, each starting with the switch, so that an operator
// finds a switch by reading down the left edge.
TEST(Usage, NamesTheFilesBesideTheProgramAndEverySwitchOnALineOfItsOwn) {
  // Joined with the path operator, as the file names are below, so that the separators match those
  // of the platform the test runs on.
  const std::filesystem::path dir = std::filesystem::path("/some") / "folder";
  const std::string usage = UsageText(dir);
  for (const auto* file : {"cnf_port.cfg", "log_service.txt", "error_s.log"}) {
    EXPECT_NE(usage.find((dir / file).string()), std::string::npos) << file << "\n" << usage;
  }
  std::vector<std::string> switch_lines;
  std::istringstream in(usage);
  for (std::string line; std::getline(in, line);) {
    // Switch lines are those indented by exactly two blanks before a slash. Cutting the two blanks
    // leaves the text starting with the switch itself.
    if (line.starts_with("  /")) switch_lines.push_back(line.substr(2));
  }
  // The blank that ends each entry keeps a longer name from matching. The three spellings of help
  // share one line and so form a single entry.
  for (const auto* sw : {"/install ", "/uninstall ", "/help, /h, /? ", "/version ", "/status ", "/silent ", "/json ",
                         "/prometheus "}) {
    // Each match adds 1, so the expected total of 1 catches a switch that is missing as well as
    // one listed twice.
    int found = 0;
    for (const auto& line : switch_lines) found += line.starts_with(sw);
    EXPECT_EQ(found, 1) << sw << "\n" << usage;
  }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Tables of their own for switches with values, which no verb of the
// program takes yet.
const std::vector<VerbSwitch> kValueVerbs = {
    {Verb::kRun, {}, {}, "run"},
    {Verb::kStatus, {"watch"}, {Modifier::kJson, Modifier::kPrometheus, Modifier::kSilent}, "watch"},
};
// The enumerators are borrowed and only their rows matter here: kJson stands for /port,
// kPrometheus for /pcap and kSilent for /writes. The fourth column is the value's name in
// messages, as in "/port=P", and the last tells whether the switch may be repeated. A row without
// these two is a flag, which refuses a value.
const std::vector<ModifierSwitch> kValueModifiers = {
    {Modifier::kJson, "port", "only these ports", "P", true},
    {Modifier::kPrometheus, "pcap", "write a capture", "FILE", false},
    {Modifier::kSilent, "writes", "only writes"},
};
// Empty on purpose: the program's own switches refuse kJson beside kPrometheus, but here the two
// stand for /port and /pcap, which the case ValuesBesideAFlag gives together.
const std::vector<std::pair<Modifier, Modifier>> kNoExclusions;
const SwitchTables kValueTables{kValueVerbs, kValueModifiers, kNoExclusions};

// Works as Parse does, but hands kValueTables to the overload that takes tables, so the program's
// own switches are unknown here.
Parsed ParseWithValues(std::vector<std::string> args) {
  args.insert(args.begin(), "ostrel");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  p.command = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), kValueTables, p.error);
  return p;
}

// The vectors hold the expected values in the order typed; an empty one means that the switch was
// not given.
struct ValueCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> ports;
  std::vector<std::string> pcap;
  bool writes;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueSwitches : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueSwitches, GiveTheRestOfTheArgumentAsTyped) {
  const auto& c = GetParam();
  const auto p = ParseWithValues(c.args);
  ASSERT_TRUE(p.command.has_value()) << p.error;
  EXPECT_EQ(p.command->verb, Verb::kStatus);
  EXPECT_EQ(p.command->Values(Modifier::kJson), c.ports);
  EXPECT_EQ(p.command->Values(Modifier::kPrometheus), c.pcap);
  EXPECT_EQ(p.command->Has(Modifier::kSilent), c.writes);
  // Has and Values must agree: a switch with a value counts as given exactly when it has at least
  // one value.
  EXPECT_EQ(p.command->Has(Modifier::kJson), !c.ports.empty());
}

// The argument is split at its first equals sign, so "/pcap=a=b=" gives "a=b=". Case is ignored in
// the name but kept in the value, and blanks are kept too, even a trailing one. Repeats add up in
// order: 5020, 502, 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueSwitches,
    ::testing::Values(
        ValueCase{"OneValue", {"/watch", "/port=502"}, {"502"}, {}, false},
        ValueCase{"RepeatedInOrder", {"/port=5020", "/watch", "-port=502", "--PORT=7"}, {"5020", "502", "7"}, {}, false},
        ValueCase{"NameInAnyCaseValueAsTyped", {"/watch", "/PCAP=Trace.PCAP"}, {}, {"Trace.PCAP"}, false},
        ValueCase{"EqualsSignsAfterTheFirstBelongToTheValue", {"/watch", "/pcap=a=b="}, {}, {"a=b="}, false},
        ValueCase{"BlanksBelongToTheValue", {"/watch", "/pcap=/tmp/my trace.pcap "}, {}, {"/tmp/my trace.pcap "}, false},
        ValueCase{"ValuesBesideAFlag", {"/watch", "/writes", "/port=1", "/pcap=x"}, {"1"}, {"x"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedValue {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};
void PrintTo(const RefusedValue& c, std::ostream* os) { *os << c.name; }

class RefusedValueSwitches : public ::testing::TestWithParam<RefusedValue> {};

TEST_P(RefusedValueSwitches, SayWhatIsWrong) {
  const auto& c = GetParam();
  const auto p = ParseWithValues(c.args);
  EXPECT_FALSE(p.command.has_value());
  EXPECT_EQ(p.error, c.error);
}

// A missing value and an empty one are refused alike. The message quotes the switch as typed,
// "-Port=", but the hint after it uses the table's spelling, "/port=P". The name is still matched
// as a whole before the equals sign, so "/ports=1" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValueSwitches,
    ::testing::Values(
        RefusedValue{"NoValue", {"/watch", "/port"}, "the switch \"/port\" needs a value: /port=P"},
        RefusedValue{"EmptyValue", {"/watch", "-Port="}, "the switch \"-Port=\" needs a value: /port=P"},
        RefusedValue{"OnceOnlyGivenTwice", {"/watch", "/pcap=a", "/pcap=b"},
                     "the switch /pcap=FILE may be given only once"},
        RefusedValue{"AFlagWithAValue", {"/watch", "/writes=yes"}, "the switch \"/writes=yes\" takes no value"},
        RefusedValue{"AVerbWithAValue", {"/watch=1"}, "the switch \"/watch=1\" takes no value"},
        RefusedValue{"UnknownNameWithAValue", {"/watch", "/ports=1"}, "unknown switch \"/ports=1\""},
        RefusedValue{"ValueWithoutItsVerb", {"/port=1"}, "the switch \"/port=1\" goes only with /watch"}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through Parse and so through the program's own tables, where the refusal of a value has to
// hold as well.
TEST(ProgramSwitches, AFlagOfTheProgramTakesNoValue) {
  const auto p = Parse({"/status", "/json=1"});
  EXPECT_FALSE(p.command.has_value());
  EXPECT_EQ(p.error, "the switch \"/json=1\" takes no value");
}

}  // namespace
}  // namespace ostrel
