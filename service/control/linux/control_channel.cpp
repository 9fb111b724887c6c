// The control channel on Linux: a Unix stream socket. The socket file's mode
// is not what keeps callers out (a folder's mode may be changed, a path may
// be reached through a descriptor passed on): every caller is checked with
// SO_PEERCRED and only root and the service's own user are served.
#include "control/control_channel.h"

#include "control/linux/control_place.h"

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

using asio::local::stream_protocol;

std::string Errno(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Makes /run/ostrel for a service started by hand as root, or takes the one
// left by an earlier run, if root owns it and it is no link.
std::optional<std::string> MakeFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) return Errno("cannot make " + folder.string(), errno);
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return Errno("cannot read " + folder.string(), errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != 0) return folder.string() + " is not a folder of root's";
  if (::chmod(folder.c_str(), 0750) != 0) return Errno("cannot set the mode of " + folder.string(), errno);
  return std::nullopt;
}

// Clears path for the service's socket. What a socket file left there
// means: nothing (none there, or one that nobody answers on any more, now
// removed), a stranger's socket (neither root's nor this user's, now
// removed: its owner got it into a folder left open, and must not get the
// service's callers), or why the service must not take the path.
struct SocketPlace {
  std::optional<std::string> problem;
  std::optional<uid_t> stranger;  // the owner of a socket removed
};

SocketPlace ClearSocketPlace(const std::filesystem::path& path) {
  const auto removed = [&path](std::optional<uid_t> owner) -> SocketPlace {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {Errno("cannot remove " + path.string(), errno), {}};
    return {std::nullopt, owner};
  };
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return {Errno("cannot read " + path.string(), errno), {}};
  }
  if (!S_ISSOCK(st.st_mode)) return {path.string() + " is in the way, and it is not a socket", {}};
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return removed(st.st_uid);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {Errno("cannot make a socket", errno), {}};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  // A full backlog (EAGAIN) is a service that answers, too.
  if (rc == 0 || err == EAGAIN) return {"another instance answers on " + path.string(), {}};
  if (err != ECONNREFUSED) return {Errno("cannot tell whether another instance answers on " + path.string(), err), {}};
  return removed(std::nullopt);
}

bool MayUse(const stream_protocol::socket& socket) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(const_cast<stream_protocol::socket&>(socket).native_handle(), SOL_SOCKET, SO_PEERCRED, &peer,
                   &length) != 0) {
    return false;
  }
  return peer.uid == 0 || peer.uid == ::geteuid();
}

class UnixControlChannel final : public ControlChannel {
 public:
  UnixControlChannel(asio::io_context& io, control::ControlServer& server, std::filesystem::path path)
      : server_(server), path_(std::move(path)), acceptor_(io), retry_(io) {}

  ~UnixControlChannel() override {
    std::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    // Only our own socket: a later instance may have taken the path after
    // this one stopped answering.
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
  }

  std::optional<std::string> Open() {
    if (path_.native().size() >= sizeof(sockaddr_un::sun_path)) return path_.string() + " is too long for a socket";
    const SocketPlace place = ClearSocketPlace(path_);
    if (place.problem) return place.problem;
    if (place.stranger) {
      remark_ = "removed " + path_.string() + ", a socket of user " + std::to_string(*place.stranger) +
                " in the service's place";
    }
    std::error_code ec;
    acceptor_.open(stream_protocol(), ec);
    if (!ec) acceptor_.bind(stream_protocol::endpoint(path_.string()), ec);
    if (ec) return "cannot make " + path_.string() + ": " + ec.message();
    struct stat st{};
    if (::lstat(path_.c_str(), &st) != 0) return Errno("cannot read " + path_.string(), errno);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    ::chmod(path_.c_str(), 0600);
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "cannot listen on " + path_.string() + ": " + ec.message();
    Accept();
    return std::nullopt;
  }

  std::string Address() const override { return path_.string(); }
  std::string Remark() const override { return remark_; }

 private:
  void Accept() {
    acceptor_.async_accept([this](const std::error_code& ec, stream_protocol::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors, most likely: try again once some are back.
        retry_.expires_after(std::chrono::seconds(1));
        retry_.async_wait([this](const std::error_code& wait_ec) {
          if (!wait_ec) Accept();
        });
        return;
      }
      const bool admitted = MayUse(socket);
      server_.Serve(std::move(socket), admitted);
      Accept();
    });
  }

  control::ControlServer& server_;
  std::filesystem::path path_;
  stream_protocol::acceptor acceptor_;
  asio::steady_timer retry_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string remark_;
};

}  // namespace

std::variant<std::unique_ptr<ControlChannel>, std::string> OpenControlChannel(asio::io_context& io,
                                                                               control::ControlServer& server) {
  auto place = ServiceControlPlace(ControlEnvironment::Current());
  if (auto* reason = std::get_if<std::string>(&place)) return *reason;
  const auto& where = std::get<ControlPlace>(place);
  if (where.make_folder) {
    if (auto problem = MakeFolder(where.folder)) return *problem;
  }
  auto channel = std::make_unique<UnixControlChannel>(io, server, where.Socket());
  if (auto problem = channel->Open()) return *problem;
  return channel;
}

}  // namespace ostrel::platform
