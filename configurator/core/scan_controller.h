// The scan window: the search of one row's device for the Modbus slaves on
// it, shown as it goes, stopped on request, and the find the operator picks
// written into the row. The front end passes the window's buttons and list
// to it and shows what it is told.
#pragma once

#include "editing_controller.h"
#include "scan_model.h"
#include "scan_offer.h"
#include "stream_channel.h"

#include <array>
#include <chrono>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::configurator {

// Everything the window shows, at once.
struct ScanScreen {
  std::string title;
  int percent = 0;
  std::string progress;  // how far, and the time left
  std::string now;       // what is being tried
  std::string state;     // how it stands or ended, and why
  std::vector<std::array<std::string, 4>> found;  // a row of cells per find, in the order found
  bool stop_enabled = false;
  bool apply_enabled = false;  // a find is selected
  friend bool operator==(const ScanScreen&, const ScanScreen&) = default;
};

// What the search tries: empty speeds and no units are every common speed
// and units 1-247, as the service chooses them.
struct ScanLimits {
  std::vector<std::uint32_t> speeds;
  std::optional<std::pair<int, int>> units;
};

class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void ShowScan(const ScanScreen& screen) = 0;
  // The row took a find: the window closes.
  virtual void CloseScan() = 0;
};

class ScanController {
 public:
  // The service answers a scan at once; the stream then takes its time.
  static constexpr std::chrono::milliseconds kAnswerDeadline{10000};

  // offer must be one without a block. The stream goes with the controller,
  // and with it whatever it still had to deliver.
  ScanController(EditingController& editing, std::unique_ptr<StreamChannel> stream, ScanView& view, ScanOffer offer,
                 ScanLimits limits = {});
  ~ScanController();
  ScanController(const ScanController&) = delete;
  ScanController& operator=(const ScanController&) = delete;

  void Start();
  void StopPressed();
  // The list's selection: a find's index, or none.
  void FoundSelected(std::optional<std::size_t> index);
  // «Применить к строке»: the selected find.
  void ApplyPressed();
  // A double-click on a find.
  void FoundActivated(std::size_t index);
  // The window closes by the operator's doing: the search ends with it.
  void Closing();

  const ScanModel& Model() const { return model_; }

 private:
  void Apply(std::size_t index);
  void EndStream();
  void Show();

  EditingController& editing_;
  std::unique_ptr<StreamChannel> stream_;
  ScanView& view_;
  ScanOffer offer_;
  ScanLimits limits_;
  ScanModel model_;
  std::optional<std::size_t> selected_;
  // Why the last pick was not written, until the next.
  std::string refusal_;
  bool open_ = false;
};

}  // namespace ostrel::configurator
