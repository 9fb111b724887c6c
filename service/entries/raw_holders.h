// Which entry holds a port or a device among the endpoints that relay raw,
// as the gateway asks before it takes one: a port or a device is one
// entry's, whichever kind holds it first.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

class RawHolders {
 public:
  // The first entry of the raw listener bound to port, or 0.
  virtual std::int32_t ListenerHolder(std::uint16_t port) const = 0;
  // The first entry of the raw serial port open on name's device, found by
  // its key, or 0.
  virtual std::int32_t SerialLineHolder(const std::string& name) const = 0;
  // As SerialLineHolder, or else through the device the system says is
  // open, whatever names the two entries use.
  virtual std::int32_t HolderOfDevice(const std::string& name) const = 0;

 protected:
  ~RawHolders() = default;
};

}  // namespace ostrel
