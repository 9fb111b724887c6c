// One master of a port that gateway entries share by their unit ids: its
// stream is framed once, and each request goes to the line of the entry
// whose range holds its unit id, renumbered to the line's id; the answer
// goes back with the id the master used. A unit id no entry serves, or a
// broadcast no line takes, is answered with exception 0x0A by the gateway
// itself (Modbus TCP) or not at all (RTU).
//
// The session is a client of each line it uses, one per entry, so its
// requests for different lines are in flight at once, each line keeping
// its own queue, silence, timeout, retries and quarantine. A Modbus TCP
// master's answers come back as each line gives them, told apart by
// transaction id; an RTU master asks one thing at a time, and an answer to
// what it asked before its newest request is dropped, as on one line.
#pragma once

#include "modbus/client_session.h"
#include "modbus/gateway_line.h"
#include "modbus/request_stream.h"
#include "modbus/unit_routes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::modbus {

// The group (LineScheduler::Attach) under which a line counts the requests
// of entry k of a shared port: above every port, the group of the requests
// that came through a port of one entry.
constexpr std::uint32_t RoutedGroup(std::int32_t k) { return 0x10000 + static_cast<std::uint32_t>(k); }
// The entry of a RoutedGroup; nothing for the group of a port.
constexpr std::optional<std::int32_t> RoutedEntryOf(std::uint32_t group) {
  if (group <= 0xFFFF) return std::nullopt;
  return static_cast<std::int32_t>(group - 0x10000);
}

// The entries of one port that share it by unit ids, as its sessions route
// by them, and what the port counts of its own.
struct PortRoutes {
  struct Line {
    std::uint32_t group = 0;      // RoutedGroup of the entry
    GatewayLine* line = nullptr;  // null until the entry's line is open
    bool broadcast = false;       // a unit-0 write goes to it
  };
  // Slot i for UnitRoutes' entry i.
  std::vector<Line> lines;
  UnitRoutes units;
  // Requests for an id no entry serves, and client bytes that framed no
  // request: runs of them and their bytes.
  std::uint64_t unclaimed = 0;
  std::uint64_t unframed = 0;
  std::uint64_t discarded = 0;
};

class RoutedSession final : public LineMember {
 public:
  // routes must outlive the session; it may change between events.
  RoutedSession(ModbusMode mode, ClientLink& link, PortRoutes& routes);
  ~RoutedSession();
  RoutedSession(const RoutedSession&) = delete;
  RoutedSession& operator=(const RoutedSession&) = delete;

  // Bytes read from the master.
  void Received(std::span<const std::uint8_t> bytes, TimePoint now);
  // line goes: the session leaves it, and what it asked there is never answered.
  void Leave(GatewayLine& line);

  void Answer(const GatewayLine& line, ClientId id, const ClientAnswer& answer) override;
  void Resume(TimePoint now) override;
  trace::Endpoint Peer() const override { return link_.Peer(); }
  std::optional<TimePoint> Deadline() const override;
  void Poll(TimePoint now) override;

 private:
  // What a request forwarded was called by the master and on the line.
  struct Asked {
    std::uint16_t transaction;
    std::uint8_t line_unit;
    std::uint8_t unit;
  };
  // The session as a client of one entry's line.
  struct Leg {
    std::uint32_t group;
    GatewayLine* line;
    ClientId id;
    std::vector<Asked> asked;  // forwarded, not answered yet
  };

  Leg& LegFor(const PortRoutes::Line& route);
  // Legs of routes a reload replaced go once nothing they asked waits; only
  // from the master's own events, never while a line walks its members.
  void DropReplacedLegs();
  // Whether every line it uses takes another request.
  bool Accepting() const;
  // Hands the requests framed to their lines; false when a line had no
  // room left, and reading is then paused.
  bool Drain(TimePoint now);
  void Route(TimePoint now);
  void Broadcast(TimePoint now);
  // Exception code at once to a Modbus TCP master; an RTU master hears nothing.
  void Refuse(std::uint8_t code);

  ModbusMode mode_;
  ClientLink& link_;
  PortRoutes& routes_;
  RequestStream stream_;
  std::vector<Leg> legs_;
  bool paused_ = false;
  bool closed_ = false;
  std::vector<std::uint8_t> out_;
};

}  // namespace ostrel::modbus
