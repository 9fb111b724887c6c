// One client of a Modbus line, between its connection and the line: frames
// what the client sends (RTU frames or Modbus TCP), hands the requests to
// the line as long as the line takes them, and encodes the answers the line
// gives it. It owns no socket; the connection behind ClientLink does the
// I/O, so every rule here is tested without one.
#pragma once

#include "trace/trace_event.h"

#include "modbus/clock.h"
#include "modbus/line_scheduler.h"
#include "modbus/request_stream.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::modbus {

enum class CloseReason {
  kGarbage,      // RTU bytes without a request, past the bound
  kBadProtocol,  // a Modbus TCP header with a protocol id other than 0
  kBadLength,    // a Modbus TCP header whose length no request can have
};

// What a session needs from its connection. None of these may end the
// session before returning: a connection that fails posts its close.
class ClientLink {
 public:
  virtual ~ClientLink() = default;
  virtual void Send(std::span<const std::uint8_t> bytes) = 0;
  // Stop reading the client until ResumeReading; its bytes wait in the socket.
  virtual void PauseReading() = 0;
  virtual void ResumeReading() = 0;
  // The stream cannot be framed any more: close it, with its log line.
  virtual void Close(CloseReason reason) = 0;
  // The master's address and port, as the trace names it.
  virtual trace::Endpoint Peer() const { return {}; }
  // Whether a request framed goes to the line, counted there for group
  // (the session's, or on a port whose units several entries share, that of
  // the entry that serves its unit id). One that does not is answered at once with
  // exception 0x01 in Modbus TCP and not at all in RTU, where the master
  // times out as on a line it may not write to.
  virtual bool MayForward(std::uint16_t /*transaction*/, std::uint8_t /*unit*/,
                          std::span<const std::uint8_t> /*pdu*/, std::uint32_t /*group*/) {
    return true;
  }
  // The line's answer (or the gateway's) to a request forwarded, just
  // before it is sent.
  virtual void Answering(const ClientAnswer& /*answer*/) {}
};

// The close reason of a stream that cannot be framed any more.
CloseReason CloseReasonOf(RequestStream::Status status);
// A Modbus TCP client's refused request: exception code at once, to out.
void AppendRefusal(std::vector<std::uint8_t>& out, const RequestStream& stream, std::uint8_t code);

class ClientSession {
 public:
  // group: the entry the client came through (LineScheduler::Attach).
  ClientSession(LineScheduler& line, ModbusMode mode, ClientLink& link, std::uint32_t group = 0);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  ClientId Id() const { return id_; }
  const ClientLink& Link() const { return link_; }

  // Bytes read from the client.
  void Received(std::span<const std::uint8_t> bytes, TimePoint now);
  // The line has room again (LineIo::ResumeReading for this client).
  void Resume(TimePoint now);
  // Drops a partial RTU request whose deadline passed.
  void Poll(TimePoint now);
  // When Poll() has something to do.
  std::optional<TimePoint> Deadline() const;
  // An answer from the line for this client (LineIo::Answer).
  void Answer(const ClientAnswer& answer);

 private:
  // Hands the requests held to the line; false when the line had no room
  // left, and reading is then paused.
  bool Drain(TimePoint now);

  LineScheduler& line_;
  ModbusMode mode_;
  ClientLink& link_;
  std::uint32_t group_;
  ClientId id_;
  RequestStream stream_;
  bool paused_ = false;  // reading stopped until the line has room
  bool closed_ = false;
  std::vector<std::uint8_t> out_;
};

}  // namespace ostrel::modbus
