#include "trace/pcap_writer.h"

#include "modbus/crc16.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace ostrel::trace {

namespace {

// The pcap file format's header: microsecond timestamps, version 2.4.
constexpr std::uint32_t kPcapMagic = 0xa1b2c3d4;
constexpr std::uint32_t kSnapLength = 262144;
constexpr std::uint32_t kLinkTypeExportedPdu = 252;

// Exported-PDU tags, each a big-endian type, length and value.
constexpr std::uint16_t kTagEnd = 0;
constexpr std::uint16_t kTagDissectorName = 12;
constexpr std::uint16_t kTagIpv4Source = 20;
constexpr std::uint16_t kTagIpv4Destination = 21;
constexpr std::uint16_t kTagPortType = 24;
constexpr std::uint16_t kTagSourcePort = 25;
constexpr std::uint16_t kTagDestinationPort = 26;
constexpr std::uint32_t kPortTypeTcp = 2;

constexpr std::uint16_t kModbusTcpPort = 502;

using Address = std::array<std::uint8_t, 4>;
constexpr Address kAnyAddress = {0, 0, 0, 0};
constexpr Address kEveryAddress = {255, 255, 255, 255};

struct Place {
  Address address;
  std::uint16_t port;
};

void Little32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Big16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void Big32(Bytes& out, std::uint32_t v) {
  Big16(out, static_cast<std::uint16_t>(v >> 16));
  Big16(out, static_cast<std::uint16_t>(v));
}

void Tag(Bytes& out, std::uint16_t type, std::span<const std::uint8_t> value) {
  Big16(out, type);
  Big16(out, static_cast<std::uint16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

void Tag32(Bytes& out, std::uint16_t type, std::uint32_t value) {
  Bytes v;
  Big32(v, value);
  Tag(out, type, v);
}

// A dotted IPv4 address; anything else (a name, IPv6) as 0.0.0.0.
Address ParseIpv4(const std::string& text) {
  Address a{};
  std::size_t part = 0;
  unsigned value = 0;
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && value * 10 + static_cast<unsigned>(c - '0') <= 255) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      digit = true;
    } else if (c == '.' && digit && part < 3) {
      a[part++] = static_cast<std::uint8_t>(value);
      value = 0;
      digit = false;
    } else {
      return kAnyAddress;
    }
  }
  if (part != 3 || !digit) return kAnyAddress;
  a[3] = static_cast<std::uint8_t>(value);
  return a;
}

Place PlaceOf(const Endpoint& endpoint) { return {ParseIpv4(endpoint.address), endpoint.port}; }

Bytes RtuFrame(std::uint8_t unit, const Bytes& pdu) {
  Bytes frame;
  frame.reserve(1 + pdu.size() + 2);
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  const std::uint16_t crc = modbus::Crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

Bytes TcpFrame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
  Bytes frame;
  Big16(frame, transaction);
  Big16(frame, 0);
  Big16(frame, static_cast<std::uint16_t>(pdu.size() + 1));
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}

bool WentOnTheLine(Outcome outcome) {
  return outcome == Outcome::kAnswered || outcome == Outcome::kTimeout || outcome == Outcome::kBroadcast ||
         outcome == Outcome::kSuperseded || outcome == Outcome::kOrphaned;
}

// Whether answer is the slave's own, which crossed the line.
bool SlaveAnswered(const Transaction& t) { return !t.answer.empty() && t.outcome == Outcome::kAnswered; }

}  // namespace

PcapWriter::PcapWriter(std::ostream& out) : out_(out) {
  Bytes header;
  Little32(header, kPcapMagic);
  header.push_back(2);  // version 2.4, little-endian like the rest
  header.push_back(0);
  header.push_back(4);
  header.push_back(0);
  Little32(header, 0);  // time zone
  Little32(header, 0);  // accuracy
  Little32(header, kSnapLength);
  Little32(header, kLinkTypeExportedPdu);
  out_.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
}

namespace {

void Record(std::ostream& out, std::int64_t time_us, std::string_view dissector, const std::optional<Place>& source,
            const std::optional<Place>& destination, std::span<const std::uint8_t> payload) {
  Bytes data;
  Tag(data, kTagDissectorName, std::span(reinterpret_cast<const std::uint8_t*>(dissector.data()), dissector.size()));
  if (source && destination) {
    Tag(data, kTagIpv4Source, source->address);
    Tag(data, kTagIpv4Destination, destination->address);
    Tag32(data, kTagPortType, kPortTypeTcp);
    Tag32(data, kTagSourcePort, source->port);
    Tag32(data, kTagDestinationPort, destination->port);
  }
  Tag(data, kTagEnd, {});
  data.insert(data.end(), payload.begin(), payload.end());
  if (data.size() > kSnapLength) data.resize(kSnapLength);

  Bytes header;
  const std::int64_t seconds = time_us >= 0 ? time_us / 1'000'000 : 0;
  Little32(header, static_cast<std::uint32_t>(seconds));
  Little32(header, static_cast<std::uint32_t>(time_us >= 0 ? time_us % 1'000'000 : 0));
  Little32(header, static_cast<std::uint32_t>(data.size()));
  Little32(header, static_cast<std::uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

void PcapWriter::Write(const Event& event) {
  const std::int64_t t = event.time_us;
  if (const auto* chunk = std::get_if<Chunk>(&event.body)) {
    const Place from = chunk->client ? PlaceOf(*chunk->client) : Place{kAnyAddress, 0};
    const Place to{chunk->direction == Direction::kIn ? kAnyAddress : kEveryAddress, event.port};
    Record(out_, t, "data", from, to, chunk->bytes);
  } else if (const auto* tr = std::get_if<Transaction>(&event.body)) {
    const Place master = PlaceOf(tr->master);
    const bool tcp = tr->framing == ModbusMode::kTcp;
    const Place gateway{kAnyAddress, tcp ? kModbusTcpPort : event.port};
    const auto master_frame = [&](const Bytes& pdu) {
      return tcp ? TcpFrame(tr->transaction_id, tr->unit, pdu) : RtuFrame(tr->unit, pdu);
    };
    const std::string_view master_side = tcp ? "mbtcp" : "mbrtu";
    Record(out_, t, master_side, master, gateway, master_frame(tr->request));
    const std::int64_t sent = t + tr->queued_us;
    if (WentOnTheLine(tr->outcome)) Record(out_, sent, "mbrtu", std::nullopt, std::nullopt, RtuFrame(tr->unit, tr->request));
    const std::int64_t answered = sent + tr->line_us;
    if (SlaveAnswered(*tr)) Record(out_, answered, "mbrtu", std::nullopt, std::nullopt, RtuFrame(tr->unit, tr->answer));
    if (!tr->answer.empty()) {
      Record(out_, WentOnTheLine(tr->outcome) ? answered : t, master_side, gateway, master, master_frame(tr->answer));
    }
  } else if (const auto* note = std::get_if<LineNote>(&event.body)) {
    // Noise is no frame; a stale answer is one, only late.
    Record(out_, t, note->what == LineNoteKind::kStale ? "mbrtu" : "data", std::nullopt, std::nullopt, note->bytes);
  }
}

}  // namespace ostrel::trace
