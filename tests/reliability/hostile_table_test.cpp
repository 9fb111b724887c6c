// Table files that no configurator would write: the service starts, logs the
// endpoints that fail, and relays for the entries that work.
#include "running_service.h"

#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::test {
namespace {

const std::string kSocketFailed = "Произошла ошибка при открытии сокета порт ";
const std::string kComFailed = "Произошла ошибка при открытии \u0421\u041e\u041c-порта";

// A client on from sends; a client on each of to receives it.
struct Route {
  std::uint16_t from;
  std::vector<std::uint16_t> to;
};

// A client on port and device talk both ways.
struct SerialRoute {
  std::uint16_t port;
  std::size_t device;
};

struct Plan {
  std::string table;
  std::vector<std::pair<std::string, int>> log_lines;  // text, lines that hold it
  // A failure repeated so often that the log counts most of its lines
  // instead of writing them: its text and how many times it happened.
  std::pair<std::string, int> repeated_line;
  std::vector<Route> routes;
  std::vector<SerialRoute> serial_routes;
  std::vector<std::uint16_t> open_ports;
  std::vector<std::uint16_t> closed_ports;
};

using Devices = std::vector<std::unique_ptr<PtyDevice>>;

const std::string& NewDevice(Devices& devices) {
  devices.push_back(std::make_unique<PtyDevice>());
  return devices.back()->SlavePath();
}

Plan TenThousandLines(Devices& devices) {
  const auto [in, out, serial] = FreePorts<3>();
  Plan plan;
  plan.table = P(in) + ";0;2;" + P(out) + ";first;\r\n";
  // Lines 2 to 9,999 repeat the first port with kinds that relay nowhere:
  // each listener fails alone.
  const char* const kinds[] = {"0", "3", "-1", "x"};
  for (int line = 2; line < 10000; ++line) {
    plan.table += P(in) + ";" + std::to_string(line) + ";" + kinds[line % 4] + ";x;line \xff" +
                  std::to_string(line) + ";\r\n";
  }
  plan.table += P(serial) + ";0;1;" + NewDevice(devices) + ";last;\r\n";
  // Each failure is logged, but a log takes only a few identical lines a
  // second: the rest are counted in one line once that second is over.
  plan.log_lines = {{kComFailed, 0}};
  plan.repeated_line = {kSocketFailed + P(in), 9998};
  plan.routes = {{in, {out}}, {out, {in}}};
  plan.serial_routes = {{serial, 0}};
  return plan;
}

Plan MebibyteLines(Devices& devices) {
  const auto [in, out, serial, long_name] = FreePorts<4>();
  const std::string mebibyte(1 << 20, 'm');
  Plan plan;
  plan.table = P(in) + ";0;2;" + P(out) + ";" + mebibyte + ";\r\n" +  // a long comment
               std::string(1 << 20, '7') + "\r\n" +                  // a number far too long: port 0
               std::string(1 << 20, ';') + "\r\n" +                  // fields without end
               P(long_name) + ";0;1;/dev/" + mebibyte + ";;\r\n" +    // a port name far too long
               P(serial) + ";0;1;" + NewDevice(devices) + ";;\r\n";
  plan.log_lines = {{kComFailed + "/dev/" + mebibyte, 1}, {kSocketFailed, 0}};
  plan.routes = {{in, {out}}, {out, {in}}};
  plan.serial_routes = {{serial, 0}};
  return plan;
}

Plan NulBytes(Devices&) {
  const auto [in, out, after_in, after_out] = FreePorts<4>();
  Plan plan;
  // The text ends at the first NUL: the comment is cut and the line after
  // it is no entry.
  plan.table = P(in) + ";0;2;" + P(out) + ";co" + std::string(1, '\0') + "mment;\r\n" + P(after_in) + ";0;2;" +
               P(after_out) + ";;\r\n";
  plan.routes = {{in, {out}}, {out, {in}}};
  plan.closed_ports = {after_in, after_out};
  plan.log_lines = {{kSocketFailed, 0}};
  return plan;
}

Plan InvalidUtf8(Devices& devices) {
  const auto [in, out, broken, serial] = FreePorts<4>();
  Plan plan;
  plan.table = P(in) + ";0;2;" + P(out) + ";\xff\xfe\xc3\x28\xed\xa0\x80;\r\n" + P(broken) +
               ";0;1;/dev/\xc0\xaf\xff;\x80;\r\n" + P(serial) + ";0;1;" + NewDevice(devices) + ";\xf8\x88\x80;\r\n";
  plan.log_lines = {{kComFailed + "/dev/\xc0\xaf\xff", 1}};
  plan.routes = {{in, {out}}, {out, {in}}};
  plan.serial_routes = {{serial, 0}};
  return plan;
}

Plan MixedLineEnds(Devices& devices) {
  const auto [a_in, a_out, b_in, b_out, c, d_in, d_out] = FreePorts<7>();
  Plan plan;
  // CR alone, LF alone, LF then CR (an empty line between), CR LF, and no
  // break after the last line.
  plan.table = P(a_in) + ";0;2;" + P(a_out) + ";a\r" + P(b_in) + ";0;2;" + P(b_out) + ";b\n\r" + P(c) + ";0;1;" +
               NewDevice(devices) + ";c\r\n" + P(d_in) + ";0;2;" + P(d_out) + ";d";
  plan.routes = {{a_in, {a_out}}, {b_out, {b_in}}, {d_in, {d_out}}, {d_out, {d_in}}};
  plan.serial_routes = {{c, 0}};
  plan.log_lines = {{kSocketFailed, 0}, {kComFailed, 0}};
  return plan;
}

Plan PortsOutOfRange(Devices&) {
  const auto [low, server, in, out] = FreePorts<4>();
  Plan plan;
  // 65536 + low and a server port below zero are past the range of ports;
  // values beyond 32 bits are no number at all, so 0.
  plan.table = P(65536 + low) + ";0;2;" + P(server - 65536) + ";;\r\n" + "4294967296;0;2;99999999999999999999;;\r\n" +
               P(in) + ";0;2;" + P(out) + ";;\r\n";
  // A port field that names no port opens nothing, neither the low 16 bits
  // nor a port the system picks, and says so.
  plan.closed_ports = {low, server};
  plan.routes = {{in, {out}}, {out, {in}}};
  plan.log_lines = {{kSocketFailed, 0},
                    {"Запись 1: поле 1 (" + P(65536 + low) + ") не номер порта", 1},
                    {"Запись 1: поле 4 (" + P(server - 65536) + ") не номер порта", 1},
                    {"Запись 2: поле 1 (0) не номер порта", 1},
                    {"Запись 2: поле 4 (0) не номер порта", 1}};
  return plan;
}

Plan DuplicatePorts(Devices&) {
  const auto [in, out, other_out, other_in] = FreePorts<4>();
  Plan plan;
  // Entry 2 repeats entry 1's device port, entry 3 its server port.
  plan.table = P(in) + ";0;2;" + P(out) + ";;\r\n" + P(in) + ";0;2;" + P(other_out) + ";;\r\n" + P(other_in) +
               ";0;2;" + P(out) + ";;\r\n";
  plan.log_lines = {{kSocketFailed + P(in), 1}, {kSocketFailed + P(out), 1}};
  // Both entries with the device port take its data; both entries with the
  // server port give theirs to their device sides.
  plan.routes = {{in, {out, other_out}}, {out, {in, other_in}}};
  return plan;
}

struct HostileCase {
  const char* name;
  std::function<Plan(Devices&)> plan;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Lines of the activity log that hold text, and the repeats of it that the
// log counted instead, once they add up to times or 5 s have passed.
std::pair<int, int> WaitForRepeats(const OstrelProcess& ostrel, const std::string& text, int times) {
  const std::string summary = "Пропущено повторов: ";
  const std::string of = ", строка: " + text;
  std::pair<int, int> found;
  const auto until = std::chrono::steady_clock::now() + 5s;
  do {
    found = {0, 0};
    for (const auto& message : ostrel.ActivityLogMessages()) {
      if (message.starts_with(summary) && message.ends_with(of)) {
        found.second += std::stoi(message.substr(summary.size()));
      } else if (message == text) {
        ++found.first;
      }
    }
    if (found.first + found.second >= times) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return found;
}

class HostileTableTest : public RunningService, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTableTest, ServiceStartsLogsWhatFailsAndRelaysWhatWorks) {
  Devices devices;
  const Plan plan = GetParam().plan(devices);
  Start(plan.table, 60s);
  if (const auto& [text, times] = plan.repeated_line; times > 0) {
    const auto [written, left_out] = WaitForRepeats(*ostrel_, text, times);
    EXPECT_EQ(written + left_out, times) << ostrel_->ActivityLog().substr(0, 2000);
    EXPECT_LT(written, 100);
  }
  for (const auto& [text, count] : plan.log_lines) {
    EXPECT_EQ(ostrel_->CountLogLines(text), count) << text.substr(0, 80);
  }
  for (const auto& route : plan.routes) {
    std::vector<TcpClient> receivers;
    for (const auto port : route.to) receivers.push_back(Connect(port));
    auto sender = Connect(route.from);
    const std::string message = "from " + P(route.from);
    sender.Send(message);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
      EXPECT_EQ(receivers[i].Receive(message.size()), message) << route.from << " -> " << route.to[i];
    }
  }
  for (const auto& route : plan.serial_routes) {
    auto client = Connect(route.port);
    client.Send("to the device");
    EXPECT_EQ(devices[route.device]->Receive(13), "to the device") << route.port;
    devices[route.device]->Send("to the client");
    EXPECT_EQ(client.Receive(13), "to the client") << route.port;
  }
  for (const auto port : plan.open_ports) EXPECT_TRUE(PortAcceptsConnections(port)) << port;
  for (const auto port : plan.closed_ports) EXPECT_FALSE(PortAcceptsConnections(port)) << port;
  EXPECT_EQ(ostrel_->Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileTableTest,
                         ::testing::Values(HostileCase{"TenThousandLines", TenThousandLines},
                                           HostileCase{"MebibyteLines", MebibyteLines},
                                           HostileCase{"NulBytes", NulBytes}, HostileCase{"InvalidUtf8", InvalidUtf8},
                                           HostileCase{"MixedLineEnds", MixedLineEnds},
                                           HostileCase{"PortsOutOfRange", PortsOutOfRange},
                                           HostileCase{"DuplicatePorts", DuplicatePorts}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::test
