// ostrel_modbus_soak: two SCADA masters on one RS-485 line through ostrel,
// for as long as asked, with the line and the service watched throughout.
//
//   ostrel_modbus_soak --minutes N [--report-seconds S] [--noise]
//
// The line is a bus of pseudo-terminals with two libmodbus RTU slaves, units
// 1 and 2, at 19200 8E1 (tests/e2e/modbus_bus.h). One master speaks Modbus
// TCP (libmodbus) to a modbus-tcp entry, the other RTU frames over TCP
// (pymodbus) to a modbus-rtu entry on the same line. Each reads its own
// block of registers from both units in turn and writes the block's last
// register every tenth round, and checks every answer against what it
// asked. Meanwhile the wire is read as it goes: every request must be one
// whole frame, with the line's silence kept before it, and every answer one
// whole frame from the unit asked, for the request just before it. At the
// end the masters' requests, the wire's and the service's counters must
// agree, with no bad answer, no noise and no error in the service's logs.
// A request that no slave answered (a slave kept from running, here) must
// be one the wire shows unanswered, the service counted as a timeout and
// its master was told of (0x0B, or silence for RTU): it is reported, not
// hidden. Every report interval a line gives the counts so far and the
// service's memory and open descriptors. Exits 0 when all of it held. --noise writes a few bytes of noise on the
// line at every report, from nobody asked: the run must then fail, which
// shows that its checks see a disturbed line.
#include "modbus/crc16.h"
#include "modbus/line_timing.h"
#include "modbus_bus.h"
#include "ostrel_process.h"
#include "service_status.h"
#include "temp_dir.h"

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kPython = "/usr/bin/python3";
const std::string kPymodbusMaster = std::string(OSTREL_E2E_SOURCE_DIR) + "/pymodbus_master.py";

// Master m owns registers 20m .. 20m+9 of both units, as pymodbus_master.py does.
class LibmodbusMaster {
 public:
  LibmodbusMaster(std::uint16_t port, int master) : ctx_(modbus_new_tcp("127.0.0.1", port)), base_(20 * master) {
    if (modbus_connect(ctx_) != 0) throw std::runtime_error("the libmodbus master could not connect");
    modbus_set_response_timeout(ctx_, 5, 0);
    for (int unit : {1, 2}) last_[unit] = static_cast<std::uint16_t>(1000 * unit + base_ + 9);
  }
  ~LibmodbusMaster() {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }

  void Run(const std::atomic<bool>& stop) {
    for (int round = 0; !stop; ++round) {
      const int unit = 1 + round % 2;
      modbus_set_slave(ctx_, unit);
      if (round % 10 == 9) {
        const auto value = static_cast<std::uint16_t>((1 << 12) | (round & 0xFFF));
        ++requests_;
        if (modbus_write_register(ctx_, base_ + 9, value) == 1) {
          last_[unit] = value;
          either_[unit] = -1;
        } else if (!Miss(round, "write", unit)) {
          continue;
        } else {
          either_[unit] = value;  // done or not: the next read says
        }
      }
      std::uint16_t got[10];
      ++requests_;
      if (modbus_read_registers(ctx_, base_, 10, got) != 10) {
        Miss(round, "read", unit);
        continue;
      }
      if (either_[unit] >= 0 && got[9] == either_[unit]) last_[unit] = got[9];
      either_[unit] = -1;
      for (int j = 0; j < 10; ++j) {
        const std::uint16_t want = j == 9 ? last_[unit] : static_cast<std::uint16_t>(1000 * unit + base_ + j);
        if (got[j] != want) {
          Fail(round, "wrong answer to a read", unit);
          break;
        }
      }
    }
  }

  long Requests() const { return requests_; }
  // Requests the gateway answered with 0x0B: no slave answered them.
  long Missed() const { return missed_; }
  long Failures() const { return failures_; }
  std::string FirstFailure() const { return first_failure_; }

 private:
  // A 0x0B is a miss, counted; anything else fails. Returns whether it was a miss.
  bool Miss(int round, const char* what, int unit) {
    if (errno == EMBXGTAR) {
      ++missed_;
      return true;
    }
    Fail(round, what, unit);
    return false;
  }

  void Fail(int round, const char* what, int unit) {
    if (failures_++ == 0) {
      first_failure_ = std::string("round ") + std::to_string(round) + ": " + what + " of unit " +
                       std::to_string(unit) + ": " + modbus_strerror(errno);
    }
  }

