/*
 * Finds the service's Unix socket, sends it one request and reads what comes back, either a single
 * answer line or an answer followed by a stream. Both public calls go through SendRequest, which
 * picks the path, connects, checks who is listening and only then writes. The socket is
 * non-blocking, so each waits in poll and can keep to a deadline fixed at the start, which
 * connecting, sending and waiting for the answer share. Failures come back as a CallResult with an
 * outcome and a message for the operator.
 */
#include "control/control_client.h"

#include "control/answer_line.h"
#include "control/control_stream.h"
#include "control/stream_lines.h"
#include "control/linux/control_place.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

// Owns one socket and closes it on every return path. A moved-from Descriptor holds -1, so handing
// the connection out of SendRequest does not close it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

CallResult Failed(CallOutcome outcome, std::string message) { return {outcome, {}, std::move(message)}; }

// Waits for the socket to be ready for events until the deadline.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each pass, so a signal that interrupts poll does not
    // lengthen the wait. The cast drops fractions: with 0.9 ms left the count is 0 and the wait is
    // over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// Whether the one listening on the connected socket may be taken for the
// service: root, or the owner of the socket's folder, who is the service's
// own user (systemd gives the unit's RuntimeDirectory= to its User=, a
// service started by hand makes its folder itself or uses its user's own).
// Anyone else got a socket into a folder left open, and must not be told
// the caller's requests nor have its answers believed.
std::optional<std::string> StrangerProblem(int fd, const std::filesystem::path& path) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies these credentials, so the peer cannot choose what they say. The socket
  // must already be connected.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return "cannot tell who listens on " + path.string() + ": " + std::strerror(errno);
  }
  if (peer.uid == 0) return std::nullopt;
  // A listener running as user 998 passes when the folder belongs to 998; when it belongs to 1000,
  // the message names both users.
  const auto folder = path.parent_path();
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return "cannot read " + folder.string() + ": " + std::strerror(errno);
  if (peer.uid == st.st_uid) return std::nullopt;
  return "the program listening on " + path.string() + " is not the service: it runs as user " +
         std::to_string(peer.uid) + ", neither root nor " + folder.string() + "'s owner (user " +
         std::to_string(st.st_uid) + ")";
}

// Connects to the service and sends request: the connection, or why not.
std::variant<Descriptor, CallResult> SendRequest(const control::Request& request,
                                                 std::chrono::steady_clock::time_point deadline) {
  const auto candidates = ClientControlSockets(ControlEnvironment::Current());
  std::filesystem::path path;
  for (const auto& candidate : candidates) {
    struct stat st{};
    // EACCES means the folder may not be searched, not that the socket is absent. Taking that path
    // lets connect fail with the same error and report access denied, rather than moving on and
    // saying the service does not run.
    if (::stat(candidate.c_str(), &st) == 0 || errno == EACCES) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) {
    std::string tried;
    for (const auto& c : candidates) tried += (tried.empty() ? "" : ", ") + c.string();
    return Failed(CallOutcome::kNotRunning, "the service does not run: no control channel at " + tried);
  }
  // A path as long as sun_path would leave no room for the closing zero. Below that size the
  // zeroed addr supplies it, which is why the memcpy further down copies only the characters.
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return Failed(CallOutcome::kFailed, path.string() + " is too long for a socket");
  }

  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return Failed(CallOutcome::kFailed, std::string("cannot make a socket: ") + std::strerror(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved at once, because building the message may change errno.
    const int err = errno;
    const std::string reason = path.string() + ": " + std::strerror(err);
    // ENOENT means the socket vanished since stat; ECONNREFUSED means its file is there but nobody
    // listens, as after a service that died without removing it.
    if (err == ENOENT || err == ECONNREFUSED) return Failed(CallOutcome::kNotRunning, "the service does not run: " + reason);
    if (err == EACCES || err == EPERM) return Failed(CallOutcome::kAccessDenied, "access denied: " + reason);
    return Failed(CallOutcome::kFailed, "cannot reach the service: " + reason);
  }
  // This has to come before the first send, or a stranger would already have the request.
  if (auto problem = StrangerProblem(fd.get(), path)) return Failed(CallOutcome::kFailed, *problem);

  const std::string line = control::EncodeRequest(request);
  std::size_t sent = 0;
  while (sent < line.size()) {
    // send may take only part of the line, so sent marks where the next call goes on. MSG_NOSIGNAL
    // turns a closed peer into an error here instead of a SIGPIPE that would end the program.
    const ssize_t n = ::send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd.get(), POLLOUT, deadline)) return Failed(CallOutcome::kFailed, "the service took no request in time");
    } else {
      // Refused callers may find the connection closed before they send.
      break;
    }
  }
  return fd;
}

}  // namespace

