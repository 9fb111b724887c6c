// The requests the service answers on its control channel, by verb.
#pragma once

#include "control/control_server.h"
#include "control/status_snapshot.h"

#include <functional>

namespace ostrel::control {

inline constexpr std::string_view kStatusVerb = "status";

class ControlRequests final : public RequestHandler {
 public:
  // take_status snapshots the service; called on the service's thread.
  explicit ControlRequests(std::function<StatusSnapshot()> take_status) : take_status_(std::move(take_status)) {}

  void Handle(const Request& request, std::function<void(Answer)> answer) override;

 private:
  std::function<StatusSnapshot()> take_status_;
};

}  // namespace ostrel::control
