// The requests the service answers on its control channel, by verb.
#pragma once

#include "control/control_server.h"
#include "entries/status_snapshot.h"

#include <exception>
#include <functional>

namespace ostrel::control {

inline constexpr std::string_view kStatusVerb = "status";
inline constexpr std::string_view kReloadVerb = "reload";

class ControlRequests final : public RequestHandler {
 public:
  // take_status snapshots the service; reload reads the table again,
  // applies it and gives the answer, now or later; failed hears of a
  // request that threw. Each is called on the service's thread.
  ControlRequests(std::function<StatusSnapshot()> take_status, std::function<void(std::function<void(Answer)>)> reload,
                  std::function<void(const std::exception&)> failed)
      : take_status_(std::move(take_status)), reload_(std::move(reload)), failed_(std::move(failed)) {}

  void Handle(const Request& request, std::function<void(Answer)> answer) override;
  void Threw(const std::exception& e) noexcept override;

 private:
  std::function<StatusSnapshot()> take_status_;
  std::function<void(std::function<void(Answer)>)> reload_;
  std::function<void(const std::exception&)> failed_;
};

}  // namespace ostrel::control
