/*
 * Checks a scan request and runs the search it orders as a stream of JSON lines. ReadScanRequest
 * turns the options into a ScanOrder or an error; ScanStream hands the order to a ScanLines, which
 * starts the search as it is built. The search's callbacks append lines to a string and wake the
 * connection through the callback it left with WhenReady; the connection then collects the text
 * with Take and asks Ended whether more will come.
 */
#include "control/scan_request.h"

#include "gateway/line_scan_run.h"

#include <asio/post.hpp>

#include <chrono>
#include <optional>

namespace ostrel::control {

namespace {

Error BadRequest(std::string message) { return {ErrorCode::kMalformed, std::move(message)}; }

// Its lines wait in a string until the connection takes them; the search
// runs on the service's thread like everything else.
class ScanLines final : public AnswerStream {
 public:
  ScanLines(asio::io_context& io, ScanOrder order)
      : io_(io),
        run_(io, order.device, std::move(order.plan),
             {[this](const modbus::ScanProgress& p) { Progress(p); }, [this](const modbus::ScanFind& f) { Found(f); },
              [this](const std::string& error) { Done(error); }}) {
    // Started in the body, not in the initializer list: the callbacks write to members declared
    // after run_, which are not yet constructed while run_ is.
    run_.Start();
  }
  // The members the callbacks use are destroyed before run_, so the search must stop while they
  // still exist.
  ~ScanLines() override { run_.Stop(); }

  void WhenReady(std::function<void()> ready) override {
    ready_ = std::move(ready);
    if (!lines_.empty() || ended_) Notify();
  }
  std::string Take() override {
    std::string lines;
    lines.swap(lines_);
    // The stream counts as ended only once the text with the done line has been handed over, not
    // when the search finishes.
    taken_all_ = ended_;
    return lines;
  }
  bool Ended() const override { return taken_all_; }

 private:
  void Add(const nlohmann::json& line) {
    lines_ += line.dump() + "\n";
    Notify();
  }
  void Notify() {
    // A ready callback is used once: it is moved out, so further lines before the next WhenReady
    // just gather in lines_. The posted handler owns it and does not touch this object, which may
    // be gone by then.
    if (!ready_) return;
    // Never from inside the search's own call.
    asio::post(io_, [ready = std::exchange(ready_, {})] { ready(); });
  }
  void Progress(const modbus::ScanProgress& p) {
    // The operator needs to see it move, not every probe.
    const auto now = std::chrono::steady_clock::now();
    // At most one progress line per 500 ms, but the one with no probes left goes out regardless.
    if (p.probes_left != 0 && now < next_progress_) return;
    next_progress_ = now + std::chrono::milliseconds(500);
    Add({{"kind", "progress"},
         {"baud", p.baud},
         {"frame", FrameText(p.frame)},
         {"unit", p.unit},
         {"done", p.probes_done},
         {"left", p.probes_left},
         {"seconds_left", std::chrono::duration_cast<std::chrono::seconds>(p.time_left).count()}});
  }
  void Found(const modbus::ScanFind& f) {
    ++found_;
    Add({{"kind", "found"},
         {"baud", f.baud},
         {"frame", FrameText(f.frame)},
         {"unit", f.unit},
         {"identification", f.identification}});
  }
  void Done(const std::string& error) {
    nlohmann::json done{{"kind", "done"}, {"found", found_}};
    if (!error.empty()) done["error"] = error;
    ended_ = true;
    Add(done);
  }

  asio::io_context& io_;
  gateway::LineScanRun run_;
  std::string lines_;
  std::function<void()> ready_;
  std::chrono::steady_clock::time_point next_progress_{};
  int found_ = 0;
  bool ended_ = false;
  bool taken_all_ = false;
};

std::optional<std::uint32_t> Speed(const nlohmann::json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  // Read as 64 bits before the range check: 4294976896 cut to 32 bits would pass as 9600.
  const auto baud = value.get<std::uint64_t>();
  if (baud < 50 || baud > 4'000'000) return std::nullopt;
  return static_cast<std::uint32_t>(baud);
}

}  // namespace

std::string FrameText(const modbus::ScanFrame& frame) {
  // The parity's value is itself the letter to print: 8 data bits, E and 1 stop bit give 8E1.
  return std::to_string(frame.data_bits) + static_cast<char>(frame.parity) + std::to_string(frame.stop_bits);
}

std::variant<ScanOrder, Error> ReadScanRequest(const Request& request) {
  ScanOrder order;
  for (const auto& [key, value] : request.options.items()) {
    if (key == "device") {
      if (!value.is_string() || value.get<std::string>().empty()) return BadRequest("the device to scan is missing");
      order.device = value.get<std::string>();
    } else if (key == "speeds") {
      if (!value.is_array() || value.empty()) return BadRequest("the speeds to scan are no list of speeds");
      for (const auto& speed : value) {
        const auto baud = Speed(speed);
        if (!baud) return BadRequest("the speed " + speed.dump() + " is none a serial line runs at");
        order.plan.bauds.push_back(*baud);
      }
    } else if (key == "units") {
      // The size is tested before the elements are read, and 1 to 247 fits the uint8_t casts
      // below. Both ends may be equal: [17, 17] scans one unit.
      if (!value.is_array() || value.size() != 2 || !value[0].is_number_unsigned() || !value[1].is_number_unsigned() ||
          value[0].get<std::uint64_t>() < 1 || value[1].get<std::uint64_t>() > 247 ||
          value[0].get<std::uint64_t>() > value[1].get<std::uint64_t>()) {
        return BadRequest("the units to scan are no range within 1-247");
      }
      order.plan.first_unit = static_cast<std::uint8_t>(value[0].get<std::uint64_t>());
      order.plan.last_unit = static_cast<std::uint8_t>(value[1].get<std::uint64_t>());
    } else {
      return BadRequest("the scan does not take \"" + key + "\"");
    }
  }
  // Catches a request with no device key at all, which the loop never sees.
  if (order.device.empty()) return BadRequest("the device to scan is missing");
  return order;
}

std::unique_ptr<AnswerStream> ScanStream(asio::io_context& io, ScanOrder order) {
  return std::make_unique<ScanLines>(io, std::move(order));
}

}  // namespace ostrel::control
