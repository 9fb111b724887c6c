// The requests the service answers on its control channel, by verb.
#pragma once

#include "control/control_server.h"
#include "entries/status_snapshot.h"
#include "tracing/trace_hub.h"

#include <exception>
#include <functional>

namespace ostrel::control {

inline constexpr std::string_view kStatusVerb = "status";
inline constexpr std::string_view kReloadVerb = "reload";

class ControlRequests final : public RequestHandler, public StreamHandler {
 public:
  // take_status snapshots the service; reload reads the table again,
  // applies it and gives the answer, now or later; failed hears of a
  // request that threw. Each is called on the service's thread.
  ControlRequests(std::function<StatusSnapshot()> take_status, std::function<void(std::function<void(Answer)>)> reload,
                  std::function<void(const std::exception&)> failed)
      : take_status_(std::move(take_status)), reload_(std::move(reload)), failed_(std::move(failed)) {}
  // And traces, read from hub.
  ControlRequests(std::function<StatusSnapshot()> take_status, std::function<void(std::function<void(Answer)>)> reload,
                  std::function<void(const std::exception&)> failed, tracing::TraceHub& hub)
      : ControlRequests(std::move(take_status), std::move(reload), std::move(failed)) {
    hub_ = &hub;
  }

  void Handle(const Request& request, std::function<void(Answer)> answer) override;
  void Threw(const std::exception& e) noexcept override;

  using StreamOpener = std::function<std::variant<std::unique_ptr<AnswerStream>, Error>(const Request&)>;
  // Searches of free devices for their slaves, opened by open_scan.
  void ServeScans(StreamOpener open_scan) { open_scan_ = std::move(open_scan); }

  bool Streams(const Request& request) const override {
    return (hub_ != nullptr && request.verb == kTraceVerb) || (open_scan_ && request.verb == kScanVerb);
  }
  std::variant<std::unique_ptr<AnswerStream>, Error> OpenStream(const Request& request) override;

 private:
  std::function<StatusSnapshot()> take_status_;
  std::function<void(std::function<void(Answer)>)> reload_;
  std::function<void(const std::exception&)> failed_;
  tracing::TraceHub* hub_ = nullptr;
  StreamOpener open_scan_;
};

}  // namespace ostrel::control
