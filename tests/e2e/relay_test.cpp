// The real ostrel process relaying between clients on 127.0.0.1 and serial
// devices played by pseudo-terminals.
#include "loopback.h"
#include "ostrel_process.h"
#include "service_status.h"
#include "side_thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {
namespace {

std::string P(int port) { return std::to_string(port); }

const std::string kSocketFailed = "Произошла ошибка при открытии сокета порт ";
const std::string kComFailed = "Произошла ошибка при открытии \u0421\u041e\u041c-порта";

class RelayTest : public ::testing::Test {
 protected:
  void Start(const std::string& table) {
    ostrel_ = std::make_unique<OstrelProcess>(dir_, table);
    ostrel_->Start();
    ASSERT_TRUE(ostrel_->WaitUntilRunning());
  }

  // A client that the service has accepted.
  TcpClient Connect(std::uint16_t port) {
    TcpClient client(port);
    WaitUntilAccepted(port);
    return client;
  }

  TempDir dir_;
  std::unique_ptr<OstrelProcess> ostrel_;
};

TEST_F(RelayTest, SerialEntryCarriesEveryByteValueBothWays) {
  PtyDevice device;
  const auto port = FreePort();
  Start(P(port) + ";0;1;" + device.SlavePath() + ";meter;\r\n");
  auto client = Connect(port);

  std::string every_byte;
  for (int i = 0; i < 1024; ++i) every_byte += static_cast<char>(i % 256);
  client.Send(every_byte);
  EXPECT_EQ(device.Receive(every_byte.size()), every_byte);

  const std::string answer = PatternBytes(3000);
  device.Send(answer);
  EXPECT_EQ(client.Receive(answer.size()), answer);
  EXPECT_EQ(ostrel_->Stop(), 0);
}

TEST_F(RelayTest, TwoDevicesShareOneSerialEntry) {
  PtyDevice device;
  const auto port = FreePort();
  Start(P(port) + ";0;1;" + device.SlavePath() + ";;\r\n");
  auto first = Connect(port);
  auto second = Connect(port);

  first.Send("from-first");
  EXPECT_EQ(device.Receive(10), "from-first");
  second.Send("from-second");
  EXPECT_EQ(device.Receive(11), "from-second");
  device.Send("answer");
  EXPECT_EQ(first.Receive(6), "answer");
  EXPECT_EQ(second.Receive(6), "answer");
}

TEST_F(RelayTest, TcpEntryReachesTheOtherSideOnlyNeverSiblings) {
  const auto device_port = FreePort();
  const auto server_port = FreePort();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto d1 = Connect(device_port);
  auto d2 = Connect(device_port);
  auto s1 = Connect(server_port);
  auto s2 = Connect(server_port);

  d1.Send("request");
  EXPECT_EQ(s1.Receive(7), "request");
  EXPECT_EQ(s2.Receive(7), "request");
  s1.Send("reply");
  EXPECT_EQ(d1.Receive(5), "reply");
  EXPECT_EQ(d2.Receive(5), "reply");
  // Nothing came back to the sender or went to its siblings.
  EXPECT_EQ(d1.ReceiveFor(100ms), "");
  EXPECT_EQ(d2.ReceiveFor(0ms), "");
  EXPECT_EQ(s1.ReceiveFor(0ms), "");
  EXPECT_EQ(s2.ReceiveFor(0ms), "");
}

TEST_F(RelayTest, EachKindGetsItsOwnEndpoints) {
  PtyDevice device;
  const auto serial_in = FreePort(), tcp_in = FreePort(), tcp_out = FreePort(), none_in = FreePort(),
             none_target = FreePort();
  Start(P(serial_in) + ";0;1;" + device.SlavePath() + ";;\r\n" + P(tcp_in) + ";0;2;" + P(tcp_out) + ";;\r\n" +
        P(none_in) + ";0;0;" + P(none_target) + ";;\r\n");
  for (const auto port : {serial_in, tcp_in, tcp_out, none_in}) EXPECT_TRUE(PortAcceptsConnections(port)) << port;
  EXPECT_FALSE(PortAcceptsConnections(none_target));

  // Kind 0 reads and drops: its client stays connected and nobody hears it.
  auto idle = Connect(none_in);
  auto server = Connect(tcp_out);
  idle.Send("into the void");
  EXPECT_EQ(device.ReceiveFor(200ms), "");
  EXPECT_EQ(server.ReceiveFor(0ms), "");
  EXPECT_FALSE(idle.WaitForClose(0ms));
  EXPECT_EQ(ostrel_->ActivityLogMessages(), (std::vector<std::string>{"Cтарт сервиса", "ServiceExecute"}));
}

TEST_F(RelayTest, SerialPortThatFailsIsLoggedAndDropsItsDataWhileOthersWork) {
  const auto bad_in = FreePort(), file_in = FreePort(), tcp_in = FreePort(), tcp_out = FreePort();
  const auto regular_file = dir_ / "not-a-tty";
  WriteFile(regular_file, "keep me");
  Start(P(bad_in) + ";0;1;/dev/ostrel-no-such-device;;\r\n" + P(file_in) + ";0;1;" + regular_file.string() +
        ";;\r\n" + P(tcp_in) + ";0;2;" + P(tcp_out) + ";;\r\n");
  EXPECT_EQ(ostrel_->ActivityLogMessages(),
            (std::vector<std::string>{"Cтарт сервиса", kComFailed + "/dev/ostrel-no-such-device",
                                      "Запись 1, «/dev/ostrel-no-such-device»: порт не открыт: No such file or directory",
                                      kComFailed + regular_file.string(),
                                      "Запись 2, «" + regular_file.string() + "»: порт не открыт: Inappropriate "
                                      "ioctl for device",
                                      "ServiceExecute"}));
  auto orphan = Connect(bad_in);
  auto to_file = Connect(file_in);
  orphan.Send("lost");
  to_file.Send("must not land in a file");
  auto d = Connect(tcp_in);
  auto s = Connect(tcp_out);
  d.Send("still relayed");
  EXPECT_EQ(s.Receive(13), "still relayed");
  EXPECT_EQ(ReadFile(regular_file), "keep me");
  EXPECT_FALSE(orphan.WaitForClose(0ms));
}

TEST_F(RelayTest, DuplicateIncomingPortSharesTheFirstListener) {
  PtyDevice device;
  const auto shared_port = FreePort(), server_port = FreePort();
  Start(P(shared_port) + ";0;1;" + device.SlavePath() + ";;\r\n" + P(shared_port) + ";0;2;" + P(server_port) +
        ";;\r\n");
  EXPECT_EQ(ostrel_->CountLogLines(kSocketFailed + P(shared_port)), 1);
  auto d = Connect(shared_port);
  auto s = Connect(server_port);

  d.Send("poll");
  EXPECT_EQ(device.Receive(4), "poll");
  EXPECT_EQ(s.Receive(4), "poll");
  device.Send("meter");
  EXPECT_EQ(d.Receive(5), "meter");
  EXPECT_EQ(s.ReceiveFor(100ms), "");
  // Entry 2's own device listener failed, so the server side has no one to
  // talk to.
  s.Send("nowhere");
  EXPECT_EQ(d.ReceiveFor(200ms), "");
  EXPECT_EQ(device.ReceiveFor(0ms), "");
}

// A port field that names no TCP port after the integer-text rule opens no
// listener on that side, neither on its low 16 bits nor on a port the system
// picks, and the log names the entry and the field; the rest runs.
struct UnnamedPortCase {
  const char* name;
  // The table, from a free port (%low) and a device; the side that names a
  // port still opens.
  std::function<std::string(std::uint16_t low, std::uint16_t other, const std::string& device)> table;
  std::string logged;
  bool other_listens;
  const char* refused_side;  // the status's key of the side that opens nothing
};
void PrintTo(const UnnamedPortCase& c, std::ostream* os) { *os << c.name; }

class UnnamedPortTest : public RelayTest, public ::testing::WithParamInterface<UnnamedPortCase> {};

TEST_P(UnnamedPortTest, OpensNoListenerForItsSideAndSaysSo) {
  PtyDevice device;
  const auto low = FreePort(), other = FreePort(), witness_in = FreePort(), witness_out = FreePort();
  Start(GetParam().table(low, other, device.SlavePath()) + P(witness_in) + ";0;2;" + P(witness_out) + ";;\r\n");
  EXPECT_FALSE(PortAcceptsConnections(low));
  EXPECT_EQ(PortAcceptsConnections(other), GetParam().other_listens);
  EXPECT_EQ(ostrel_->CountLogLines(GetParam().logged), 1) << ostrel_->ActivityLog();
  // Nothing else listens: the service holds only the ports the table names.
  EXPECT_EQ(ListeningPortsOf(ostrel_->Pid()).size(), (GetParam().other_listens ? 1u : 0u) + 2u);
  auto d = Connect(witness_in);
  auto s = Connect(witness_out);
  s.Send("ok");
  EXPECT_EQ(d.Receive(2), "ok");
  // The status shows the side as failed, and the same table read again
  // neither opens nor closes anything.
  auto status = StatusOf(*ostrel_);
  ASSERT_TRUE(status.has_value());
  auto& refused = (*status)["entries"][0][GetParam().refused_side];
  EXPECT_EQ(refused["state"], "failed") << status->dump(2);
  EXPECT_NE(refused["reason"].dump().find("не номер порта"), std::string::npos) << status->dump(2);
  ReloadOutcome reload = ReloadOf(*ostrel_);
  ASSERT_TRUE(reload.result.is_object()) << reload.error;
  EXPECT_EQ(reload.result["failed"].size(), 1u) << reload.result.dump(2);
  EXPECT_EQ(reload.result["opened"].size(), 0u) << reload.result.dump(2);
  EXPECT_EQ(reload.result["closed"].size(), 0u) << reload.result.dump(2);
  EXPECT_EQ(ListeningPortsOf(ostrel_->Pid()).size(), (GetParam().other_listens ? 1u : 0u) + 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UnnamedPortTest,
    ::testing::Values(
        UnnamedPortCase{"LowBitsOfALargeNumber",
                        [](auto low, auto other, const auto&) { return P(65536 + low) + ";0;2;" + P(other) + ";;\r\n"; },
                        "Запись 1: поле 1 (", true, "listener"},
                        UnnamedPortCase{"LettersForTheServerPort",
                        [](auto, auto other, const auto&) { return P(other) + ";0;2;abc;;\r\n"; },
                        "Запись 1: поле 4 (0)", true, "server_listener"},
        UnnamedPortCase{"LettersOForZerosInASerialEntry",
                        [](auto, auto, const auto& device) { return "4OO1;0;1;" + device + ";;\r\n"; },
                        "Запись 1: поле 1 (0)", false, "listener"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, OccupiedPortIsLoggedAndTheRestStillOpens) {
  PtyDevice device;
  const auto tcp_in = FreePort(), tcp_out = FreePort(), busy = FreePort();
  PortBlocker blocker(busy);
  Start(P(tcp_in) + ";0;2;" + P(tcp_out) + ";;\r\n\r\n" + P(busy) + ";0;1;" + device.SlavePath() + ";;\r\n");
  const auto log = ostrel_->ActivityLogMessages();
  // The empty line 2 is an entry on port 0: it opens nothing and says nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"Cтарт сервиса", kSocketFailed + P(busy), "ServiceExecute"}));
  auto d = Connect(tcp_in);
  auto s = Connect(tcp_out);
  s.Send("ok");
  EXPECT_EQ(d.Receive(2), "ok");
}

TEST_F(RelayTest, StopFreesEveryPortAndTheNextStartBindsThemAgain) {
  PtyDevice device;
  const auto serial_in = FreePort(), tcp_in = FreePort(), tcp_out = FreePort();
  const std::string table = P(serial_in) + ";0;1;" + device.SlavePath() + ";;\r\n" + P(tcp_in) + ";0;2;" +
                            P(tcp_out) + ";;\r\n";
  Start(table);
  {
    auto d = Connect(tcp_in);
    auto s = Connect(tcp_out);
    auto c = Connect(serial_in);
    EXPECT_EQ(ostrel_->Stop(), 0);
    EXPECT_TRUE(d.WaitForClose());
    EXPECT_TRUE(c.WaitForClose());
  }
  for (const auto port : {serial_in, tcp_in, tcp_out}) EXPECT_TRUE(PortIsBindable(port)) << port;

  ostrel_->Start();
  ASSERT_TRUE(ostrel_->WaitForLogLine("ServiceExecute", 2));
  EXPECT_EQ(ostrel_->CountLogLines("Произошла ошибка"), 0);
  auto c = Connect(serial_in);
  c.Send("again");
  EXPECT_EQ(device.Receive(5), "again");
}

TEST_F(RelayTest, SecondServiceCannotTakeAnOpenSerialDevice) {
  PtyDevice device;
  const auto port = FreePort();
  Start(P(port) + ";0;1;" + device.SlavePath() + ";;\r\n");
  TempDir other_dir;
  OstrelProcess other(other_dir, P(FreePort()) + ";0;1;" + device.SlavePath() + ";;\r\n");
  other.Start();
  ASSERT_TRUE(other.WaitUntilRunning());
  EXPECT_EQ(other.CountLogLines(kComFailed + device.SlavePath()), 1);
  EXPECT_EQ(other.Stop(), 0);
  auto c = Connect(port);
  c.Send("mine");
  EXPECT_EQ(device.Receive(4), "mine");
}

TEST_F(RelayTest, HundredMegabytesReachASlowReaderByteForByte) {
  const auto device_port = FreePort(), server_port = FreePort();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto d = Connect(device_port);
  auto s = Connect(server_port);
  s.SetReceiveBuffer(16 * 1024);

  constexpr std::size_t kTotal = 100u << 20;
  const std::string block = PatternBytes(1 << 20, 7);
  SideThread sender(d.Fd(), [&](std::stop_token cut) {
    for (std::size_t sent = 0; sent < kTotal && !cut.stop_requested(); sent += block.size()) d.Send(block);
  });
  std::size_t received = 0;
  bool exact = true;
  while (received < kTotal && exact) {
    const std::string part = s.Receive(std::min<std::size_t>(48 * 1024, kTotal - received), 20s);
    if (part.empty()) break;
    for (std::size_t i = 0; i < part.size() && exact; i += 4096) {
      const std::size_t at = (received + i) % block.size();
      const std::size_t n = std::min({std::size_t{4096}, part.size() - i, block.size() - at});
      exact = part.compare(i, n, block, at, n) == 0;
    }
    received += part.size();
    if ((received / part.size()) % 64 == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(sender.Join(), "");
  EXPECT_TRUE(exact) << "mismatch near byte " << received;
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(ostrel_->CountLogLines("не принимает данные"), 0);
}

TEST_F(RelayTest, ReaderThatStopsIsDroppedAndTheOtherGetsEverything) {
  const auto device_port = FreePort(), server_port = FreePort();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto d = Connect(device_port);
  auto reader = Connect(server_port);
  auto stuck = Connect(server_port);

  constexpr std::size_t kTotal = 40u << 20;
  const std::string data = PatternBytes(kTotal, 3);
  SideThread sender(d.Fd(), [&](std::stop_token) { d.Send(data); });
  const std::string got = reader.Receive(kTotal, 60s);
  EXPECT_EQ(sender.Join(), "");
  EXPECT_TRUE(got == data) << "received " << got.size() << " of " << kTotal;
  EXPECT_TRUE(stuck.WaitForClose(10s));
  EXPECT_EQ(ostrel_->CountLogLines(" порта " + P(server_port) + " не принимает данные, соединение закрыто"), 1);
}

TEST_F(RelayTest, ResetInMidStreamLeavesTheOthersUntouched) {
  const auto device_port = FreePort(), server_port = FreePort();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  auto d = Connect(device_port);
  auto keeper = Connect(server_port);
  auto quitter = Connect(server_port);

  const std::string first = PatternBytes(4 << 20, 5), second = PatternBytes(4 << 20, 6);
  SideThread sender(d.Fd(), [&](std::stop_token) {
    d.Send(first);
    quitter.Reset();
    d.Send(second);
  });
  const std::string got = keeper.Receive(first.size() + second.size(), 30s);
  EXPECT_EQ(sender.Join(), "");
  EXPECT_TRUE(got == first + second) << "received " << got.size();
  // The service lives on and keeps accepting.
  auto late = Connect(server_port);
  d.Send("x");
  EXPECT_EQ(late.Receive(1), "x");
}

TEST_F(RelayTest, PeerResetGoesToTheExceptionLogAndTheServiceGoesOn) {
  const auto device_port = FreePort(), server_port = FreePort();
  Start(P(device_port) + ";0;2;" + P(server_port) + ";;\r\n");
  Connect(device_port).Reset();
  const std::string line = ": Asynchronous socket error " + std::to_string(ECONNRESET) + " . Class Name = ESocketError\r\n";
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (ostrel_->ExceptionLog().find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(ostrel_->ExceptionLog().find(line), std::string::npos) << ostrel_->ExceptionLog();
  auto d = Connect(device_port);
  auto s = Connect(server_port);
  d.Send("alive");
  EXPECT_EQ(s.Receive(5), "alive");
}

TEST_F(RelayTest, SerialDeviceThatVanishesIsReopenedWhenItComesBack) {
  auto device = std::make_unique<PtyDevice>();
  const auto link = dir_ / "meter";
  std::filesystem::create_symlink(device->SlavePath(), link);
  const auto port = FreePort();
  Start(P(port) + ";0;1;" + link.string() + ";;\r\n");
  auto client = Connect(port);
  client.Send("before");
  EXPECT_EQ(device->Receive(6), "before");

  device.reset();
  ASSERT_TRUE(ostrel_->WaitForLogLine("\u0421\u041e\u041c-порта " + link.string() + ", порт закрыт"));
  client.Send("while gone");

  auto replacement = std::make_unique<PtyDevice>();
  std::filesystem::remove(link);
  std::filesystem::create_symlink(replacement->SlavePath(), link);
  ASSERT_TRUE(ostrel_->WaitForLogLine("\u0421\u041e\u041c-порт " + link.string() + " снова открыт", 1, 15s));
  client.Send("after");
  EXPECT_EQ(replacement->Receive(5), "after");
  replacement->Send("back");
  EXPECT_EQ(client.Receive(4), "back");
  EXPECT_EQ(ostrel_->CountLogLines("снова открыт"), 1);
}

}  // namespace
}  // namespace ostrel::test

namespace ostrel::test {
namespace {

// A USB adapter plugged in after the start: its entry waits for it with the
// retry of a lost device and relays once it is there.
TEST_F(RelayTest, ADeviceMissingAtTheStartIsOpenedWhenItAppears) {
  const auto link = dir_ / "meter";
  const auto port = FreePort();
  Start(P(port) + ";0;1;" + link.string() + ";;\r\n");
  EXPECT_EQ(ostrel_->CountLogLines("Произошла ошибка при открытии \u0421\u041e\u041c-порта" + link.string()), 1)
      << ostrel_->ActivityLog();
  auto client = Connect(port);

  PtyDevice device;
  std::filesystem::create_symlink(device.SlavePath(), link);
  ASSERT_TRUE(ostrel_->WaitForLogLine("\u0421\u041e\u041c-порт " + link.string() + " снова открыт", 1, 15s))
      << ostrel_->ActivityLog();
  client.Send("ping");
  EXPECT_EQ(device.Receive(4), "ping");
  device.Send("pong");
  EXPECT_EQ(client.Receive(4), "pong");
}

}  // namespace
}  // namespace ostrel::test