  modbus_t* ctx_;
  int base_;
  std::uint16_t last_[3] = {};
  int either_[3] = {-1, -1, -1};
  std::atomic<long> requests_{0};
  std::atomic<long> missed_{0};
  std::atomic<long> failures_{0};
  std::string first_failure_;
};

// Reads the wire as the bus hands it over: joins each direction's reads
// into runs and checks each run when the direction turns.
class WireCheck {
 public:
  explicit WireCheck(Clock::duration silence) : silence_(silence) {}

  void Take(std::vector<test::ModbusBus::Passage> reads) {
    for (auto& read : reads) {
      if (!run_.bytes.empty() && run_.from_service != read.from_service) Finish();
      if (run_.bytes.empty()) {
        run_ = Run{read.time, read.from_service, std::move(read.bytes), read.time};
      } else {
        run_.bytes += read.bytes;
        run_.last = read.time;
      }
    }
  }
  // The run in progress is whole once the line has gone quiet.
  void End() {
    if (!run_.bytes.empty()) Finish();
    if (requests_ > 0 && answered_ != requests_) ++unanswered_;
    answered_ = requests_;
  }

  long Requests() const { return requests_; }
  long Answers() const { return answers_; }
  // Requests that the next request followed with no answer between.
  long Unanswered() const { return unanswered_; }
  long Faults() const { return faults_; }
  const std::vector<std::string>& FaultsSeen() const { return faults_seen_; }
  // The shortest quiet time seen before a request, and how many fell short
  // of the line's silence. The bus stamps an answer before the service can
  // read it and a request after the service wrote it, so the wire's gap is
  // never shorter than the service's.
  Clock::duration ShortestGap() const { return shortest_gap_; }
  long ShortGaps() const { return short_gaps_; }

 private:
  static constexpr std::size_t kRequestSize = 8;

  struct Run {
    Clock::time_point time{};
    bool from_service = false;
    std::string bytes;
    Clock::time_point last{};
  };

  void Finish() {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(run_.bytes.data()),
                                              run_.bytes.size());
    // Requests with no answer between them are one run: every request here
    // is 8 bytes long.
    if (run_.from_service && bytes.size() > kRequestSize && bytes.size() % kRequestSize == 0) {
      for (std::size_t at = 0; at < bytes.size(); at += kRequestSize) Check(bytes.subspan(at, kRequestSize));
    } else {
      Check(bytes);
    }
    run_ = {};
  }

  void Check(std::span<const std::uint8_t> frame) {
    const bool whole = frame.size() >= 4 && modbus::CrcHolds(frame);
    if (run_.from_service) {
      ++requests_;
      if (!whole || frame.size() != kRequestSize) Fault("request " + std::to_string(requests_) + " is not one frame: " + Hex());
      if (answered_ != requests_ - 1) ++unanswered_;
      answered_ = requests_ - 1;
      if (last_answer_end_ != Clock::time_point{}) {
        const Clock::duration gap = run_.time - last_answer_end_;
        if (gap < shortest_gap_) shortest_gap_ = gap;
        if (gap < silence_) ++short_gaps_;
      }
      unit_ = frame.empty() ? -1 : frame[0];
      function_ = frame.size() < 2 ? -1 : frame[1];
    } else {
      ++answers_;
      const bool matches = frame.size() >= 2 && frame[0] == unit_ && frame[1] == function_;
      if (!whole || !matches || answered_ == requests_) {
        Fault("answer " + std::to_string(answers_) + " is not one frame from the unit asked: " + Hex());
      }
      answered_ = requests_;
      last_answer_end_ = run_.last;
    }
  }

  void Fault(const std::string& what) {
    if (faults_++ < 20) faults_seen_.push_back(what);
  }

  std::string Hex() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : run_.bytes.substr(0, 64)) {
      hex += kDigits[static_cast<unsigned char>(c) >> 4];
      hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
  }

  Clock::duration silence_;
  Run run_;
  long requests_ = 0, answers_ = 0, answered_ = 0, unanswered_ = 0, faults_ = 0, short_gaps_ = 0;
  int unit_ = -1, function_ = -1;
  Clock::time_point last_answer_end_{};
  Clock::duration shortest_gap_ = Clock::duration::max();
  std::vector<std::string> faults_seen_;
};

std::string ProcField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      std::istringstream value(line.substr(field.size() + 1));
      std::string number;
      value >> number;
      return number;
    }
  }
  return "?";
}

long OpenDescriptors(pid_t pid) {
  std::error_code ec;
  long count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++count;
  }
  return count;
}