// Reads until AnswerLine has seen the newline, however many pieces the line comes in. A close
// before that is a failure, even if part of an answer arrived.
CallResult CallService(const control::Request& request, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto sent = SendRequest(request, deadline);
  if (auto* failed = std::get_if<CallResult>(&sent)) return std::move(*failed);
  const Descriptor& fd = std::get<Descriptor>(sent);
  AnswerLine answer;
  char buffer[16384];
  for (;;) {
    // Tried before waiting: poll is needed only when nothing is there yet.
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      const AnswerLine::State state = answer.Add({buffer, static_cast<std::size_t>(n)});
      if (state == AnswerLine::State::kWhole) return answer.Result();
      if (state == AnswerLine::State::kTooLong) return Failed(CallOutcome::kFailed, "the service's answer is too long");
    } else if (n == 0) {
      return Failed(CallOutcome::kFailed, "the service closed the channel without an answer");
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!WaitFor(fd.get(), POLLIN, deadline)) return Failed(CallOutcome::kFailed, "the service did not answer in time");
    } else {
      return Failed(CallOutcome::kFailed, std::string("the channel broke: ") + std::strerror(errno));
    }
  }
}

}  // namespace ostrel::platform

namespace ostrel::platform {

// One loop serves the answer and the lines after it, with StreamLines telling them apart. Stopping
// after the answer gives the answer's own result; stopping before it is a failure.
CallResult StreamService(const control::Request& request, std::chrono::milliseconds timeout,
                         const std::function<void(std::string_view line)>& on_line,
                         const std::function<bool()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto sent = SendRequest(request, deadline);
  if (auto* failed = std::get_if<CallResult>(&sent)) return std::move(*failed);
  const Descriptor& fd = std::get<Descriptor>(sent);
  StreamLines lines(on_line);
  char buffer[65536];
  for (;;) {
    if (stop()) {
      if (lines.Answered()) return lines.Result();
      return Failed(CallOutcome::kFailed, "stopped before the service answered");
    }
    // The time limit covers only the answer. Once that is in, a trace may stay silent for as long
    // as it likes.
    if (!lines.Answered() && std::chrono::steady_clock::now() >= deadline) {
      return Failed(CallOutcome::kFailed, "the service did not answer in time");
    }
    pollfd p{fd.get(), POLLIN, 0};
    // Short, so that stop is heard soon; a signal cuts it shorter.
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      // When Add returns false the stream is over, and the result held by lines says why.
      if (!lines.Add({buffer, static_cast<std::size_t>(n)})) return lines.Result();
    } else if (n == 0) {
      if (!lines.Answered()) return lines.Result();
      // Callers can compare the message with kStreamClosed, since the outcome is the same kFailed
      // as for a broken channel.
      return Failed(CallOutcome::kFailed, kStreamClosed);
    } else if (errno != EAGAIN && errno != EINTR) {
      return Failed(CallOutcome::kFailed, std::string("the channel broke: ") + std::strerror(errno));
    }
  }
}

}  // namespace ostrel::platform
