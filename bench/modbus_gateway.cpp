// ostrel_modbus_bench: transactions per second through a Modbus gateway
// entry against the same line through a raw serial entry.
//
//   ostrel_modbus_bench [--transactions N]
//
// Each line is a pseudo-terminal with a libmodbus RTU slave at 19200 8E1 on
// its far end (tests/e2e/modbus_bus.h), one for the raw entry and one alike
// for the gateway's. On a pseudo-terminal the bytes take
// no time, so a transaction through the gateway costs at least the raw
// relay's round trip plus the silence the line requires before each send
// (3.5 characters, 2.0 ms at 19200 8E1): that sum is the limit. Each master
// asks for 10 holding registers and waits for the answer before it asks
// again. Prints a markdown table.
#include "loopback.h"
#include "modbus/adu.h"
#include "modbus/line_timing.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const std::vector<std::uint8_t> kReadTen{0x03, 0x00, 0x10, 0x00, 0x0A};

struct Exchange {
  std::string request;
  std::size_t answer_size;
};

Exchange RtuExchange() {
  std::vector<std::uint8_t> frame;
  modbus::AppendRtuFrame(frame, 1, kReadTen);
  return {Text(frame), 5 + 20};
}

Exchange TcpExchange() {
  std::vector<std::uint8_t> frame;
  modbus::AppendTcpFrame(frame, 1, 1, kReadTen);
  return {Text(frame), 7 + 2 + 20};
}

// One master's transactions, one at a time; the seconds they took. A
// pause makes the master itself keep that silence after each answer before
// it asks again, as the gateway keeps it on the line.
double Run(std::uint16_t port, const Exchange& exchange, int transactions, Clock::duration pause = {}) {
  test::TcpClient client(port);
  test::WaitUntilAccepted(port);
  const auto transact = [&] {
    client.Send(exchange.request);
    if (client.Receive(exchange.answer_size).size() != exchange.answer_size) throw std::runtime_error("no answer");
    if (pause > Clock::duration::zero()) std::this_thread::sleep_until(Clock::now() + pause);
  };
  for (int i = 0; i < 20; ++i) transact();  // warm-up
  const auto start = Clock::now();
  for (int i = 0; i < transactions; ++i) transact();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machine's one-minute load average: the gateway's figures follow it.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string load;
  in >> load;
  return load.empty() ? "?" : load;
}

std::string Entry(std::uint16_t port, const std::string& target) {
  return std::to_string(port) + ";0;1;" + target + ";;\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  int transactions = 2000;
  if (argc == 3 && std::string(argv[1]) == "--transactions") transactions = std::atoi(argv[2]);
  try {
    const std::string load_at_start = LoadAverage();
    // Two lines alike, one for each service, since each opens its device
    // anew at its settings.
    test::ModbusBus raw_bus({1}), bus({1});
    if (!raw_bus.SlavesConnected() || !bus.SlavesConnected()) throw std::runtime_error("a slave did not open its terminal");
    const auto raw_port = test::FreePort();
    const modbus::LineTiming timing{19200, 11};
    const Clock::duration silence = timing.FrameSilence();
    double raw_seconds = 0, paced_seconds = 0;
    {
      test::TempDir dir;
      test::OstrelProcess raw(dir, Entry(raw_port, raw_bus.ServicePath() + ",19200E81"));
      raw.Start();
      if (!raw.WaitUntilRunning()) throw std::runtime_error("ostrel did not start");
      raw_seconds = Run(raw_port, RtuExchange(), transactions);
      paced_seconds = Run(raw_port, RtuExchange(), transactions, silence);
      raw.Stop();
    }
    const auto rtu_port = test::FreePort(), tcp_port = test::FreePort();
    test::TempDir dir;
    test::OstrelProcess gateway(dir, Entry(rtu_port, bus.ServicePath() + ",19200E81,modbus-rtu") +
                                         Entry(tcp_port, bus.ServicePath() + ",19200E81,modbus-tcp"));
    gateway.Start();
    if (!gateway.WaitUntilRunning()) throw std::runtime_error("ostrel did not start");
    const double rtu_seconds = Run(rtu_port, RtuExchange(), transactions);
    const double tcp_seconds = Run(tcp_port, TcpExchange(), transactions);
    // Four masters at once, two of each mode, each as many transactions as one alone.
    const auto four_start = Clock::now();
    std::vector<std::future<double>> masters;
    for (int m = 0; m < 4; ++m) {
      masters.push_back(std::async(std::launch::async, Run, m % 2 == 0 ? rtu_port : tcp_port,
                                   m % 2 == 0 ? RtuExchange() : TcpExchange(), transactions / 4, Clock::duration{}));
    }
    for (auto& master : masters) master.get();
    const double four_seconds = std::chrono::duration<double>(Clock::now() - four_start).count();

    const double silence_seconds = std::chrono::duration<double>(silence).count();
    const double raw_each = raw_seconds / transactions;
    const double limit_rate = 1.0 / (raw_each + silence_seconds);
    const double paced_rate = transactions / paced_seconds;
    const double rtu_rate = transactions / rtu_seconds, tcp_rate = transactions / tcp_seconds;
    const double four_rate = 4 * (transactions / 4) / four_seconds;
    std::printf("| figure | value |\n|---|---|\n");
    std::printf("| raw relay, one master | %.0f transactions/s (%.3f ms each) |\n", 1 / raw_each, raw_each * 1e3);
    std::printf("| required silence before each send | %.3f ms |\n", silence_seconds * 1e3);
    std::printf("| limit: raw round trip + silence | %.0f transactions/s |\n", limit_rate);
    std::printf("| raw relay, the master keeping the silence itself | %.0f transactions/s, %.3f x the limit |\n",
                paced_rate, paced_rate / limit_rate);
    std::printf("| modbus-rtu, one master | %.0f transactions/s, %.3f x the limit, %.3f x raw |\n", rtu_rate,
                rtu_rate / limit_rate, rtu_rate * raw_each);
    std::printf("| modbus-tcp, one master | %.0f transactions/s, %.3f x the limit, %.3f x raw |\n", tcp_rate,
                tcp_rate / limit_rate, tcp_rate * raw_each);
    std::printf("| four masters at once (2 rtu, 2 tcp), total | %.0f transactions/s, %.3f x one modbus-rtu master |\n",
                four_rate, four_rate / rtu_rate);
    std::printf("| time the gateway adds beyond the silence (modbus-rtu) | %.3f ms |\n",
                (rtu_seconds / transactions - raw_each - silence_seconds) * 1e3);
    std::printf("| time the gateway adds beyond the silence (modbus-tcp) | %.3f ms |\n",
                (tcp_seconds / transactions - raw_each - silence_seconds) * 1e3);
    std::printf("\n%d transactions per figure; load average %s at the start, %s at the end\n", transactions,
                load_at_start.c_str(), LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::cerr << "ostrel_modbus_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
