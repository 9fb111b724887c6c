// The running service beside the grid: asks for its status about once a
// second (the front end's timer calls Tick), colours each row by the state
// of its running entry, and applies the saved table when the operator asks.
// A save alone applies nothing.
#pragma once

#include "apply_rule.h"
#include "editing_controller.h"
#include "live_view.h"
#include "running_service.h"
#include "service_channel.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::configurator {

class LiveController {
 public:
  // A status answer is small and near at hand: a service that takes longer
  // is reported as not answering.
  static constexpr std::chrono::milliseconds kStatusDeadline{2000};
  // A reload opens and closes ports, and lets serial queues drain.
  static constexpr std::chrono::milliseconds kReloadDeadline{15000};

  LiveController(const EditingController& editing, const LegacyCodePage& code_page, std::filesystem::path table_file,
                 ServiceChannel& channel, LiveView& view, GridView& status, OperatorPrompts& prompts);

  // Asks for the status, unless an earlier question is still out.
  void Tick();
  // The grid or its current cell changed: the rows' looks and Apply follow.
  void GridChanged();
  void ApplyPressed();

 private:
  void StatusAnswered(const ostrel::platform::CallResult& call);
  void ReloadAnswered(const ostrel::platform::CallResult& call);
  bool SameTable() const;
  void Show();

  const EditingController& editing_;
  const LegacyCodePage& code_page_;
  std::filesystem::path table_file_;
  ServiceChannel& channel_;
  LiveView& view_;
  GridView& status_bar_;
  OperatorPrompts& prompts_;

  ServiceStatus status_;
  bool asking_ = false;
  bool applying_ = false;
  ApplyBlock apply_ = ApplyBlock::kAsking;
  std::vector<LineLook> looks_;
  std::string service_text_;
  bool shown_once_ = false;
};

}  // namespace ostrel::configurator
