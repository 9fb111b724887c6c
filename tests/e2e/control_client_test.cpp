// `ostrel /status` and `/reload` against whatever answers on the channel:
// answers no service would give are refused with exit code 4 and a reason,
// and nothing of an answer reaches the terminal as a control character.
#include "fake_control_service.h"
#include "ostrel_process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using nlohmann::json;

// Valid JSON made only of arrays inside arrays: Nested(2) gives "[[]]".
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An answer, the command asked with it, and what the command must do.
struct AnswerCase {
  // One raw answer line and the reaction expected to it. The exit code also decides which stream
  // is searched for the text in says.
  const char* name;
  std::vector<std::string> args;
  std::string answer;  // the whole line, without its "\n"
  int exit_code;
  const char* says;  // on stderr when the exit code is 4, else on stdout
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class UnbelievableAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UnbelievableAnswerTest, IsRefusedOrReadLeniently) {
  const AnswerCase& c = GetParam();
  TempDir service_dir, command_dir;
  // The fake service runs as the test's own user, who also owns the folder, so the client does not
  // turn it away as a stranger's socket and goes on to read the answer.
  FakeControlService service(service_dir.Path());
  service.Answer([&c](const json&) { return FakeControlService::Reply{c.answer, {}}; });
  OstrelProcess command(command_dir, std::nullopt);
  EXPECT_EQ(command.RunToCompletion(c.args, {{"RUNTIME_DIRECTORY", service_dir.Path().string()}}), c.exit_code)
      << command.Stdout() << command.Stderr();
  const std::string said = c.exit_code == 4 ? command.Stderr() : command.Stdout();
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

// A million levels, far past the limit of 32. A reader that recursed once per level could run out
// of stack, so the answer must be refused for its depth and not crash the command.
const std::string kDeep = "{\"version\":1,\"result\":" + Nested(1'000'000) + "}";

// Text that is not a JSON object, or nests too deep, is refused with 4. Well-formed JSON with
// values of the wrong type is still shown with exit code 0: a device of 5 prints as "?", yet its
// entry counts in "opened 1", and a result of 17 gives only zero counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnbelievableAnswerTest,
    ::testing::Values(
        AnswerCase{"DeepStatus", {"/status"}, kDeep, 4, "nests deeper than 32 levels"},
        AnswerCase{"DeepStatusJson", {"/status", "/json"}, kDeep, 4, "nests deeper than 32 levels"},
        AnswerCase{"DeepReload", {"/reload"}, kDeep, 4, "nests deeper than 32 levels"},
        AnswerCase{"NoJson", {"/status"}, "hello", 4, "the answer cannot be read: the service's answer is not a JSON object"},
        AnswerCase{"NumberForTheDevice",
                   {"/reload"},
                   FakeControlService::Result({{"opened", {{{"what", "serial"}, {"device", 5}, {"settings", 7}}}},
                                               {"clients_closed", "two"}}),
                   0,
                   "Applied: opened 1, closed 0, changed 0, kept 0, failed 0\n  opened serial port ?\n"},
        AnswerCase{"NumberForTheTable",
                   {"/status"},
                   FakeControlService::Result({{"service", {{"table", 5}, {"clients", "many"}}}, {"entries", 3}}),
                   0,
                   "Table: ?, none found\nClients: ?"},
        AnswerCase{"ResultNotAnObject", {"/reload"}, FakeControlService::Result(17), 0,
                   "Applied: opened 0, closed 0, changed 0, kept 0, failed 0\n"}),
    [](const auto& info) { return info.param.name; });

// Escape sequences that would clear the screen, retitle the window, ring
// the bell; C1's CSI (U+009B) as UTF-8, which some terminals obey too.
const std::string kHostile = "\x1b[2J\x1b]0;owned\x07\xc2\x9b" "31m\x7f";

