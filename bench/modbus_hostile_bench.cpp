// ostrel_modbus_hostile_bench: one good master on a gateway's line beside
// eight hostile clients, and what it keeps of its rate.
//
//   ostrel_modbus_hostile_bench [--seconds S] [--smoke]
//
// A slave on a pseudo-terminal answers reads of unit 1 within a millisecond
// and nothing else. A modbus-tcp and a modbus-rtu entry share its line
// (timeout 100 ms, quarantine=3). The good master, a libmodbus Modbus TCP
// master with one request at a time, reads blocks of 1 to 10 registers of
// unit 1 and checks every value. Its rate is taken alone, then beside:
//   noise:   eight clients of the RTU port sending random bytes as fast as
//            the socket takes them, each connecting again when closed;
//   dead:    eight Modbus TCP masters with four requests each always
//            waiting, each polling a unit that never answers;
//   both:    four of each.
// For each, the good master's answers per second and their ratio to its
// rate alone, the service's CPU, and how often the noise rule closed a
// client. A dead unit costs three timeouts before its quarantine, so its
// phase is timed after a settling time of 6 s (eight units' three timeouts,
// with the quiet after each, take 4.8 s of the line). Exits 1 when the good
// master got a wrong answer, or, unless --smoke (which only shows that it
// runs), kept less than half of its rate in any phase.
#include "loopback.h"
#include "modbus/adu.h"
#include "modbus/crc16.h"
#include "ostrel_process.h"
#include "process_usage.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint16_t Value(int r) { return static_cast<std::uint16_t>(5 * r + 1); }

// Answers well-framed reads of holding registers of unit 1; anything else
// on the line, a request to another unit or noise let through, is passed
// over a byte at a time, as a slave's receiver resynchronises.
void RunSlave(test::PtyDevice& line, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> held;
  while (!stop) {
    pollfd p{line.MasterFd(), POLLIN, 0};
    ::poll(&p, 1, 5);
    if (!(p.revents & POLLIN)) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::read(line.MasterFd(), buffer, sizeof buffer);
    if (n > 0) held.insert(held.end(), buffer, buffer + n);
    while (held.size() >= 8) {
      const std::span<const std::uint8_t> frame(held.data(), 8);
      const std::uint16_t crc = modbus::Crc16(frame.first(6));
      const bool read = frame[1] == 0x03 && frame[6] == (crc & 0xFF) && frame[7] == (crc >> 8);
      if (!read) {
        held.erase(held.begin());
        continue;
      }
      if (frame[0] == 1) {
        const int first = frame[2] << 8 | frame[3], count = frame[4] << 8 | frame[5];
        std::vector<std::uint8_t> pdu{0x03, static_cast<std::uint8_t>(2 * count)};
        for (int r = first; r < first + count; ++r) {
          pdu.push_back(static_cast<std::uint8_t>(Value(r) >> 8));
          pdu.push_back(static_cast<std::uint8_t>(Value(r)));
        }
        std::vector<std::uint8_t> answer;
        modbus::AppendRtuFrame(answer, 1, pdu);
        (void)!::write(line.MasterFd(), answer.data(), answer.size());
      }
      held.erase(held.begin(), held.begin() + 8);
    }
  }
}

struct GoodTally {
  std::atomic<long> answered{0}, failed{0}, wrong{0};
};

void RunGoodMaster(std::uint16_t port, GoodTally& tally, const std::atomic<bool>& stop) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  if (modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "the good master could not connect\n");
    ++tally.wrong;
    modbus_free(ctx);
    return;
  }
  modbus_set_response_timeout(ctx, 2, 0);
  modbus_set_slave(ctx, 1);
  std::mt19937 random(3);
  while (!stop) {
    const int first = static_cast<int>(random() % 1000), count = 1 + static_cast<int>(random() % 10);
    std::uint16_t values[10] = {};
    const int got = modbus_read_registers(ctx, first, count, values);
    if (got < 0) {
      ++tally.failed;
      modbus_flush(ctx);
      continue;
    }
    bool right = got == count;
    for (int i = 0; right && i < count; ++i) right = values[i] == Value(first + i);
    if (right) {
      ++tally.answered;
    } else {
      ++tally.wrong;
    }
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Random bytes as fast as the socket takes them; closed, it comes back.
void RunNoise(std::uint16_t port, int seed, std::atomic<long>& closed, const std::atomic<bool>& stop) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::vector<std::uint8_t> chunk(4096);
  while (!stop) {
    const int fd = Connect(port);
    if (fd < 0) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    while (!stop) {
      for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random());
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) break;
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) break;
    }
    ::close(fd);
    if (!stop) ++closed;
  }
}