std::string Entry(std::uint16_t port, const std::string& target, const std::string& comment) {
  return std::to_string(port) + ";0;1;" + target + ";" + comment + ";\r\n";
}

long Counter(const nlohmann::json& modbus, const char* name) {
  return modbus.contains(name) && modbus[name].is_number() ? modbus[name].get<long>() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 1;
  int report_seconds = 60;
  bool noise = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--minutes" && i + 1 < argc) minutes = std::atof(argv[++i]);
    else if (arg == "--report-seconds" && i + 1 < argc) report_seconds = std::atoi(argv[++i]);
    else if (arg == "--noise") noise = true;
    else {
      std::cerr << "usage: ostrel_modbus_soak --minutes N [--report-seconds S] [--noise]\n";
      return 2;
    }
  }
  try {
    // A slave hears the other's requests and then waits for its answer, up
    // to here: well below the line's timeout, well above a slave's stalls.
    test::ModbusBus bus({1, 2}, 0ms, 800ms);
    if (!bus.SlavesConnected()) throw std::runtime_error("a slave did not open its terminal");
    const auto tcp_port = test::FreePort(), rtu_port = test::FreePort();
    const std::string line = bus.ServicePath() + ",19200E81";
    test::TempDir dir;
    test::OstrelProcess ostrel(dir, Entry(tcp_port, line + ",modbus-tcp", "SCADA, Modbus TCP") +
                                        Entry(rtu_port, line + ",modbus-rtu", "SCADA, RTU over TCP"));
    ostrel.Start();
    if (!ostrel.WaitUntilRunning()) throw std::runtime_error("ostrel did not start");

    const auto seconds = static_cast<long>(minutes * 60);
    test::ChildProcess python({kPython, kPymodbusMaster, std::to_string(rtu_port), "2", "2000000000", "rtu",
                               std::to_string(seconds)},
                              dir.Path() / "pymodbus_master.txt");
    if (!python.Started()) throw std::runtime_error("the pymodbus master did not start");
    LibmodbusMaster libmodbus(tcp_port, 1);
    std::atomic<bool> stop{false};
    std::thread tcp_master([&] { libmodbus.Run(stop); });

    WireCheck wire(modbus::LineTiming{19200, 11}.FrameSilence());
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(seconds);
    auto next_report = start + std::chrono::seconds(report_seconds);
    std::string first_rss;
    const auto slave_errors = [&] {
      long errors = 0;
      for (std::size_t i = 0; i < 2; ++i) errors += bus.Slave(i).BadCrcs() + bus.Slave(i).OtherErrors();
      return errors;
    };
    std::printf("| minute | libmodbus TCP requests | wire requests | wire answers | unanswered | wire faults | "
                "slave errors | service RSS (kB) | service descriptors |\n"
                "|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    std::fflush(stdout);
    while (Clock::now() < until) {
      std::this_thread::sleep_for(1s);
      wire.Take(bus.TakeReads());
      if (Clock::now() >= next_report) {
        next_report += std::chrono::seconds(report_seconds);
        if (noise) bus.Noise("\xAA\xBB\xCC");
        const std::string rss = ProcField(ostrel.Pid(), "VmRSS");
        if (first_rss.empty()) first_rss = rss;
        std::printf("| %.1f | %ld | %ld | %ld | %ld | %ld | %ld | %s | %ld |\n",
                    std::chrono::duration<double>(Clock::now() - start).count() / 60, libmodbus.Requests(),
                    wire.Requests(), wire.Answers(), wire.Unanswered(), wire.Faults(), slave_errors(), rss.c_str(),
                    OpenDescriptors(ostrel.Pid()));
        std::fflush(stdout);
      }
    }
    stop = true;
    tcp_master.join();
    // A master waiting out a request with no answer takes up to its 5 s.
    const std::optional<int> python_exit = python.Wait(60s);
    std::this_thread::sleep_for(1500ms);  // the line falls quiet
    wire.Take(bus.TakeReads());
    wire.End();

    const std::string said = [&] {
      std::ifstream in(dir.Path() / "pymodbus_master.txt");
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }();
    long python_rounds = -1, python_missed = -1, python_requests = -1;
    if (const auto ok = said.rfind("ok "); ok != std::string::npos && (ok == 0 || said[ok - 1] == '\n')) {
      if (std::sscanf(said.c_str() + ok, "ok %ld missed %ld of %ld", &python_rounds, &python_missed,
                      &python_requests) != 3) {
        python_rounds = -1;
      }
    }
    const long requests = libmodbus.Requests() + python_requests;
    const long missed = libmodbus.Missed() + python_missed;

    const auto status = test::StatusOf(ostrel);
    nlohmann::json modbus;
    if (status) {
      modbus = test::EntryWithLine(*status, std::to_string(tcp_port) + ";0;1;" + line + ",modbus-tcp;SCADA, Modbus TCP;")
          ["modbus"];
    }
    const std::string rss = ProcField(ostrel.Pid(), "VmRSS");
    const long service_errors = ostrel.CountLogLines("Произошла ошибка");

    std::vector<std::string> faults;
    const auto expect = [&](bool holds, const std::string& what) {
      if (!holds) faults.push_back(what);
    };
    expect(python_exit == 0 && python_rounds >= 0, "the pymodbus master: " + said);
    expect(libmodbus.Failures() == 0, "the libmodbus master failed " + std::to_string(libmodbus.Failures()) +
                                          " times, first " + libmodbus.FirstFailure());
    for (const auto& fault : wire.FaultsSeen()) expect(false, "the wire: " + fault);
    expect(wire.ShortGaps() == 0, "the line's silence was cut short " + std::to_string(wire.ShortGaps()) + " times");
    expect(wire.Requests() == requests && wire.Answers() == requests - wire.Unanswered(),
           "the masters sent " + std::to_string(requests) + " requests, the wire carried " +
               std::to_string(wire.Requests()) + " requests and " + std::to_string(wire.Answers()) + " answers");
    expect(wire.Unanswered() == missed, "the wire shows " + std::to_string(wire.Unanswered()) +
                                            " requests unanswered, the masters missed " + std::to_string(missed));
    expect(modbus.is_object(), "the service's status has no gateway counters");
    if (modbus.is_object()) {
      expect(Counter(modbus, "requests") == requests && Counter(modbus, "responses") == wire.Answers() &&
                 Counter(modbus, "timeouts") == wire.Unanswered(),
             "the service counted " + modbus.dump());
      for (const char* none : {"crc_errors", "exceptions", "noise", "unframed", "refused", "stale"}) {
        expect(Counter(modbus, none) == 0, std::string("the service counted ") + none + ": " + modbus.dump());
      }
    }
    expect(service_errors == 0, "the service logged errors:\n" + ostrel.ActivityLog());
    expect(ostrel.ExceptionLog().empty(), "the service's exception log: " + ostrel.ExceptionLog());

    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("\n| figure | value |\n|---|---|\n");
    std::printf("| run | %.1f minutes |\n", elapsed / 60);
    std::printf("| requests, libmodbus Modbus TCP master | %ld (%ld got 0x0B) |\n", libmodbus.Requests(),
                libmodbus.Missed());
    std::printf("| requests, pymodbus RTU-over-TCP master | %ld (%ld got no answer) |\n", python_requests,
                python_missed);
    std::printf("| requests and answers on the wire | %ld, %ld (%ld requests no slave answered) |\n",
                wire.Requests(), wire.Answers(), wire.Unanswered());
    std::printf("| service: requests, responses, timeouts | %ld, %ld, %ld |\n", Counter(modbus, "requests"),
                Counter(modbus, "responses"), Counter(modbus, "timeouts"));
    std::printf("| service: bad answers, noise, stale | %ld, %ld, %ld |\n", Counter(modbus, "crc_errors"),
                Counter(modbus, "noise"), Counter(modbus, "stale"));
    std::printf("| slaves: requests with a bad CRC, other receive errors | %d, %d |\n",
                bus.Slave(0).BadCrcs() + bus.Slave(1).BadCrcs(), bus.Slave(0).OtherErrors() + bus.Slave(1).OtherErrors());
    std::printf("| shortest quiet before a request | %.3f ms (%ld under the silence) |\n",
                std::chrono::duration<double, std::milli>(wire.ShortestGap()).count(), wire.ShortGaps());
    std::printf("| service resident memory, first report and end | %s kB, %s kB |\n", first_rss.c_str(),
                rss.c_str());
    std::printf("| service descriptors at the end | %ld |\n", OpenDescriptors(ostrel.Pid()));
    if (faults.empty()) {
      std::printf("\nsoak held: every answer right, no collision, every request answered or its master told\n");
      return 0;
    }
    for (const auto& fault : faults) std::printf("FAULT: %s\n", fault.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "ostrel_modbus_soak: " << e.what() << "\n";
    return 1;
  }
}