// Works on bytes and lets only the newline through, so a tab counts as a control character too.
bool HasControls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') continue;
    if (c < 0x20 || c == 0x7f) return true;
    // In UTF-8 the C1 controls U+0080 to U+009F are 0xc2 followed by 0x80 to 0x9f. Such second
    // bytes also occur inside ordinary letters, so they count only after 0xc2: "\xc2\x9b" is
    // caught, while "\xc2\xa0", a no-break space, passes.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return true;
  }
  return false;
}

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  std::string answer;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileTextTest : public ::testing::TestWithParam<HostileCase> {};

// The exit code is not checked, since some cases print a result and others a refusal. What matters
// is the same for all: both streams together hold no control characters.
TEST_P(HostileTextTest, ReachesTheTerminalWithoutControlCharacters) {
  const HostileCase& c = GetParam();
  TempDir service_dir, command_dir;
  FakeControlService service(service_dir.Path());
  service.Answer([&c](const json&) { return FakeControlService::Reply{c.answer, {}}; });
  OstrelProcess command(command_dir, std::nullopt);
  command.RunToCompletion(c.args, {{"RUNTIME_DIRECTORY", service_dir.Path().string()}});
  const std::string printed = command.Stdout() + command.Stderr();
  EXPECT_FALSE(HasControls(printed)) << printed;
  // The rest of the text is still there.
  EXPECT_NE(printed.find("owned"), std::string::npos) << printed;
}

// Puts the hostile text in the table's path, the entry's line, the listener's reason and the
// client's address, so each of these has to be cleaned on its way out. It is built from kHostile
// at start-up and has to stay below it, as such constants are initialized from top to bottom.
const json kHostileStatus = {
    {"service", {{"version", "1.0.0"}, {"table", "/opt/" + kHostile + "/cnf_port.cfg"}}},
    {"entries",
     {{{"entry", 1},
       {"line", "4001;0;1;COM3;" + kHostile + ";"},
       {"listener", {{"state", "failed"}, {"port", 4001}, {"reason", kHostile}}},
       {"clients", {{{"address", kHostile}, {"port", 1}}}}}}}};

// Covers the text, JSON and Prometheus forms, and error answers as well, because a refusal's
// message also comes from the other side of the channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileTextTest,
    ::testing::Values(
        HostileCase{"StatusText", {"/status"}, FakeControlService::Result(kHostileStatus)},
        HostileCase{"StatusJson", {"/status", "/json"}, FakeControlService::Result(kHostileStatus)},
        HostileCase{"StatusPrometheus",
                    {"/status", "/prometheus"},
                    FakeControlService::Result(
                        {{"entries", {{{"port", 4001}, {"target", kHostile}, {"clients", json::array()}}}}})},
        HostileCase{"Reload",
                    {"/reload"},
                    FakeControlService::Result(
                        {{"failed", {{{"what", "serial"}, {"device", kHostile}, {"reason", kHostile}}}}})},
        HostileCase{"ReloadJson",
                    {"/reload", "/json"},
                    FakeControlService::Result({{"failed", {{{"what", "serial"}, {"device", kHostile}}}}})},
        HostileCase{"Refusal", {"/status"}, FakeControlService::Error("failed", kHostile)},
        HostileCase{"TableRefused", {"/reload"}, FakeControlService::Error("table-unreadable", kHostile)}),
    [](const auto& info) { return info.param.name; });

// What JSON carries for a program keeps every character, escaped.
TEST(HostileText, JsonKeepsItEscaped) {
  TempDir service_dir, command_dir;
  FakeControlService service(service_dir.Path());
  service.Answer(
      [](const json&) { return FakeControlService::Reply{FakeControlService::Result({{"text", kHostile}}), {}}; });
  OstrelProcess command(command_dir, std::nullopt);
  ASSERT_EQ(command.RunToCompletion({"/status", "/json"}, {{"RUNTIME_DIRECTORY", service_dir.Path().string()}}), 0);
  // Stricter than the cases above, which would accept text with its control characters dropped:
  // after parsing, the value must equal the original byte for byte.
  EXPECT_EQ(json::parse(command.Stdout())["text"], kHostile) << command.Stdout();
}

}  // namespace
}  // namespace ostrel::test
