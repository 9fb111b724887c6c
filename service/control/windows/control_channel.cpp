// The control channel on Windows: a named pipe on the service's io_context
// (its I/O completion port). The pipe's descriptor admits Administrators and
// SYSTEM only, and remote clients are refused, so the descriptor is the
// whole check: a caller the service sees may use it. An administrator whose
// prompt is not elevated carries the Administrators group for deny only, and
// is refused by the system before the service sees the call.
#include "control/control_channel.h"

#include "control/windows/control_pipe.h"
#include "windows/wide_text.h"

#include <asio/windows/overlapped_ptr.hpp>
#include <asio/windows/stream_handle.hpp>

#include <windows.h>

#include <system_error>

namespace ostrel::platform {

namespace {

std::string Reason(const std::string& what, DWORD error) { return what + ": " + Narrow(SystemMessage(error), CP_UTF8); }

// Waits for one client at a time on a fresh instance of the pipe; the one
// that connects is handed to the server and the next instance waits.
class PipeListener final : public std::enable_shared_from_this<PipeListener> {
 public:
  PipeListener(asio::io_context& io, control::ControlServer& server) : io_(io), server_(server), pending_(io) {}

  std::optional<std::string> Open() {
    // A pipe of this name that exists belongs to another instance (or to
    // someone who must not get our callers). Asked without connecting, since
    // Wine lets FILE_FLAG_FIRST_PIPE_INSTANCE through where the name exists.
    if (WaitNamedPipeW(kControlPipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
      return "another instance answers on " + PipeName();
    }
    try {
      security_ = std::make_unique<ControlPipeSecurity>();
    } catch (const std::system_error& e) {
      return std::string("cannot build the pipe's access list: ") + e.what();
    }
    return Listen(true);
  }

  void Stop() {
    stopped_ = true;
    std::error_code ignored;
    pending_.close(ignored);
  }

 private:
  std::optional<std::string> Listen(bool first) {
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    const HANDLE pipe = CreateNamedPipeW(kControlPipeName, open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES, 64 * 1024,
                                         4 * 1024, 0, security_->Attributes());
    if (pipe == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // The first instance exists already: another service has the pipe.
      if (first && error == ERROR_ACCESS_DENIED) return "another instance answers on " + PipeName();
      return Reason("cannot make " + PipeName(), error);
    }
    std::error_code ec;
    pending_.assign(pipe, ec);
    if (ec) {
      CloseHandle(pipe);
      return "cannot wait on " + PipeName() + ": " + ec.message();
    }
    asio::windows::overlapped_ptr overlapped(
        io_, [self = shared_from_this()](const std::error_code& error, std::size_t) { self->Connected(error); });
    if (ConnectNamedPipe(pipe, overlapped.get())) {
      overlapped.complete(std::error_code(), 0);
      return std::nullopt;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      overlapped.release();
    } else if (error == ERROR_PIPE_CONNECTED) {
      // A client came between the two calls.
      overlapped.complete(std::error_code(), 0);
    } else {
      overlapped.complete(std::error_code(static_cast<int>(error), std::system_category()), 0);
    }
    return std::nullopt;
  }

  void Connected(const std::error_code& error) {
    if (stopped_) return;
    if (!error) server_.Serve(std::move(pending_), true);
    // A client that gave up between connecting and being served costs its
    // instance; a fresh one waits for the next.
    if (Listen(false)) {
      // Out of resources: the channel stops until the next start.
      stopped_ = true;
    }
  }

  static std::string PipeName() { return Narrow(kControlPipeName, CP_UTF8); }

  asio::io_context& io_;
  control::ControlServer& server_;
  std::unique_ptr<ControlPipeSecurity> security_;
  asio::windows::stream_handle pending_;
  bool stopped_ = false;
};

class PipeControlChannel final : public ControlChannel {
 public:
  explicit PipeControlChannel(std::shared_ptr<PipeListener> listener) : listener_(std::move(listener)) {}
  ~PipeControlChannel() override { listener_->Stop(); }
  std::string Address() const override { return Narrow(kControlPipeName, CP_UTF8); }

 private:
  std::shared_ptr<PipeListener> listener_;
};

}  // namespace

std::variant<std::unique_ptr<ControlChannel>, std::string> OpenControlChannel(asio::io_context& io,
                                                                               control::ControlServer& server) {
  auto listener = std::make_shared<PipeListener>(io, server);
  if (auto problem = listener->Open()) return *problem;
  return std::make_unique<PipeControlChannel>(std::move(listener));
}

}  // namespace ostrel::platform