// A Modbus TCP master polling a unit that never answers, four requests
// always waiting: each answer (0x0B) is followed by the next request.
void RunDeadPoller(std::uint16_t port, std::uint8_t unit, std::atomic<long>& answers, const std::atomic<bool>& stop) {
  const int fd = Connect(port);
  if (fd < 0) return;
  std::uint16_t transaction = 0;
  const auto ask = [&] {
    const std::uint8_t request[12] = {static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction),
                                      0, 0, 0, 6, unit, 0x03, 0, 0, 0, 1};
    ++transaction;
    (void)::send(fd, request, sizeof request, MSG_NOSIGNAL);
  };
  for (int i = 0; i < 4; ++i) ask();
  std::vector<std::uint8_t> held;
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    held.insert(held.end(), buffer, buffer + n);
    while (held.size() >= 7 && held.size() >= 6u + (held[4] << 8 | held[5])) {
      held.erase(held.begin(), held.begin() + 6 + (held[4] << 8 | held[5]));
      ++answers;
      ask();
    }
  }
  ::close(fd);
}

struct Phase {
  const char* name;
  int noise = 0;
  int dead = 0;
  double settle_s = 0;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    if (flag == "--smoke") smoke = true;
  }
  bench::RaiseOpenFileLimit();
  test::TempDir dir;
  test::PtyDevice line;
  const std::uint16_t tcp_port = test::FreePort(), rtu_port = test::FreePort();
  const std::string target = line.SlavePath() + ",19200E81";
  const std::string options = ",timeout=100,quarantine=3";
  test::OstrelProcess service(dir, std::to_string(tcp_port) + ";0;1;" + target + ",modbus-tcp" + options + ";;\r\n" +
                                       std::to_string(rtu_port) + ";0;1;" + target + ",modbus-rtu" + options + ";;\r\n");
  service.Start();
  if (!service.WaitUntilRunning()) {
    std::fprintf(stderr, "the service did not start:\n%s", service.ActivityLog().c_str());
    return 1;
  }
  std::atomic<bool> slave_stop{false}, good_stop{false};
  std::thread slave(RunSlave, std::ref(line), std::cref(slave_stop));
  GoodTally good;
  std::thread good_master(RunGoodMaster, tcp_port, std::ref(good), std::cref(good_stop));

  const std::vector<Phase> phases{{"alone"}, {"noise", 8, 0}, {"dead", 0, 8, 6}, {"both", 4, 4, 6}};
  std::printf("%-6s %12s %7s %9s %14s %16s\n", "phase", "answers/s", "ratio", "cpu %", "noise closes/s",
              "dead answers/s");
  double alone_rate = 0;
  int problems = 0;
  std::uint8_t next_dead_unit = 200;
  for (const Phase& phase : phases) {
    std::atomic<bool> stop{false};
    std::atomic<long> closed{0}, dead_answers{0};
    std::vector<std::thread> hostile;
    for (int i = 0; i < phase.noise; ++i) hostile.emplace_back(RunNoise, rtu_port, i + 1, std::ref(closed), std::cref(stop));
    // Units no earlier phase quarantined: each phase pays for its own.
    for (int i = 0; i < phase.dead; ++i) hostile.emplace_back(RunDeadPoller, tcp_port, next_dead_unit++, std::ref(dead_answers), std::cref(stop));
    std::this_thread::sleep_for(std::chrono::duration<double>(phase.settle_s + 0.5));

    const long answered_before = good.answered, closed_before = closed, dead_before = dead_answers;
    const auto cpu_before = bench::CpuTime(service.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = std::chrono::duration<double>(bench::CpuTime(service.Pid()) - cpu_before).count();
    const double rate = (good.answered - answered_before) / elapsed;
    const double closes = (closed - closed_before) / elapsed;
    const double dead_rate = (dead_answers - dead_before) / elapsed;
    stop = true;
    for (auto& thread : hostile) thread.join();

    if (alone_rate == 0) alone_rate = rate;
    const double ratio = alone_rate > 0 ? rate / alone_rate : 0;
    std::printf("%-6s %12.0f %7.2f %9.1f %14.0f %16.0f\n", phase.name, rate, ratio, 100 * cpu / elapsed, closes,
                dead_rate);
    std::fflush(stdout);
    if (!smoke && ratio < 0.5) {
      std::printf("FAIL: the good master kept %.2f of its rate beside %s\n", ratio, phase.name);
      ++problems;
    }
  }
  good_stop = true;
  good_master.join();
  slave_stop = true;
  slave.join();
  if (good.wrong > 0) {
    std::printf("FAIL: %ld wrong answers\n", good.wrong.load());
    ++problems;
  }
  std::printf("%s\n", problems == 0 ? "OK" : "FAILED");
  return problems == 0 ? 0 : 1;
}
