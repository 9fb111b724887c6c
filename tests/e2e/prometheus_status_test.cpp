// `ostrel /status /prometheus` against the real service and a real table:
// clients, a serial line that is lost and comes back, a port that is taken,
// and the service stopped. promtool judges every output.
#include "loopback.h"
#include "ostrel_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace ostrel::test {
namespace {

// The status command's output is turned into a map of series and values that the tests can compare
// at different moments. Ask runs the command once and collects its exit code, text, samples and
// format complaints; AskUntil repeats that, because the service notices traffic and lost lines in
// its own time. Series builds the exact key that Value then looks up. Each test starts a service,
// moves bytes of known length through it, keeps one snapshot, changes something and checks a later
// snapshot against the first.
struct Metrics {
  int exit_code = -1;
  std::string text;
  std::map<std::string, std::string> series;  // name{labels} -> value
  std::string problems;                       // what promtool or the line check found
};

// One run of `ostrel /status /prometheus` from a copy of the program of its
// own, as a monitoring timer runs it beside the service.
Metrics Ask(const OstrelProcess& service, const TempDir& dir) {
  OstrelProcess command(dir, std::nullopt);
  Metrics m;
  // The command has a folder of its own, so RUNTIME_DIRECTORY is what points it at the running
  // service.
  m.exit_code = command.RunToCompletion({"/status", "/prometheus"},
                                        {{"RUNTIME_DIRECTORY", service.RuntimeFolder().string()}});
  m.text = command.Stdout();
  const auto file = dir.Path() / "ostrel.prom";
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before promtool reads it.
  std::ofstream(file, std::ios::binary) << m.text;
  const auto said = dir.Path() / "promtool.txt";
  // The order of the redirections matters: standard error is joined to standard output after that
  // already goes to the file, so both end up there.
  const std::string lint = "promtool check metrics < '" + file.string() + "' > '" + said.string() + "' 2>&1";
  const int rc = std::system(lint.c_str());
  std::ifstream in(said);
  std::stringstream words;
  words << in.rdbuf();
  // Any output counts as a problem, even with exit code 0. A promtool that cannot be run gives a
  // non-zero code, so it fails the test too.
  if (rc != 0 || !words.str().empty()) m.problems += "promtool: " + words.str() + "\n";
  // A sample is a series and a value, no time stamp; a series comes once.
  static const std::regex kSample(R"(([a-z_]+(\{.*\})?) ([0-9.e+]+))");
  std::istringstream lines(m.text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    std::smatch match;
    // The whole line must match: "ostrel_up 1" gives the key "ostrel_up" and the value "1", while
    // a second number after the value, or an empty line, is reported.
    if (!std::regex_match(line, match, kSample)) {
      m.problems += "not a sample without time stamp: " + line + "\n";
    } else if (!m.series.emplace(match[1], match[3]).second) {
      // emplace leaves the first value in the map, so a repeated series shows up only here.
      m.problems += "twice: " + line + "\n";
    }
  }
  return m;
}

// "(none)" keeps a missing series apart from one that reads 0. It is not a number, so callers must
// rule it out before std::stoull, which would throw.
std::string Value(const Metrics& m, const std::string& series) {
  const auto it = m.series.find(series);
  return it == m.series.end() ? "(none)" : it->second;
}

// Asks until the condition holds, for at most 15 s.
Metrics AskUntil(const OstrelProcess& service, const TempDir& dir, const std::function<bool(const Metrics&)>& ok) {
  // The deadline is looked at only after a probe, so the command runs at least once.
  const auto until = std::chrono::steady_clock::now() + 15s;
  Metrics m;
  do {
    m = Ask(service, dir);
    if (ok(m)) return m;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < until);
  // A timeout is not reported here: the last snapshot comes back, and the caller must check the
  // value it waited for.
  return m;
}

// The result has to equal the printed text, label order included. Port 5000, target "/tmp/lost"
// and state "open" give name{port="5000",target="/tmp/lost",state="open"}; an empty state leaves
// that label out.
std::string Series(const std::string& name, std::uint16_t port, const std::string& target,
                   const std::string& state = "") {
  std::string s = name + "{port=\"" + std::to_string(port) + "\",target=\"" + target + "\"";
  if (!state.empty()) s += ",state=\"" + state + "\"";
  return s + "}";
}

TEST(PrometheusStatus, ARunningTableWithClientsALostLineAndATakenPort) {
  TempDir service_dir, command_dir;
  auto meter = std::make_unique<PtyDevice>();
  auto vanishing = std::make_unique<PtyDevice>();
  // The table names links instead of the devices, so another pseudo-terminal can later take over
  // the same path and the same target label.
  const auto meter_link = (service_dir.Path() / "meter").string();
  const auto lost_link = (service_dir.Path() / "lost").string();
  std::filesystem::create_symlink(meter->SlavePath(), meter_link);
  std::filesystem::create_symlink(vanishing->SlavePath(), lost_link);
  const std::uint16_t serial_in = FreePort(), lost_in = FreePort(), taken_in = FreePort(), server_in = FreePort();
  // The port is occupied before the service starts, so that its listener there fails.
  PortBlocker taken(taken_in);
  const auto P = [](std::uint16_t p) { return std::to_string(p); };
  OstrelProcess service(service_dir, P(serial_in) + ";0;1;" + meter_link + ";;\r\n" + P(lost_in) + ";0;1;" +
                                         lost_link + ";;\r\n" + P(taken_in) + ";0;2;" + P(server_in) + ";;\r\n");
  service.Start();
  ASSERT_TRUE(service.WaitUntilRunning());

  TcpClient client(serial_in);
  // Four bytes go in and five come back, so counters with the directions swapped would not pass.
  client.Send("ping");
  ASSERT_EQ(meter->Receive(4), "ping");
  meter->Send("pong!");
  ASSERT_EQ(client.Receive(5), "pong!");
  vanishing->Close();
  // With the link gone the path leads nowhere, which keeps the line lost until the test makes a
  // new link.
  std::filesystem::remove(lost_link);

  const auto lost_state = Series("ostrel_serial_state", lost_in, lost_link, "lost");
  const auto first = AskUntil(service, command_dir, [&](const Metrics& m) { return Value(m, lost_state) == "1"; });
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.problems, "") << first.text;
  const std::map<std::string, std::string> expected = {
      {"ostrel_up", "1"},
      {"ostrel_clients", "1"},
      {"ostrel_build_info{version=\"" OSTREL_TEST_VERSION "\"}", "1"},
      {Series("ostrel_listener_state", serial_in, meter_link, "listening"), "1"},
      {Series("ostrel_listener_state", taken_in, P(server_in), "failed"), "1"},
      {Series("ostrel_listener_state", taken_in, P(server_in), "listening"), "0"},
      {Series("ostrel_server_listener_state", taken_in, P(server_in), "listening"), "1"},
      {Series("ostrel_serial_state", serial_in, meter_link, "open"), "1"},
      {lost_state, "1"},
      {Series("ostrel_serial_state", lost_in, lost_link, "open"), "0"},
      {Series("ostrel_serial_losses_total", lost_in, lost_link), "1"},
      {Series("ostrel_entry_clients", serial_in, meter_link), "1"},
      {Series("ostrel_from_clients_bytes_total", serial_in, meter_link), "4"},
      {Series("ostrel_to_clients_bytes_total", serial_in, meter_link), "5"},
  };
  for (const auto& [series, value] : expected) {
    EXPECT_EQ(Value(first, series), value) << series << "\n" << first.text;
  }
  // The series must be absent; a value of 0 would be wrong here.
  EXPECT_EQ(first.series.count(Series("ostrel_serial_state", taken_in, P(server_in), "open")), 0u)
      << "a TCP entry has no serial port\n" << first.text;

