/*
 * Answers requests on a Unix socket from a background thread, one request per connection, and
 * points RUNTIME_DIRECTORY at a folder for as long as a guard object lives. The test's thread sets
 * the responder and reads the recorded verbs while the serving thread uses both, so one mutex
 * covers them. Waits are cut into short slices, between which the atomic stop flag is checked, so
 * destruction need not wait out a slow reply or a silent client.
 */
#include "fake_control_service.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostrel::test {

namespace {

constexpr auto kPollSlice = std::chrono::milliseconds(20);
// No test request takes longer than this to arrive whole.
constexpr auto kRequestWait = std::chrono::seconds(5);

}  // namespace

FakeControlService::FakeControlService(const std::filesystem::path& folder) {
  const std::string path = (folder / "ostrel.sock").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than sun_path: the zeroed addr then supplies the terminating NUL that
  // memcpy leaves out.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 8) != 0) {
    throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
  }
  responder_ = [](const nlohmann::json&) { return Reply{Error("unknown-request", "not set up"), {}}; };
  // Started last, since Serve uses listener_ and responder_ at once and the constructor sets both
  // without the lock.
  thread_ = std::thread([this] { Serve(); });
}

FakeControlService::~FakeControlService() {
  stop_ = true;
  // Joined before the close, as Serve may still be polling the listener.
  thread_.join();
  ::close(listener_);
}

void FakeControlService::Answer(Responder responder) {
  const std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<std::string> FakeControlService::Verbs() const {
  const std::lock_guard lock(mutex_);
  return verbs_;
}

std::string FakeControlService::Result(const nlohmann::json& result) {
  return nlohmann::json{{"version", 1}, {"result", result}}.dump();
}

std::string FakeControlService::Error(const std::string& code, const std::string& message) {
  return nlohmann::json{{"version", 1}, {"error", {{"code", code}, {"message", message}}}}.dump();
}

void FakeControlService::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    // The listener is non-blocking, so a client that left after the poll gives an error here and
    // the loop goes on.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeOne(fd);
    ::close(fd);
  }
}

void FakeControlService::ServeOne(int fd) {
  std::string line;
  const auto give_up = std::chrono::steady_clock::now() + kRequestWait;
  while (line.find('\n') == std::string::npos) {
    if (stop_ || std::chrono::steady_clock::now() > give_up) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  // Drops the newline and whatever followed it; a second request on the same connection is not
  // read.
  line.resize(line.find('\n'));
  // Text that is not JSON gives a discarded value instead of an exception; it is recorded as an
  // empty verb and still reaches the responder.
  const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  Reply reply;
  {
    const std::lock_guard lock(mutex_);
    verbs_.push_back(request.is_object() ? request.value("request", std::string()) : std::string());
    // The responder runs under the lock, so it must not call Answer or Verbs on this object. The
    // delay comes after the lock is released.
    reply = responder_(request);
  }
  // A slow service: waits in slices, so that the test ends in time.
  const auto until = std::chrono::steady_clock::now() + reply.delay;
  while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kPollSlice);
  if (stop_ || reply.line.empty()) return;
  reply.line += '\n';
  ::send(fd, reply.line.data(), reply.line.size(), MSG_NOSIGNAL);
}

RuntimeDirectory::RuntimeDirectory(const std::filesystem::path& folder) {
  // Copied, as setenv may invalidate the pointer. had_ tells a variable that was set but empty
  // from one that was unset.
  if (const char* old = std::getenv("RUNTIME_DIRECTORY")) {
    old_ = old;
    had_ = true;
  }
  ::setenv("RUNTIME_DIRECTORY", folder.c_str(), 1);
}

RuntimeDirectory::~RuntimeDirectory() {
  if (had_) {
    ::setenv("RUNTIME_DIRECTORY", old_.c_str(), 1);
  } else {
    ::unsetenv("RUNTIME_DIRECTORY");
  }
}

}  // namespace ostrel::test
