/*
 * Runs JudgeRequest over a table of requests and compares each verdict with the one its row
 * expects. A row gives the read-only flag, the list of permitted writers, the master's address and
 * the raw PDU, and the one test body builds a fresh WriteRules from it. The rows show that reads
 * pass whatever the rules, and that read-only refuses a write even from a listed writer.
 */
#include "gateway/write_rules.h"

#include "listener_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

struct JudgeCase {
  const char* name;
  bool readonly;
  const char* writers;  // "" for none
  const char* master;
  std::vector<std::uint8_t> pdu;
  WriteVerdict verdict;
};

std::ostream& operator<<(std::ostream& out, const JudgeCase& c) { return out << c.name; }

class JudgeRequestTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeRequestTest, Judges) {
  const JudgeCase& c = GetParam();
  WriteRules rules;
  rules.readonly = c.readonly;
  // An empty string leaves rules.writers as constructed, so the row tests rules without a list.
  // Any other text must parse, because the result is dereferenced at once.
  if (*c.writers != '\0') rules.writers = io::AllowList(*ParseAddressList(c.writers));
  EXPECT_EQ(JudgeRequest(rules, c.master, c.pdu), c.verdict);
}

// The two differ only in their first byte: 3 is judged a read, 6 a write.
const std::vector<std::uint8_t> kRead{3, 0, 0, 0, 1};
const std::vector<std::uint8_t> kWrite{6, 0, 0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeRequestTest,
    ::testing::Values(
        JudgeCase{"NoRulesPassWrites", false, "", "10.1.2.7", kWrite, WriteVerdict::kPasses},
        JudgeCase{"ReadOnlyRefusesWrites", true, "", "10.1.2.7", kWrite, WriteVerdict::kRefused},
        JudgeCase{"ReadOnlyPassesReads", true, "", "10.1.2.7", kRead, WriteVerdict::kRead},
        JudgeCase{"ReadOnlyRefusesReadWriteAsAWhole", true, "", "10.1.2.7", {23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0},
                  WriteVerdict::kRefused},
        JudgeCase{"TheEchoIsARead", true, "", "10.1.2.7", {8, 0, 0, 0x12, 0x34}, WriteVerdict::kRead},
        JudgeCase{"ARestartIsNot", true, "", "10.1.2.7", {8, 0, 1, 0, 0}, WriteVerdict::kRefused},
        JudgeCase{"AWriterWrites", false, "10.1.2.0/24+fd00::7", "10.1.2.7", kWrite, WriteVerdict::kPasses},
        JudgeCase{"AnIpv6WriterWrites", false, "10.1.2.0/24+fd00::7", "fd00::7", kWrite, WriteVerdict::kPasses},
        JudgeCase{"AMappedWriterIsItsIpv4Self", false, "10.1.2.0/24", "::ffff:10.1.2.9", kWrite,
                  WriteVerdict::kPasses},
        JudgeCase{"OthersAreRefused", false, "10.1.2.0/24", "10.1.3.7", kWrite, WriteVerdict::kRefused},
        JudgeCase{"OthersStillRead", false, "10.1.2.0/24", "10.1.3.7", kRead, WriteVerdict::kRead},
        JudgeCase{"ReadOnlyWinsOverWriters", true, "10.1.2.0/24", "10.1.2.7", kWrite, WriteVerdict::kRefused},
        JudgeCase{"AnEmptyPduIsTheLinesToAnswer", true, "", "10.1.2.7", {}, WriteVerdict::kRead}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel
