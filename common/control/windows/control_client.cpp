/*
 * Carries one request to the service over its named pipe and brings back either a single answer or
 * an answer followed by a stream of lines. Both public calls begin with SendRequest, which opens
 * the pipe, checks who serves it and only then writes the request. CallService then reads until
 * AnswerLine has a whole line, while StreamService feeds its reads to StreamLines until the stream
 * ends or the caller stops it. The I/O is overlapped so that waits can be bounded, and failures
 * come back as a CallResult with an outcome and a message.
 */
#include "control/control_client.h"

#include "control/answer_line.h"
#include "control/control_stream.h"
#include "control/stream_lines.h"
#include "control/windows/control_pipe.h"
#include "control/windows/pipe_server_check.h"
#include "windows/wide_text.h"

#include <windows.h>

#include <memory>
#include <variant>
#include <vector>

namespace ostrel::platform {

namespace {

// Owns one handle and closes it once. Both null and INVALID_HANDLE_VALUE count as no handle,
// because CreateEventW reports failure with the first and CreateFileW with the second. It can be
// neither copied nor moved, which is why SendRequest hands it out in a unique_ptr.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

CallResult Failed(CallOutcome outcome, std::string message) { return {outcome, {}, std::move(message)}; }

std::string SystemText(DWORD error) { return Narrow(SystemMessage(error), CP_UTF8); }

// Clamped at zero because DWORD is unsigned: a deadline missed by 1 ms would otherwise become
// 0xFFFFFFFF, which is INFINITE, and the wait would never end. Parts of a millisecond are cut off,
// so 0.9 ms left counts as 0.
DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// An administrator whose token is filtered: the prompt was not elevated.
bool IsLimitedAdministrator() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  // The answer only chooses the wording of the access-denied message, so a token that cannot be
  // read simply counts as not limited.
  const bool limited = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
                       type == TokenElevationTypeLimited;
  CloseHandle(token);
  return limited;
}

// One overlapped read or write, bounded by the deadline.
bool Transfer(HANDLE pipe, bool write, void* data, DWORD size, DWORD& done,
              std::chrono::steady_clock::time_point deadline, DWORD& error) {
  OVERLAPPED overlapped{};
  // Manual reset, so the event stays signalled once the transfer is done, however often it is
  // waited for.
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) {
    error = GetLastError();
    return false;
  }
  overlapped.hEvent = event.get();
  const BOOL ok = write ? WriteFile(pipe, data, size, nullptr, &overlapped) : ReadFile(pipe, data, size, nullptr, &overlapped);
  // A transfer that finishes at once signals the event too, so immediate success and
  // ERROR_IO_PENDING both go on to the wait below.
  if (!ok && GetLastError() != ERROR_IO_PENDING) {
    error = GetLastError();
    return false;
  }
  if (WaitForSingleObject(event.get(), MillisecondsLeft(deadline)) != WAIT_OBJECT_0) {
    // Cancelling only asks for the end. The system may still use the OVERLAPPED, which lives on
    // this stack frame, and the caller's buffer, so the next call waits (TRUE) until the transfer
    // is really over before returning.
    CancelIo(pipe);
    GetOverlappedResult(pipe, &overlapped, &done, TRUE);
    error = WAIT_TIMEOUT;
    return false;
  }
  if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE)) {
    error = GetLastError();
    return false;
  }
  return true;
}

// Connects to the service and sends request: the pipe, or why not.
std::variant<std::unique_ptr<Handle>, CallResult> SendRequest(const control::Request& request,
                                                              std::chrono::steady_clock::time_point deadline) {
  const std::string name = Narrow(kControlPipeName, CP_UTF8);
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (;;) {
    raw = CreateFileW(kControlPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                      nullptr);
    if (raw != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    // Every instance of the pipe is taken. Another client may grab the one that comes free, so
    // after the wait the open is tried again from the start. Once the deadline has passed, the
    // busy error falls through to the general failure below.
    if (error == ERROR_PIPE_BUSY && MillisecondsLeft(deadline) > 0) {
      WaitNamedPipeW(kControlPipeName, MillisecondsLeft(deadline));
      continue;
    }
    if (error == ERROR_FILE_NOT_FOUND) return Failed(CallOutcome::kNotRunning, "the service does not run: no " + name);
    if (error == ERROR_ACCESS_DENIED) {
      return Failed(CallOutcome::kAccessDenied,
                    IsLimitedAdministrator()
                        ? "access denied: run this command elevated (as administrator)"
                        : "access denied: only administrators may ask the service; run this command elevated");
    }
    return Failed(CallOutcome::kFailed, "cannot reach the service on " + name + ": " + SystemText(error));
  }
  auto pipe = std::make_unique<Handle>(raw);
  // Comes before the first write, so a program that fails the check never receives the request.
  if (auto problem = PipeServerProblem(pipe->get())) return Failed(CallOutcome::kFailed, *problem);

  std::string line = control::EncodeRequest(request);
  DWORD done = 0;
  DWORD error = 0;
  // A write may take fewer bytes than offered; the loop goes on from where the last one ended.
  for (std::size_t sent = 0; sent < line.size(); sent += done) {
    if (!Transfer(pipe->get(), true, line.data() + sent, static_cast<DWORD>(line.size() - sent), done, deadline, error)) {
      // A refused caller may find the pipe closed; its answer is still there.
      break;
    }
  }
  return pipe;
}

}  // namespace