  // The line comes back: it is counted, and no counter goes down.
  auto replacement = std::make_unique<PtyDevice>();
  std::filesystem::create_symlink(replacement->SlavePath(), lost_link);
  const auto reopened = Series("ostrel_serial_reopens_total", lost_in, lost_link);
  const auto second = AskUntil(service, command_dir, [&](const Metrics& m) { return Value(m, reopened) == "1"; });
  EXPECT_EQ(second.problems, "") << second.text;
  EXPECT_EQ(Value(second, Series("ostrel_serial_state", lost_in, lost_link, "open")), "1") << second.text;
  for (const auto& [series, value] : first.series) {
    if (series.find("_total{") == std::string::npos) continue;
    // This must stop the test on a missing series, since at() below would throw.
    ASSERT_TRUE(second.series.contains(series)) << series << "\n" << second.text;
    // The values are compared as numbers because as text "10" sorts before "9". Equal is fine, as
    // an idle counter stays put.
    EXPECT_GE(std::stoull(second.series.at(series)), std::stoull(value)) << series;
  }

  // Stopped, it says so, and nothing else.
  EXPECT_EQ(service.Stop(), 0);
  const auto stopped = Ask(service, command_dir);
  EXPECT_EQ(stopped.exit_code, 3);
  EXPECT_EQ(stopped.problems, "") << stopped.text;
  // Comparing the whole map makes any leftover series fail.
  EXPECT_EQ(stopped.series, (std::map<std::string, std::string>{{"ostrel_up", "0"}})) << stopped.text;
}

