// ostrel_modbus_fault_soak: masters on one line through ostrel, with a slave
// that misbehaves, for as long as asked.
//
//   ostrel_modbus_fault_soak --minutes N [--late PERCENT] [--repeat PERCENT]
//
// The slave sits on a pseudo-terminal behind a modbus-tcp and a modbus-rtu
// entry of the same line (timeout 200 ms). It answers reads of holding
// registers, register r holding (7r + 3) mod 65536; of its answers, --late
// percent (10 by default) come 250 ms late, past the timeout, and --repeat
// percent (1) are sent a second time 30 ms later, with twelve registers, more than
// any request asks for, while the next request is on the line. Two masters, a libmodbus Modbus TCP
// master and a client speaking RTU frames over TCP, read blocks of random
// place and size (1 to 10 registers) as fast as they are answered and check
// every value. A wrong value with a good CRC, the one thing a gateway must
// never give, fails the run; a request that fails (0x0B, or silence for
// RTU) is counted. At the end the service's counters must add up. Exits 0
// when no master got a wrong answer and the sums held.
#include "loopback.h"
#include "modbus/adu.h"
#include "ostrel_process.h"
#include "service_status.h"
#include "temp_dir.h"

#include <modbus/modbus.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint16_t Value(int r) { return static_cast<std::uint16_t>(7 * r + 3); }

struct Tally {
  std::atomic<long> asked{0}, answered{0}, failed{0}, wrong{0};
};

// Reads requests off the line one by one and answers them, some late and
// some twice.
void RunSlave(test::PtyDevice& line, int late_percent, int repeat_percent, const std::atomic<bool>& stop) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> held;
  struct Pending {
    Clock::time_point at;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Pending> pending;
  while (!stop) {
    pollfd p{line.MasterFd(), POLLIN, 0};
    ::poll(&p, 1, 2);
    if (p.revents & POLLIN) {
      std::uint8_t buffer[512];
      const ssize_t n = ::read(line.MasterFd(), buffer, sizeof buffer);
      if (n > 0) held.insert(held.end(), buffer, buffer + n);
    }
    // Every request here is a read of holding registers: 8 bytes.
    while (held.size() >= 8) {
      const std::vector<std::uint8_t> request(held.begin(), held.begin() + 8);
      held.erase(held.begin(), held.begin() + 8);
      const int first = request[2] << 8 | request[3], count = request[4] << 8 | request[5];
      std::vector<std::uint8_t> pdu{0x03, static_cast<std::uint8_t>(2 * count)};
      for (int r = first; r < first + count; ++r) {
        pdu.push_back(static_cast<std::uint8_t>(Value(r) >> 8));
        pdu.push_back(static_cast<std::uint8_t>(Value(r)));
      }
      std::vector<std::uint8_t> answer;
      modbus::AppendRtuFrame(answer, request[0], pdu);
      const auto now = Clock::now();
      const int dice = static_cast<int>(random() % 100);
      if (dice < late_percent) {
        pending.push_back({now + 250ms, answer});
      } else {
        pending.push_back({now + 2ms, answer});
        if (dice < late_percent + repeat_percent) {
          // The repeat comes with twelve registers, a size no request here
          // expects. One of the same size as the next request's answer no
          // rule on the wire tells apart; guard= is for those.
          std::vector<std::uint8_t> longer = pdu;
          longer.resize(2 + 2 * 12, 0);
          longer[1] = 2 * 12;
          std::vector<std::uint8_t> repeat;
          modbus::AppendRtuFrame(repeat, request[0], longer);
          pending.push_back({now + 32ms, repeat});
        }
      }
    }
    const auto now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->at > now) {
        ++it;
        continue;
      }
      (void)!::write(line.MasterFd(), it->bytes.data(), it->bytes.size());
      it = pending.erase(it);
    }
  }
}

