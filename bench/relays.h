// The relays under measurement, side by side: ostrel as an operator installs
// it, socat as Debian ships it, the bare relay (bare_relay.cpp: the least a
// relay in user space can do) and a direct connection with nothing between.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loopback.h"
#include "ostrel_process.h"
#include "temp_dir.h"

namespace ostrel::bench {

// count consecutive ports that nothing holds, none handed out before. They
// lie below the ephemeral range, so no client connection on this machine
// can take one meanwhile.
std::uint16_t ReservePorts(int count);

std::string TcpEntryLine(std::uint16_t device_port, std::uint16_t server_port);
std::string SerialEntryLine(std::uint16_t device_port, const std::string& device_path);

// The Release binary, copied into a folder of its own with the table beside
// it. Stopped with SIGTERM when it goes out of scope.
class OurRelay {
 public:
  explicit OurRelay(const std::string& table);
  ~OurRelay();
  OurRelay(const OurRelay&) = delete;
  OurRelay& operator=(const OurRelay&) = delete;

  // Starts the process and returns at once.
  void Launch();
  // Launches and waits until every endpoint is open; throws if it never is.
  void Start();
  pid_t Pid() const { return process_.Pid(); }
  // Where its control channel listens.
  std::filesystem::path ControlSocket() const { return process_.RuntimeFolder() / "ostrel.sock"; }

 private:
  test::TempDir dir_;
  test::OstrelProcess process_;
};

// socat with the given two addresses; stopped when it goes out of scope.
class SocatRelay {
 public:
  SocatRelay(const std::string& first, const std::string& second);
  ~SocatRelay();
  SocatRelay(const SocatRelay&) = delete;
  SocatRelay& operator=(const SocatRelay&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string SocatVersion();

// The bare relay between two ports of 127.0.0.1; it accepts one client on
// the first, then one on the second. Stopped when it goes out of scope.
class BareRelay {
 public:
  BareRelay(std::uint16_t first, std::uint16_t second);
  ~BareRelay();
  BareRelay(const BareRelay&) = delete;
  BareRelay& operator=(const BareRelay&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The socat address that listens on port of 127.0.0.1, as the bench starts it
// for every comparison.
std::string SocatListen(std::uint16_t port);

// The two ends of one TCP connection on 127.0.0.1: the floor, no relay.
class DirectConnection {
 public:
  DirectConnection();
  ~DirectConnection();
  DirectConnection(const DirectConnection&) = delete;
  DirectConnection& operator=(const DirectConnection&) = delete;

  int Near() const { return near_.Fd(); }
  int Far() const { return far_; }

 private:
  class Listener {
   public:
    Listener();
    ~Listener();
    int Fd() const { return fd_; }
    std::uint16_t Port() const;

   private:
    int fd_;
  };

  Listener listener_;
  test::TcpClient near_;
  int far_ = -1;
};

// Where each variant stands in the arrays of a comparison.
inline constexpr std::size_t kOurs = 0, kSocat = 1, kFloor = 2, kBare = 3;

// One TCP entry through ostrel, the same through socat listening on both
// ports and through the bare relay, and a direct connection, each with a
// client on both ends: senders and receivers in the order above.
class TcpComparison {
 public:
  TcpComparison();

  std::array<int, 4> Senders() const {
    return {ours_device_->Fd(), socat_device_->Fd(), direct_.Near(), bare_device_->Fd()};
  }
  std::array<int, 4> Receivers() const {
    return {ours_server_->Fd(), socat_server_->Fd(), direct_.Far(), bare_server_->Fd()};
  }
  pid_t OursPid() const { return ours_.Pid(); }
  pid_t SocatPid() const { return socat_.Pid(); }
  pid_t BarePid() const { return bare_.Pid(); }

 private:
  std::uint16_t ours_port_;
  std::uint16_t socat_port_;
  std::uint16_t bare_port_;
  OurRelay ours_;
  SocatRelay socat_;
  BareRelay bare_;
  std::optional<test::TcpClient> ours_device_, ours_server_, socat_device_, socat_server_, bare_device_,
      bare_server_;
  DirectConnection direct_;
};

}  // namespace ostrel::bench
