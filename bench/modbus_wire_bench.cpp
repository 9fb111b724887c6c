// ostrel_modbus_wire_bench: the gateway on a line that takes the time a real
// one takes. A wire simulator (wire_simulator.h) sits between the gateway's
// device and a libmodbus RTU slave, passing each byte at the line's speed
// and the slave's answer after a fixed turnaround; 1, 4 and 16 masters read
// 1 or 10 holding registers as fast as they are answered, through a
// modbus-rtu and a modbus-tcp entry, at 19200 8E1 and 115200 8N1. Each
// figure is set against the line's limit: request and answer bytes at the
// line's bits per character, the 3.5 characters of silence before each
// request and the turnaround.
//
//   ostrel_modbus_wire_bench [--seconds S]
#include "loopback.h"
#include "modbus/adu.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "temp_dir.h"
#include "wire_simulator.h"

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTurnaround = 1ms;

struct Line {
  const char* name;
  unsigned baud;
  char parity;
  unsigned bits;  // per character
};

// Transactions a second the wire allows for one read of count registers.
double Limit(const Line& line, int count) {
  const double char_s = static_cast<double>(line.bits) / line.baud;
  const double silence = line.baud > 19200 ? 1.75e-3 : 3.5 * char_s;
  const double bytes = 8 + 5 + 2.0 * count;
  return 1.0 / (bytes * char_s + silence + std::chrono::duration<double>(kTurnaround).count());
}

// Reads for the time given; returns the answers that were right.
long TcpMaster(std::uint16_t port, int count, Clock::time_point until) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  long right = 0;
  if (modbus_connect(ctx) == 0) {
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 5, 0);
    std::uint16_t values[10];
    while (Clock::now() < until) {
      if (modbus_read_registers(ctx, 0, count, values) == count && values[0] == 1000) ++right;
    }
  }
  modbus_close(ctx);
  modbus_free(ctx);
  return right;
}

long RtuMaster(std::uint16_t port, int count, Clock::time_point until) {
  test::TcpClient client(port);
  const std::vector<std::uint8_t> pdu{0x03, 0, 0, 0, static_cast<std::uint8_t>(count)};
  std::vector<std::uint8_t> frame;
  modbus::AppendRtuFrame(frame, 1, pdu);
  const std::string request(frame.begin(), frame.end());
  const std::size_t answer = 5 + 2 * static_cast<std::size_t>(count);
  long right = 0;
  while (Clock::now() < until) {
    client.Send(request);
    if (client.Receive(answer, 5s).size() == answer) ++right;
  }
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  const Line lines[] = {{"19200 8E1", 19200, 'E', 11}, {"115200 8N1", 115200, 'N', 10}};
  std::printf("| line | registers | mode | masters | transactions/s | limit | against the limit | against one master |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Line& line : lines) {
    for (const int count : {1, 10}) {
      for (const bool tcp : {false, true}) {
        double one = 0;
        for (const int masters : {1, 4, 16}) {
          test::WireSimulator wire(line.baud, line.bits, kTurnaround);
          test::ModbusSlave slave(wire.FarPath(), 1, 200ms, static_cast<int>(line.baud), line.parity);
          test::TempDir dir;
          const std::uint16_t port = test::FreePort();
          const std::string settings = std::to_string(line.baud) + (line.parity == 'E' ? "E81" : "N81");
          test::OstrelProcess service(dir, std::to_string(port) + ";0;1;" + wire.NearPath() + "," + settings +
                                               (tcp ? ",modbus-tcp" : ",modbus-rtu") + ";;\r\n");
          service.Start();
          if (!service.WaitUntilRunning()) {
            std::fprintf(stderr, "the service did not start\n");
            return 1;
          }
          std::this_thread::sleep_for(300ms);  // past the quiet after the device opens
          const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(seconds));
          std::atomic<long> right{0};
          std::vector<std::thread> threads;
          const auto start = Clock::now();
          for (int m = 0; m < masters; ++m) {
            threads.emplace_back([&] { right += tcp ? TcpMaster(port, count, until) : RtuMaster(port, count, until); });
          }
          for (auto& t : threads) t.join();
          const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
          const double rate = static_cast<double>(right) / elapsed;
          if (masters == 1) one = rate;
          std::printf("| %s | %d | %s | %d | %.1f | %.1f | %.3f | %.3f |%s\n", line.name, count,
                      tcp ? "modbus-tcp" : "modbus-rtu", masters, rate, Limit(line, count), rate / Limit(line, count),
                      one > 0 ? rate / one : 0.0,
                      wire.Collisions() > 0 ? " collisions!" : "");
          std::fflush(stdout);
          service.Stop();
        }
      }
    }
  }
  return 0;
}