// One deadline covers connecting, sending and reading together: with a timeout of 5 s, 2 s spent
// waiting for a free pipe leave 3 s for the rest.
CallResult CallService(const control::Request& request, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto sent = SendRequest(request, deadline);
  if (auto* failed = std::get_if<CallResult>(&sent)) return std::move(*failed);
  const Handle& pipe = *std::get<std::unique_ptr<Handle>>(sent);
  DWORD done = 0;
  DWORD error = 0;
  AnswerLine answer;
  char buffer[16384];
  for (;;) {
    if (!Transfer(pipe.get(), false, buffer, sizeof buffer, done, deadline, error)) {
      if (error == WAIT_TIMEOUT) return Failed(CallOutcome::kFailed, "the service did not answer in time");
      if (error == ERROR_BROKEN_PIPE) return Failed(CallOutcome::kFailed, "the service closed the channel without an answer");
      return Failed(CallOutcome::kFailed, "the channel broke: " + SystemText(error));
    }
    // The answer may arrive in several reads. AnswerLine gathers the pieces and says when the line
    // is whole or has grown too long; any other state means read on.
    const AnswerLine::State state = answer.Add({buffer, done});
    if (state == AnswerLine::State::kWhole) return answer.Result();
    if (state == AnswerLine::State::kTooLong) return Failed(CallOutcome::kFailed, "the service's answer is too long");
  }
}

}  // namespace ostrel::platform

namespace ostrel::platform {

// The timeout bounds only the way to the answer line. After that the stream may run for as long as
// it likes, until stop returns true, the channel ends or StreamLines refuses what came. on_line
// runs on this thread between reads, so a slow one delays the next read.
CallResult StreamService(const control::Request& request, std::chrono::milliseconds timeout,
                         const std::function<void(std::string_view line)>& on_line,
                         const std::function<bool()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto sent = SendRequest(request, deadline);
  if (auto* failed = std::get_if<CallResult>(&sent)) return std::move(*failed);
  const Handle& pipe = *std::get<std::unique_ptr<Handle>>(sent);
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return Failed(CallOutcome::kFailed, "cannot wait on the channel: " + SystemText(GetLastError()));
  StreamLines lines(on_line);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    // One event serves all the reads. Left signalled by the last one, it would end the wait below
    // before the new read had brought anything.
    ResetEvent(event.get());
    if (!ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      const DWORD error = GetLastError();
      // Without an answer line, the result says that the channel closed unanswered, whatever the
      // system's error was.
      if (!lines.Answered()) return lines.Result();
      if (error == ERROR_BROKEN_PIPE) return Failed(CallOutcome::kFailed, kStreamClosed);
      return Failed(CallOutcome::kFailed, "the channel broke: " + SystemText(error));
    }
    // One read at a time, waited for in short steps so that stop is heard
    // soon; a read given up is cancelled and what it got is still taken.
    bool stopping = false;
    // Both stop and the deadline are looked at only when a step runs out, so either is noticed up
    // to about 200 ms late. The deadline no longer counts once the answer has come.
    while (WaitForSingleObject(event.get(), 200) == WAIT_TIMEOUT) {
      if (stop() || (!lines.Answered() && std::chrono::steady_clock::now() >= deadline)) {
        stopping = true;
        CancelIo(pipe.get());
        break;
      }
    }
    DWORD done = 0;
    // TRUE waits for the read to end even after a cancel, so the buffer and the OVERLAPPED are
    // free before they are used again or go away.
    const bool read = GetOverlappedResult(pipe.get(), &overlapped, &done, TRUE);
    const DWORD error = read ? 0 : GetLastError();
    // Must stay ahead of the stopping branch: bytes that arrived just before the cancel still
    // reach on_line.
    if (read && done > 0 && !lines.Add({buffer.data(), done})) return lines.Result();
    if (stopping) {
      // Stopping a stream that was already accepted is no failure: the caller gets the service's
      // own answer back.
      if (lines.Answered()) return lines.Result();
      return Failed(CallOutcome::kFailed, stop() ? "stopped before the service answered"
                                                 : "the service did not answer in time");
    }
    if (!read && error != ERROR_OPERATION_ABORTED) {
      if (!lines.Answered()) return lines.Result();
      if (error == ERROR_BROKEN_PIPE) return Failed(CallOutcome::kFailed, kStreamClosed);
      return Failed(CallOutcome::kFailed, "the channel broke: " + SystemText(error));
    }
  }
}

}  // namespace ostrel::platform
