// A client that connects and resets in a loop cannot fill the disk through
// the logs: the repeats of its line are collapsed into counts.
#include "running_service.h"

#include <regex>
#include <sstream>

namespace ostrel::test {
namespace {

class LogFloodTest : public RunningService {};

TEST_F(LogFloodTest, ResetsInALoopWriteAFewLinesASecondAndCountTheRest) {
  const auto [device, server] = FreePorts<2>();
  Start(P(device) + ";0;2;" + P(server) + ";;\r\n");
  auto keeper = Connect(server);
  // As many resets as two seconds allow, at most kMaxResets.
  constexpr int kMaxResets = 20000;
  int resets = 0;
  const auto started = std::chrono::steady_clock::now();
  while (resets < kMaxResets && std::chrono::steady_clock::now() - started < 2s) {
    TcpClient client(device);
    client.Send("x");
    client.Reset();
    ++resets;
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  // The count of a second goes out within the main loop's next pass.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(ostrel_->Stop(), 0);

  const std::regex summary(R"(.* Пропущено повторов: (\d+), строка: (Asynchronous socket error \d+) \. Class Name = ESocketError\r?)");
  const std::regex error_line(R"(.*: Asynchronous socket error \d+ \. Class Name = ESocketError\r?)");
  int written = 0;
  std::uint64_t left_out = 0;
  std::istringstream in(ostrel_->ExceptionLog());
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, summary)) {
      left_out += std::stoull(match[1]);
    } else if (std::regex_match(line, error_line)) {
      ++written;
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  std::printf("%d resets in %lld s: %d error lines written, %llu left out\n", resets,
              static_cast<long long>(seconds), written, static_cast<unsigned long long>(left_out));
  // Every second may write a few lines of each of the error numbers a reset
  // can bring (a reset seen on reading or on writing), and one count each.
  EXPECT_LE(written, 2 * 3 * (seconds + 3));
  EXPECT_GT(left_out, 0u);
  EXPECT_LE(written + left_out, static_cast<std::uint64_t>(resets));
  EXPECT_GT(written + left_out, static_cast<std::uint64_t>(resets / 2));
}

}  // namespace
}  // namespace ostrel::test
