// Ten thousand clients come and go on one listener while another entry
// carries a steady stream both ways.
#include "process_probe.h"
#include "running_service.h"
#include "service_paths.h"

namespace ostrel::test {
namespace {

class DescriptorChurnTest : public RunningService {};

// How a churning client leaves: with a FIN before or after sending, with a
// reset, or by ending its side first. A client that ended its side is kept
// a few seconds for an answer, so none waits for the service to close it.
enum class Leave { kSilentFin, kFinAfterByte, kResetAfterByte, kHalfCloseAfterByte };

TEST_F(DescriptorChurnTest, TenThousandCyclesLeakNoDescriptorAndLoseNoByteElsewhere) {
  const auto [busy_in, busy_out, churn_in, churn_out] = FreePorts<4>();
  Start(P(busy_in) + ";0;2;" + P(busy_out) + ";busy;\r\n" + P(churn_in) + ";0;2;" + P(churn_out) + ";churn;\r\n");
  auto device = Connect(busy_in);
  auto server = Connect(busy_out);
  auto observer = Connect(churn_out);
  auto streams = StreamBothWays(device, server, 11);
  ASSERT_TRUE(streams.forth->WaitForMore(1, 5s));
  const int baseline = OpenDescriptors(Pid());

  constexpr int kCycles = 10000;
  constexpr Leave kLeaves[] = {Leave::kSilentFin, Leave::kFinAfterByte, Leave::kResetAfterByte,
                               Leave::kHalfCloseAfterByte};
  int cycle = 0;
  for (; cycle < kCycles; ++cycle) {
    const Leave leave = kLeaves[cycle % 4];
    TcpClient churner(churn_in);
    if (leave == Leave::kSilentFin) continue;
    // The byte reaching the other side shows the service took the client.
    const std::string mark(1, static_cast<char>('a' + cycle % 26));
    churner.Send(mark);
    if (observer.Receive(1, 10s) != mark) break;
    if (leave == Leave::kResetAfterByte) churner.Reset();
    if (leave == Leave::kHalfCloseAfterByte) churner.ShutdownWrite();
  }
  EXPECT_EQ(cycle, kCycles) << "the service stopped serving the churning clients";

  const auto forth = streams.forth->Finish();
  const auto back = streams.back->Finish();
  for (const auto& r : {forth, back}) {
    EXPECT_TRUE(r.exact);
    EXPECT_FALSE(r.send_failed);
    EXPECT_EQ(r.received, r.sent);
  }
  EXPECT_EQ(WaitForDescriptors(Pid(), baseline, 30s), baseline);

  auto late = Connect(churn_in);
  late.Send("still here");
  EXPECT_EQ(observer.Receive(10), "still here");
}

}  // namespace
}  // namespace ostrel::test