void RunTcpMaster(std::uint16_t port, Tally& tally, const std::atomic<bool>& stop) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  if (modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "the Modbus TCP master could not connect\n");
    ++tally.wrong;
    return;
  }
  modbus_set_response_timeout(ctx, 2, 0);
  modbus_set_slave(ctx, 1);
  std::mt19937 random(11);
  while (!stop) {
    const int first = static_cast<int>(random() % 1000), count = 1 + static_cast<int>(random() % 10);
    std::uint16_t values[10] = {};
    ++tally.asked;
    const int got = modbus_read_registers(ctx, first, count, values);
    if (got < 0) {
      ++tally.failed;
      // A master that timed out itself drops what comes late, as SCADA does.
      if (errno != EMBXGTAR && errno != EMBXGPATH) modbus_flush(ctx);
      continue;
    }
    bool right = got == count;
    for (int i = 0; right && i < count; ++i) right = values[i] == Value(first + i);
    if (right) {
      ++tally.answered;
    } else {
      ++tally.wrong;
      std::fprintf(stderr, "Modbus TCP master: a wrong answer to %d registers at %d\n", count, first);
    }
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

void RunRtuMaster(std::uint16_t port, Tally& tally, const std::atomic<bool>& stop) {
  test::TcpClient client(port);
  std::mt19937 random(13);
  while (!stop) {
    const int first = static_cast<int>(random() % 1000), count = 1 + static_cast<int>(random() % 10);
    const std::vector<std::uint8_t> pdu{0x03, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
                                        0, static_cast<std::uint8_t>(count)};
    std::vector<std::uint8_t> request;
    modbus::AppendRtuFrame(request, 1, pdu);
    std::vector<std::uint8_t> expected_pdu{0x03, static_cast<std::uint8_t>(2 * count)};
    for (int r = first; r < first + count; ++r) {
      expected_pdu.push_back(static_cast<std::uint8_t>(Value(r) >> 8));
      expected_pdu.push_back(static_cast<std::uint8_t>(Value(r)));
    }
    std::vector<std::uint8_t> expected;
    modbus::AppendRtuFrame(expected, 1, expected_pdu);
    ++tally.asked;
    client.Send(std::string(request.begin(), request.end()));
    // An RTU master waits its own timeout, longer than the line's, and then
    // asks again; whatever comes is the answer to what it asked last.
    const std::string got = client.Receive(expected.size(), 700ms);
    if (got.empty()) {
      ++tally.failed;
    } else if (got == std::string(expected.begin(), expected.end())) {
      ++tally.answered;
    } else {
      ++tally.wrong;
      std::string shown;
      for (const char c : got) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        shown += hex;
      }
      std::fprintf(stderr, "RTU master: a wrong answer to %d registers at %d: %s\n", count, first, shown.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 1;
  int late = 10, repeat = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--minutes") minutes = std::atof(argv[i + 1]);
    if (flag == "--late") late = std::atoi(argv[i + 1]);
    if (flag == "--repeat") repeat = std::atoi(argv[i + 1]);
  }
  test::TempDir dir;
  test::PtyDevice line;
  const std::uint16_t tcp_port = test::FreePort(), rtu_port = test::FreePort();
  const std::string target = line.SlavePath() + ",19200E81";
  test::OstrelProcess service(dir, std::to_string(tcp_port) + ";0;1;" + target + ",modbus-tcp,timeout=200;;\r\n" +
                                       std::to_string(rtu_port) + ";0;1;" + target + ",modbus-rtu,timeout=200;;\r\n");
  service.Start();
  if (!service.WaitUntilRunning()) {
    std::fprintf(stderr, "the service did not start:\n%s", service.ActivityLog().c_str());
    return 1;
  }
  std::atomic<bool> stop{false}, slave_stop{false};
  Tally tcp, rtu;
  std::thread slave(RunSlave, std::ref(line), late, repeat, std::cref(slave_stop));
  std::thread tcp_master(RunTcpMaster, tcp_port, std::ref(tcp), std::cref(stop));
  std::thread rtu_master(RunRtuMaster, rtu_port, std::ref(rtu), std::cref(stop));
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double, std::ratio<60>>(minutes));
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::seconds(10), until - Clock::now()));
    std::printf("tcp: %ld asked, %ld right, %ld failed, %ld wrong; rtu: %ld asked, %ld right, %ld failed, %ld wrong\n",
                tcp.asked.load(), tcp.answered.load(), tcp.failed.load(), tcp.wrong.load(), rtu.asked.load(),
                rtu.answered.load(), rtu.failed.load(), rtu.wrong.load());
    std::fflush(stdout);
  }
  stop = true;
  tcp_master.join();
  rtu_master.join();
  std::this_thread::sleep_for(1s);  // the last late answers
  slave_stop = true;
  slave.join();

  int problems = 0;
  if (tcp.wrong + rtu.wrong > 0) {
    std::printf("FAIL: %ld wrong answers\n", tcp.wrong.load() + rtu.wrong.load());
    ++problems;
  }
  const auto status = test::StatusOf(service);
  if (!status) {
    std::printf("FAIL: no status\n");
    return 1;
  }
  const auto& m = (*status)["entries"][0]["modbus"];
  const auto n = [&](const char* key) { return m[key].get<long>(); };
  std::printf("line: received %ld, requests %ld, responses %ld, timeouts %ld, crc_errors %ld, stale %ld, guarded %ld, "
              "superseded %ld, replaced %ld\n",
              n("received"), n("requests"), n("responses"), n("timeouts"), n("crc_errors"), n("stale"), n("guarded"),
              n("superseded"), n("replaced"));
  if (n("received") != n("requests") + n("refused") + n("replaced") + n("failed_fast") + n("dropped")) {
    std::printf("FAIL: the received requests do not add up\n");
    ++problems;
  }
  if (n("requests") != n("responses") + n("crc_errors") + n("timeouts") + n("broadcasts")) {
    std::printf("FAIL: the requests sent do not add up\n");
    ++problems;
  }
  if (late > 0 && n("timeouts") == 0) {
    std::printf("FAIL: a slave late %d%% of the time never timed out\n", late);
    ++problems;
  }
  std::printf("%s\n", problems == 0 ? "OK" : "FAILED");
  return problems == 0 ? 0 : 1;
}
