// The service's side of the control channel, apart from how connections
// arrive (a Unix socket on Linux, a named pipe on Windows: see
// control/control_channel.h). Each connection reads one request, waits for
// its answer, writes it, and only then reads the next, so a client can
// never make the service hold more than one request and one answer for it.
//
// Everything runs on the service's io_context and nothing waits: a client
// that sends slowly, or reads its answer slowly, costs a timer and a few
// kilobytes, never the relay's time.
#pragma once

#include "control/protocol.h"
#include "control/request_reader.h"

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ostrel::control {

// What answers the requests: the service.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Calls answer once, now or later, on the io_context's thread. The
  // connection may have gone by then; the answer is dropped.
  virtual void Handle(const Request& request, std::function<void(Answer)> answer) = 0;
  // Handle threw e: the caller is told that the request failed and its
  // connection closes. Says what happened to whoever keeps such things.
  virtual void Threw(const std::exception& e) noexcept { (void)e; }
};

class ControlServer;

struct ControlLimits {
  // A few operators and configurators at once; more are told "busy".
  std::size_t connections = 4;
  // From the moment the service waits for a request to its last byte.
  std::chrono::milliseconds request_deadline = std::chrono::seconds(5);
  // For the service to answer a request it took: a reload's read and its
  // endpoints take long, a handler that never answers must not keep the
  // connection. As long as `ostrel /reload` waits.
  std::chrono::milliseconds handling_deadline = std::chrono::seconds(60);
  // For a client to take its answer.
  std::chrono::milliseconds answer_deadline = std::chrono::seconds(10);
};

// One connection, whatever carries it.
class ControlSession {
 public:
  virtual ~ControlSession() = default;
  virtual void Close() = 0;
};

class ControlServer {
 public:
  using Limits = ControlLimits;

  ControlServer(asio::io_context& io, RequestHandler& handler, Limits limits = {})
      : io_(io), handler_(handler), limits_(limits) {}
  ~ControlServer() { CloseAll(); }
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Serves a connection that the channel accepted. admitted says whether
  // its caller may use the channel; one who may not is told so and closed.
  template <class Stream>
  void Serve(Stream stream, bool admitted);

  std::size_t Connections() const { return sessions_.size(); }
  void CloseAll() {
    auto sessions = std::move(sessions_);
    for (const auto& s : sessions) s->Close();
  }

 private:
  template <class Stream>
  friend class StreamSession;

  void Forget(const ControlSession* session) {
    std::erase_if(sessions_, [session](const auto& s) { return s.get() == session; });
  }

  asio::io_context& io_;
  RequestHandler& handler_;
  Limits limits_;
  std::vector<std::shared_ptr<ControlSession>> sessions_;
};

template <class Stream>
class StreamSession final : public ControlSession, public std::enable_shared_from_this<StreamSession<Stream>> {
 public:
  StreamSession(Stream stream, ControlServer& server)
      : stream_(std::move(stream)), server_(&server), deadline_(server.io_) {}

  // Serves requests until the client goes or breaks the protocol.
  void Start() { ReadNext(); }

  // Tells the client why, then closes.
  void Refuse(Error error) { Write(EncodeAnswer(Answer{std::move(error)}), false); }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    deadline_.cancel();
    std::error_code ignored;
    stream_.close(ignored);
    // Last: the server may hold the only reference to this session.
    if (auto* server = std::exchange(server_, nullptr)) server->Forget(this);
  }

 private:
  void ReadNext() {
    if (closed_) return;
    auto next = reader_.Take();
    if (auto* request = std::get_if<Request>(&next)) return Dispatch(std::move(*request));
    if (auto* error = std::get_if<Error>(&next)) return Write(EncodeAnswer(Answer{std::move(*error)}), true);
    if (auto* fatal = std::get_if<RequestReader::Fatal>(&next)) {
      return Write(EncodeAnswer(Answer{std::move(fatal->error)}), false);
    }
    if (!waiting_) {
      waiting_ = true;
      ArmDeadline(server_->limits_.request_deadline);
    }
    stream_.async_read_some(asio::buffer(read_buffer_),
                            [self = this->shared_from_this()](const std::error_code& ec, std::size_t n) {
                              if (ec || self->closed_) return self->Close();
                              self->reader_.Feed(std::span<const char>(self->read_buffer_.data(), n));
                              self->ReadNext();
                            });
  }

  void Dispatch(Request request) {
    waiting_ = false;
    const std::uint64_t id = ++requests_;
    handling_ = true;
    ArmDeadline(server_->limits_.handling_deadline);
    std::weak_ptr<StreamSession> weak = this->shared_from_this();
    // The session may be closed by the time Handle returns or throws.
    RequestHandler& handler = server_->handler_;
    try {
      handler.Handle(request, [weak, id](Answer answer) {
        if (auto self = weak.lock()) self->Answered(id, answer, true);
      });
    } catch (const std::exception& e) {
      // What broke may have broken this connection's state too: it ends
      // after the answer.
      handler.Threw(e);
      Answered(id, Answer::Failure(ErrorCode::kFailed, std::string("the request failed: ") + e.what()), false);
    }
  }

  // The answer to request id, unless that request was answered already.
  void Answered(std::uint64_t id, const Answer& answer, bool then_read) {
    if (closed_ || !handling_ || id != requests_) return;
    handling_ = false;
    Write(EncodeAnswer(answer), then_read);
  }

  void HandlingTimedOut() {
    Answered(requests_, Answer::Failure(ErrorCode::kFailed, "the service did not finish the request in time"), false);
  }

  void Write(std::string line, bool then_read) {
    if (closed_) return;
    waiting_ = false;
    out_ = std::move(line);
    ArmDeadline(server_->limits_.answer_deadline);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = this->shared_from_this(), then_read](const std::error_code& ec, std::size_t) {
                        if (self->closed_) return;
                        self->deadline_.cancel();
                        std::string().swap(self->out_);
                        if (ec || !then_read) return self->Close();
                        self->ReadNext();
                      });
  }

  void ArmDeadline(std::chrono::milliseconds after) {
    deadline_.expires_after(after);
    deadline_.async_wait([weak = std::weak_ptr<StreamSession>(this->shared_from_this())](const std::error_code& ec) {
      if (ec) return;
      auto self = weak.lock();
      if (!self) return;
      if (self->handling_) return self->HandlingTimedOut();
      self->Close();
    });
  }

  Stream stream_;
  ControlServer* server_;
  asio::steady_timer deadline_;
  RequestReader reader_;
  std::array<char, 512> read_buffer_{};
  std::string out_;
  std::uint64_t requests_ = 0;  // taken so far; the last is the one handled
  bool waiting_ = false;        // for a request; its deadline runs
  bool handling_ = false;       // a request taken is not answered yet; its deadline runs
  bool closed_ = false;
};

template <class Stream>
void ControlServer::Serve(Stream stream, bool admitted) {
  // Beyond this even the refusals stop: the connection just closes.
  if (sessions_.size() >= 2 * limits_.connections) return;
  auto session = std::make_shared<StreamSession<Stream>>(std::move(stream), *this);
  const bool busy = sessions_.size() >= limits_.connections;
  sessions_.push_back(session);
  if (busy) {
    session->Refuse({ErrorCode::kBusy, "the service serves " + std::to_string(limits_.connections) +
                                           " control connections at once; try again"});
  } else if (!admitted) {
    session->Refuse({ErrorCode::kAccessDenied, "this user may not use the service's control channel"});
  } else {
    session->Start();
  }
}

}  // namespace ostrel::control
