// The start, execute and stop sequence of the service, written once for every
// host. A host derives from HostSequence, says how a stop request reaches it
// and how it announces the running and stopping states, and turns the
// outcome of Run into its own exit code.
#pragma once

#include "host.h"

#include <exception>

namespace ostrel::platform {

// How a run ended. A host reports a configuration error apart from other
// start failures, since no restart can cure it.
enum class RunOutcome { kStopped, kStartRefused, kConfigurationError, kStartFailed, kExecuteFailed };

class HostSequence : public ServiceFramework {
 public:
  explicit HostSequence(ServiceModule& module) : module_(module) {}

  // ServiceStart, then, if the module started, ServiceExecute until a stop
  // has terminated the service. A failure is logged through LogMessage
  // ("Service failed on start: <reason>") and ends the run.
  RunOutcome Run();

  // Serves a pending reload request, then a pending stop request:
  // ServiceStop, whose failure is logged. A refused stop leaves the service
  // running; the next request asks again.
  void ProcessRequests() final;
  bool Terminated() const final { return terminated_; }

 protected:
  // Takes the pending stop request, if there is one.
  virtual bool TakeStopRequest() = 0;
  // Takes the pending reload request, if there is one.
  virtual bool TakeReloadRequest() = 0;
  // The module started and runs its loop; also after a refused stop.
  virtual void EnterRunning() = 0;
  // A stop request is being served.
  virtual void EnterStopping() = 0;

 private:
  void LogFailure(const char* step, const std::exception& e);

  ServiceModule& module_;
  bool terminated_ = false;
};

}  // namespace ostrel::platform
