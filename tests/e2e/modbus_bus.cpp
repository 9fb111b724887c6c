#include "modbus_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

extern char** environ;

namespace ostrel::test {

ModbusSlave::ModbusSlave(const std::string& device, int unit, std::chrono::milliseconds others_answer_wait, int baud,
                         char parity, std::chrono::milliseconds byte_timeout, int stop_bits, int mark)
    : ctx_(modbus_new_rtu(device.c_str(), baud, parity, 8, stop_bits)),
      map_(modbus_mapping_new(kRegisters, kRegisters, kRegisters, kRegisters)) {
  for (int i = 0; i < kRegisters; ++i) {
    map_->tab_registers[i] = static_cast<std::uint16_t>(1000 * unit + mark + i);
    map_->tab_input_registers[i] = static_cast<std::uint16_t>(2000 * unit + i);
    map_->tab_bits[i] = static_cast<std::uint8_t>(i % 3 == 0);
    map_->tab_input_bits[i] = static_cast<std::uint8_t>(i % 2 == 0);
  }
  modbus_set_slave(ctx_, unit);
  connected_ = modbus_connect(ctx_) == 0;
  // A bounded wait for each request, so that the loop sees the stop.
  modbus_set_indication_timeout(ctx_, 0, 100000);
  // libmodbus reads the message after a request for another unit as that
  // unit's answer, waiting this long for it.
  const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(others_answer_wait).count();
  modbus_set_response_timeout(ctx_, static_cast<std::uint32_t>(wait / 1000000), static_cast<std::uint32_t>(wait % 1000000));
  const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(byte_timeout).count();
  modbus_set_byte_timeout(ctx_, static_cast<std::uint32_t>(gap / 1000000), static_cast<std::uint32_t>(gap % 1000000));
  if (connected_) thread_ = std::thread([this] { Serve(); });
}

ModbusSlave::~ModbusSlave() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  modbus_close(ctx_);
  modbus_free(ctx_);
  modbus_mapping_free(map_);
}

std::uint16_t ModbusSlave::Register(int i) const {
  const std::lock_guard lock(map_mutex_);
  return map_->tab_registers[i];
}

void ModbusSlave::Serve() {
  std::vector<std::uint8_t> request(MODBUS_RTU_MAX_ADU_LENGTH);
  while (!stop_) {
    const int length = modbus_receive(ctx_, request.data());
    if (length > 0) {
      const std::lock_guard lock(map_mutex_);
      modbus_reply(ctx_, request.data(), length, map_);
    } else if (length < 0 && errno == EMBBADCRC) {
      ++bad_crcs_;
    } else if (length < 0 && errno != ETIMEDOUT) {
      ++other_errors_;
    }
  }
}

ModbusBus::ModbusBus(const std::vector<int>& units, std::chrono::milliseconds answer_delay,
                     std::chrono::milliseconds others_answer_wait, int mark)
    : answer_delay_(answer_delay) {
  for (std::size_t i = 0; i < units.size(); ++i) slave_ends_.push_back(std::make_unique<PtyDevice>());
  for (std::size_t i = 0; i < units.size(); ++i) {
    slaves_.push_back(std::make_unique<ModbusSlave>(slave_ends_[i]->SlavePath(), units[i], others_answer_wait, 19200,
                                                    'E', std::chrono::milliseconds(500), 1, mark));
  }
  thread_ = std::thread([this] { Run(); });
}

ModbusBus::~ModbusBus() {
  stop_ = true;
  thread_.join();
  slaves_.clear();
}

bool ModbusBus::SlavesConnected() const {
  for (const auto& slave : slaves_) {
    if (!slave->Connected()) return false;
  }
  return true;
}

void ModbusBus::HoldAnswersUntil(std::function<bool()> release, std::chrono::milliseconds limit) {
  const std::lock_guard lock(gate_mutex_);
  release_ = std::move(release);
  gate_limit_ = limit;
}

