// The systemd notify protocol: datagrams to the socket named by NOTIFY_SOCKET.
// Without that variable every call does nothing, so the same binary runs in a
// terminal, under systemd, or under any supervisor.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::platform {

class SystemdNotifier {
 public:
  SystemdNotifier();
  ~SystemdNotifier();
  SystemdNotifier(const SystemdNotifier&) = delete;
  SystemdNotifier& operator=(const SystemdNotifier&) = delete;

  void Notify(std::string_view state) const;

 private:
  int fd_ = -1;
  std::string address_;
};

}  // namespace ostrel::platform
