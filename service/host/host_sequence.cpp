/*
 * Drives the module through start, loop and stop, turning exceptions into logged failures;
 * ProcessRequests is called from within the loop that Run started.
 */
#include "host_sequence.h"

#include "log/log_lines.h"

namespace ostrel::platform {

RunOutcome HostSequence::Run() {
  bool started = true;
  // ConfigurationError must be caught before std::exception, its base, or its separate outcome
  // would be lost.
  try {
    module_.ServiceStart(*this, started);
  } catch (const ConfigurationError& e) {
    LogFailure("start", e);
    return RunOutcome::kConfigurationError;
  } catch (const std::exception& e) {
    LogFailure("start", e);
    return RunOutcome::kStartFailed;
  }
  if (!started) return RunOutcome::kStartRefused;
  EnterRunning();
  try {
    module_.ServiceExecute(*this);
  } catch (const std::exception& e) {
    LogFailure("execute", e);
    return RunOutcome::kExecuteFailed;
  }
  return RunOutcome::kStopped;
}

void HostSequence::ProcessRequests() {
  if (terminated_) return;
  if (TakeReloadRequest()) {
    try {
      module_.ServiceReload(*this);
    } catch (const std::exception& e) {
      LogFailure("reload", e);
    }
  }
  if (!TakeStopRequest()) return;
  EnterStopping();
  // Stays true if ServiceStop throws, so a failed stop still terminates the service; only a module
  // that clears it refuses.
  bool stopped = true;
  try {
    module_.ServiceStop(*this, stopped);
  } catch (const std::exception& e) {
    LogFailure("stop", e);
  }
  terminated_ = stopped;
  if (!stopped) EnterRunning();
}

void HostSequence::LogFailure(const char* step, const std::exception& e) {
  LogMessage(log_lines::ServiceFailed(step, e), EventType::Error);
}

}  // namespace ostrel::platform
