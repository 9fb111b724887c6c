// The requests the service answers on its control channel, by verb.
#pragma once

#include "control/control_server.h"
#include "control/status_snapshot.h"

#include <functional>

namespace ostrel::control {

inline constexpr std::string_view kStatusVerb = "status";
inline constexpr std::string_view kReloadVerb = "reload";

class ControlRequests final : public RequestHandler {
 public:
  // take_status snapshots the service; reload reads the table again and
  // applies it. Both are called on the service's thread.
  ControlRequests(std::function<StatusSnapshot()> take_status, std::function<Answer()> reload)
      : take_status_(std::move(take_status)), reload_(std::move(reload)) {}

  void Handle(const Request& request, std::function<void(Answer)> answer) override;

 private:
  std::function<StatusSnapshot()> take_status_;
  std::function<Answer()> reload_;
};

}  // namespace ostrel::control