// A reload that inserts a line above the others shifts every entry number;
// the series of the entries that stay keep their labels and their counts.
TEST(PrometheusStatus, CountersOnlyGrowAcrossAReload) {
  TempDir service_dir, command_dir;
  PtyDevice meter;
  const auto meter_link = (service_dir.Path() / "meter").string();
  std::filesystem::create_symlink(meter.SlavePath(), meter_link);
  const std::uint16_t serial_in = FreePort(), device_in = FreePort(), server_in = FreePort(), new_in = FreePort(),
                      new_server = FreePort();
  const auto P = [](std::uint16_t p) { return std::to_string(p); };
  // The same text is written again for the reload, so these two entries stay unchanged and only
  // their position moves.
  const std::string kept = P(serial_in) + ";0;1;" + meter_link + ";;\r\n" + P(device_in) + ";0;2;" + P(server_in) + ";;\r\n";
  OstrelProcess service(service_dir, kept);
  service.Start();
  ASSERT_TRUE(service.WaitUntilRunning());

  TcpClient client(serial_in), device(device_in), server(server_in);
  client.Send("ping");
  ASSERT_EQ(meter.Receive(4), "ping");
  meter.Send("pong!");
  ASSERT_EQ(client.Receive(5), "pong!");
  // The server side's connection may not be known yet: probe until it is.
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::string through;
  while (through.empty() && std::chrono::steady_clock::now() < until) {
    // Several probes may be sent before one arrives, so the test asks only that something came
    // through, not how much.
    device.Send("x");
    through = server.ReceiveFor(100ms);
  }
  ASSERT_FALSE(through.empty());
  server.Send("answer");
  ASSERT_EQ(device.Receive(6), "answer");
  const auto tcp_to = Series("ostrel_to_clients_bytes_total", device_in, P(server_in));
  const auto counted = AskUntil(service, command_dir, [&](const Metrics& m) {
    // The first half guards std::stoull against "(none)"; six is the length of "answer".
    return Value(m, tcp_to) != "(none)" && std::stoull(Value(m, tcp_to)) >= 6;
  });
  ASSERT_EQ(counted.problems, "") << counted.text;
  ASSERT_NE(Value(counted, tcp_to), "(none)") << counted.text;

  std::ofstream(service_dir.Path() / "cnf_port.cfg", std::ios::binary | std::ios::trunc)
      << P(new_in) + ";0;2;" + P(new_server) + ";;\r\n" + kept;
  OstrelProcess reload(command_dir, std::nullopt);
  ASSERT_EQ(reload.RunToCompletion({"/reload"}, {{"RUNTIME_DIRECTORY", service.RuntimeFolder().string()}}), 0)
      << reload.Stdout() << reload.Stderr();
  // This goes over the connection opened before the reload, so it also shows that the client was
  // not dropped.
  client.Send("more");
  ASSERT_EQ(meter.Receive(4), "more");

  const auto from = Series("ostrel_from_clients_bytes_total", serial_in, meter_link);
  // Four bytes of "ping" and four of "more" make 8; a counter reset by the reload would stop at 4.
  const auto after = AskUntil(service, command_dir, [&](const Metrics& m) { return Value(m, from) == "8"; });
  EXPECT_EQ(after.problems, "") << after.text;
  EXPECT_EQ(Value(after, from), "8") << after.text;
  EXPECT_EQ(Value(after, Series("ostrel_listener_state", new_in, P(new_server), "listening")), "1") << after.text;
  for (const auto& [series, value] : counted.series) {
    if (series.find("_total{") == std::string::npos) continue;
    ASSERT_TRUE(after.series.contains(series)) << series << "\n" << after.text;
    EXPECT_GE(std::stoull(after.series.at(series)), std::stoull(value)) << series;
  }
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace ostrel::test
