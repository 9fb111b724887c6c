// The least a user-space relay can do, as a yardstick for ostrel: it listens
// on two ports of 127.0.0.1, accepts one connection on each, and then for
// every chunk makes one epoll_wait, one recv and one send, with no queue, no
// policy and no error handling beyond ending. Blocking sockets: the send
// hands over the whole chunk in its one call.
//
//   ostrel_bare_relay FIRST_PORT SECOND_PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Listen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  return fd;
}

int AcceptOne(int listener) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    std::perror("accept");
    std::exit(1);
  }
  // As every relay measured sets its connections.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::close(listener);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ostrel_bare_relay FIRST_PORT SECOND_PORT\n");
    return 2;
  }
  const int first_listener = Listen(std::stoi(argv[1]));
  const int second_listener = Listen(std::stoi(argv[2]));
  const std::array<int, 2> fds{AcceptOne(first_listener), AcceptOne(second_listener)};

  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &ev);
  }
  static char buffer[64 * 1024];
  for (;;) {
    std::array<epoll_event, 2> events;
    const int ready = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
    if (ready < 0) continue;
    for (int e = 0; e < ready; ++e) {
      const std::size_t from = events[static_cast<std::size_t>(e)].data.u64;
      const ssize_t n = ::recv(fds[from], buffer, sizeof buffer, 0);
      if (n <= 0) return 0;
      if (::send(fds[1 - from], buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return 0;
    }
  }
}
