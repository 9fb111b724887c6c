// A Modbus RTU line for tests: the service's end of it, and libmodbus RTU
// slaves on pseudo-terminals of their own, joined as a two-wire bus would
// join them: every byte one end sends reaches every other end. What the
// service sent and what the slaves sent is kept with its time, so that a
// test can read the wire afterwards.
#pragma once

#include "loopback.h"

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

// A libmodbus RTU slave answering one unit id on a device until it goes.
// Holding register i starts at 1000 * unit + mark + i, input register i at
// 2000 * unit + i; coil i is on when i is a multiple of 3, discrete input i
// when i is even. The mark tells apart slaves of one id on other lines.
class ModbusSlave {
 public:
  static constexpr int kRegisters = 200;

  // others_answer_wait: how long, after a request for another unit, it
  // waits for that unit's answer before it listens for requests again.
  // byte_timeout: a gap within a request longer than this ends it, as a
  // real slave's receiver takes a silence for the end of a frame.
  ModbusSlave(const std::string& device, int unit, std::chrono::milliseconds others_answer_wait, int baud = 19200,
              char parity = 'E', std::chrono::milliseconds byte_timeout = std::chrono::milliseconds(500),
              int stop_bits = 1, int mark = 0);
  ~ModbusSlave();
  ModbusSlave(const ModbusSlave&) = delete;
  ModbusSlave& operator=(const ModbusSlave&) = delete;

  bool Connected() const { return connected_; }
  // Requests that failed libmodbus's CRC check, and other receive errors.
  int BadCrcs() const { return bad_crcs_; }
  int OtherErrors() const { return other_errors_; }
  // Register values as the slave's own thread last left them.
  std::uint16_t Register(int i) const;

 private:
  void Serve();

  modbus_t* ctx_;
  modbus_mapping_t* map_;
  mutable std::mutex map_mutex_;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> bad_crcs_{0};
  std::atomic<int> other_errors_{0};
  std::thread thread_;
};

class ModbusBus {
 public:
  struct Passage {
    std::chrono::steady_clock::time_point time;
    bool from_service;
    std::string bytes;
  };

  // units: the slave on each pseudo-terminal, in order. What the slaves
  // send reaches the service answer_delay late, as from slow slaves. A
  // slave that saw a request for another unit takes what comes within
  // others_answer_wait for that unit's answer: it must be shorter than the
  // line's timeout, or the request after a silent unit's would be taken for
  // that answer, and longer than a slave may be kept from running, or the
  // answer comes later and is taken for a request.
  // mark: the slaves' register mark (ModbusSlave).
  explicit ModbusBus(const std::vector<int>& units,
                     std::chrono::milliseconds answer_delay = std::chrono::milliseconds(0),
                     std::chrono::milliseconds others_answer_wait = std::chrono::milliseconds(200), int mark = 0);
  ~ModbusBus();
  ModbusBus(const ModbusBus&) = delete;
  ModbusBus& operator=(const ModbusBus&) = delete;

  // The device the service opens.
  const std::string& ServicePath() const { return line_.SlavePath(); }
  const ModbusSlave& Slave(std::size_t i) const { return *slaves_[i]; }
  // From now on the answers of unit reach the service with their last byte
  // changed, as a bad line would corrupt them.
  void CorruptAnswersOf(int unit) { corrupt_unit_ = unit; }
  // From now on the slaves' answers wait until release() says so, or at
  // most limit, whichever comes first; release runs on the bus's thread.
  // An empty release lets them all go and holds nothing more.
  void HoldAnswersUntil(std::function<bool()> release, std::chrono::milliseconds limit);
  // Whether the service has sent anything on this line.
  bool Asked() const;
  // Bytes on the line from nobody the service asked.
  void Noise(const std::string& bytes);
  bool SlavesConnected() const;

  // Each read from either side, in order.
  std::vector<Passage> Reads() const;
  // The reads since the last call, which the bus then forgets: a long run
  // reads the wire as it goes instead of keeping all of it.
  std::vector<Passage> TakeReads();
  // What passed, in order, consecutive reads of one direction joined: on a
  // line where every request is answered, requests and answers alternate.
  std::vector<Passage> Runs() const;

 private:
  void Run();

  PtyDevice line_;
  std::vector<std::unique_ptr<PtyDevice>> slave_ends_;
  std::vector<std::unique_ptr<ModbusSlave>> slaves_;
  std::chrono::milliseconds answer_delay_;
  std::atomic<int> corrupt_unit_{-1};
  std::mutex gate_mutex_;
  std::function<bool()> release_;
  std::chrono::milliseconds gate_limit_{0};
  mutable std::mutex wire_mutex_;
  std::vector<Passage> wire_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A child process with its output in a file, killed if still running when
// the object goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // The exit code, or nullopt when it did not end within the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace ostrel::test
