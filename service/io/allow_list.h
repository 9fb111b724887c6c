// Who may connect to a listener: the addresses and networks of an allow=
// option. An empty list lets everyone in, as a listener always did. An
// IPv4 client that reaches a dual-stack listener shows as ::ffff:a.b.c.d and
// is judged by the IPv4 entries, as if it had come to an IPv4 listener; an
// entry written in that form is an IPv4 entry. IPv6 entries (::/0 too)
// hold IPv6 clients only.
#pragma once

#include "ip_address.h"

#include <asio/ip/address.hpp>

#include <vector>

namespace ostrel::io {

class AllowList {
 public:
  AllowList() = default;
  explicit AllowList(std::vector<IpNetwork> networks);

  bool Admits(const IpAddress& peer) const;
  bool Admits(const asio::ip::address& peer) const;

  bool Empty() const { return networks_.empty(); }
  std::size_t Size() const { return networks_.size(); }
  const std::vector<IpNetwork>& Networks() const { return networks_; }

  bool operator==(const AllowList& other) const { return networks_ == other.networks_; }

 private:
  std::vector<IpNetwork> networks_;  // as written
  std::vector<IpNetwork> judged_;    // mapped entries as IPv4 ones
};

IpAddress FromAsio(const asio::ip::address& address);
asio::ip::address ToAsio(const IpAddress& address);

}  // namespace ostrel::io
