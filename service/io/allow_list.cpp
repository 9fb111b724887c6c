/*
 * Decides whether a peer may connect, and converts addresses between asio's type and IpAddress.
 * Entries and peers are both brought to plain IPv4 where they are mapped, so one Contains test
 * serves both forms.
 */
#include "io/allow_list.h"

#include <algorithm>

namespace ostrel::io {

namespace {

// The mapped range is ::ffff:0:0/96: an entry inside it names IPv4 addresses.
IpNetwork Unmapped(const IpNetwork& network) {
  if (!network.address.IsV4Mapped() || network.prefix < 96) return network;
  return {network.address.Unmapped(), network.prefix - 96};
}

}  // namespace

AllowList::AllowList(std::vector<IpNetwork> networks) : networks_(std::move(networks)) {
  judged_.reserve(networks_.size());
  for (const IpNetwork& network : networks_) judged_.push_back(Unmapped(network));
}

bool AllowList::Admits(const IpAddress& peer) const {
  if (judged_.empty()) return true;
  const IpAddress client = peer.Unmapped();
  return std::any_of(judged_.begin(), judged_.end(), [&](const IpNetwork& n) { return n.Contains(client); });
}

bool AllowList::Admits(const asio::ip::address& peer) const { return Admits(FromAsio(peer)); }

IpAddress FromAsio(const asio::ip::address& address) {
  IpAddress out;
  // IPv4 fills the first four bytes and leaves the family at its default.
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    return out;
  }
  // The bytes carry no scope id, so a link-local address loses its zone here.
  out.family = IpAddress::Family::kV6;
  const auto bytes = address.to_v6().to_bytes();
  std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
  return out;
}

asio::ip::address ToAsio(const IpAddress& address) {
  if (address.IsV4()) {
    asio::ip::address_v4::bytes_type bytes{};
    std::copy_n(address.bytes.begin(), bytes.size(), bytes.begin());
    return asio::ip::address_v4(bytes);
  }
  asio::ip::address_v6::bytes_type bytes{};
  std::copy_n(address.bytes.begin(), bytes.size(), bytes.begin());
  return asio::ip::address_v6(bytes);
}

}  // namespace ostrel::io