bool ModbusBus::Asked() const {
  const std::lock_guard lock(wire_mutex_);
  return std::any_of(wire_.begin(), wire_.end(), [](const Passage& p) { return p.from_service; });
}

void ModbusBus::Noise(const std::string& bytes) {
  (void)!::write(line_.MasterFd(), bytes.data(), bytes.size());
}

std::vector<ModbusBus::Passage> ModbusBus::Reads() const {
  const std::lock_guard lock(wire_mutex_);
  return wire_;
}

std::vector<ModbusBus::Passage> ModbusBus::TakeReads() {
  const std::lock_guard lock(wire_mutex_);
  return std::exchange(wire_, {});
}

std::vector<ModbusBus::Passage> ModbusBus::Runs() const {
  std::vector<Passage> runs;
  for (Passage& read : Reads()) {
    if (!runs.empty() && runs.back().from_service == read.from_service) {
      runs.back().bytes += read.bytes;
    } else {
      runs.push_back(std::move(read));
    }
  }
  return runs;
}

void ModbusBus::Run() {
  std::vector<pollfd> fds{{line_.MasterFd(), POLLIN, 0}};
  for (const auto& end : slave_ends_) fds.push_back({end->MasterFd(), POLLIN, 0});
  char buffer[4096];
  // Slaves' bytes on their way to the service, when they are held back.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> held;
  // Answers held by HoldAnswersUntil, with when they came.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> gated;
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    if (!gated.empty()) {
      const std::lock_guard lock(gate_mutex_);
      if (!release_ || release_() || now - gated.front().first >= gate_limit_) {
        for (auto& answer : gated) held.emplace_back(now, std::move(answer.second));
        gated.clear();
      }
    }
    while (!held.empty() && held.front().first <= now) {
      {
        const std::lock_guard lock(wire_mutex_);
        wire_.push_back({now, false, held.front().second});
      }
      (void)!::write(fds[0].fd, held.front().second.data(), held.front().second.size());
      held.erase(held.begin());
    }
    int wait_ms = 20;
    if (!held.empty()) {
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(held.front().first - now).count();
      wait_ms = static_cast<int>(std::clamp<long long>(until, 0, 20));
    }
    if (::poll(fds.data(), fds.size(), wait_ms) <= 0) continue;
    bool idle = true;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // EIO: nobody holds the other end yet.
      if (n <= 0) continue;
      idle = false;
      std::string bytes(buffer, static_cast<std::size_t>(n));
      const bool from_service = i == 0;
      // Slaves hear each other too: a libmodbus slave that saw a request
      // for another unit reads that unit's answer before its next request.
      for (std::size_t j = 1; j < fds.size(); ++j) {
        if (j != i) (void)!::write(fds[j].fd, bytes.data(), bytes.size());
      }
      if (!from_service && static_cast<unsigned char>(bytes[0]) == corrupt_unit_) bytes.back() ^= 0x01;
      bool gate = false;
      if (!from_service) {
        const std::lock_guard lock(gate_mutex_);
        gate = static_cast<bool>(release_);
      }
      if (gate) {
        gated.emplace_back(std::chrono::steady_clock::now(), bytes);
        continue;
      }
      if (!from_service && answer_delay_.count() > 0) {
        held.emplace_back(std::chrono::steady_clock::now() + answer_delay_, bytes);
        continue;
      }
      // Stamped before the service can have them: the quiet the wire shows
      // before a request is then never longer than the service kept.
      {
        const std::lock_guard lock(wire_mutex_);
        wire_.push_back({std::chrono::steady_clock::now(), from_service, bytes});
      }
      if (!from_service) (void)!::write(fds[0].fd, bytes.data(), bytes.size());
    }
    // A hung-up end polls ready without data; do not spin on it.
    if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& output) {
  // The peer dies with the test's process, even one that aborts.
  std::vector<std::string> copy = {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && !reaped_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace ostrel::test
